#!/usr/bin/env bash
# The chain skill "mend" in the running game, as a player meets it at
# 640x480 with Zazuru alone, knowing every skill, in the new game's forest
# (its lone hero made Zazuru by the console's character), grown to level 3
# and wounded to a third of her hit points, going for a grub of the
# clearing. Ctrl and the right button in the follow-through of her blow
# chain her third skill, "mend" ("Chain mend" on the HUD); her next blow
# in the exchange is the mend, which heals her once by Heal's dice, a
# third of her level of eight-sided ones: one die, 1 to 8.
# Not yet in the suite: it passed on a lightly loaded machine, but at load
# 25-30 its clicks came "Too fast!" however long after the blow's line
# they were sent, so the click's timing must follow the swing itself.
. "${BASH_SOURCE%/*}/../lib.sh"

root="$tmp/demo"
write_demo "$root"
log="$tmp/mend.console"

start_game mend
new_game_alone Zazuru
# Level 3 (6000 experience in the demo's table) and a third of her hit
# points.
console "add_xp 5000"
level=$(ask member_state "^State [0-9]: $hero " | sed 's/.* level \([0-9]*\) .*/\1/')
[ "$level" = 3 ] || fail "Zazuru is at level $level, not 3"
ask "ai_study \"$hero\"" "^Study object is $hero" >/dev/null
console "health 0.33"
hero_line() { ask creatures "creatures$" >/dev/null; grep "^Hero $1 " "$log" | tail -1; }
grub_line() { ask creatures "creatures$" >/dev/null; grep "^Creature $1 " "$log" | tail -1; }
in_exchange() { hero_line "$hero" | grep -q " ai 3/15 "; }
# Her blows land with a line of the fight's log.
blows() { console_count "^$hero hits $grub for "; }
new_blow() { [ "$(blows)" -gt "$seen" ]; }
judged() { tail -n +"$from" "$log" | grep -q "^Message: \(Chain mend\|Too slow!\|Too fast!\)"; }
mended() { tail -n +"$from" "$log" | grep -q "^$hero takes Heal: hp "; }
# The right button with Ctrl held: the chain's third slot.
ctrl_right_click() {
  xdotool keydown --window "$wid" ctrl
  xdotool click 3
  xdotool keyup --window "$wid" ctrl
}

# The click belongs after the swing's committed part (0.2 s after the blow)
# and within twice her speed of the blow: it is sent a while after the
# blow's line, later after "Too fast!", sooner after "Too slow!". This
# measures a reaction, so it waits a time, not an event.
delay=0.3
heal=""
# A live grub's name, from the listing; the layout brings a fresh pack once
# the clearing's two have fallen.
live_grub() {
  ask creatures "creatures$" >/dev/null
  awk '/^Creature Grub/ { last[$2] = $0 } END { for (g in last) if (last[g] !~ / dead /) { print g; exit } }' "$log"
}
for round in 1 2 3 4; do
  grub=$(live_grub)
  if [ -z "$grub" ]; then
    console "load_mlayout rand-forest01"
    sync_game
    key_in space  # the layout load paused the game
    grub=$(live_grub)
    [ -n "$grub" ] || fail "no grub left to fight"
  fi
  console "ai_order \"$hero\" attack \"$grub\""
  wait_console "^$hero takes the order in slot"
  poll_for 120 in_exchange || continue
  # The mouse rests on open ground below the fight, away from the panels.
  xdotool mousemove --window "$wid" 320 330
  for _ in $(seq 1 12); do
    seen=$(blows)
    from=$(($(wc -l <"$log") + 1))
    poll_for 30 new_blow || break
    sleep "$delay"
    ctrl_right_click
    poll_for 5 judged || continue
    verdict=$(tail -n +"$from" "$log" | grep "^Message: \(Chain mend\|Too slow!\|Too fast!\)" | head -1)
    echo "after ${delay}s: $verdict"
    case "$verdict" in
      *"Too fast!"*) delay=$(awk -v d="$delay" 'BEGIN { print d + 0.1 }'); continue ;;
      *"Too slow!"*) delay=$(awk -v d="$delay" 'BEGIN { print (d > 0.15 ? d - 0.05 : d) }'); continue ;;
    esac
    # The queued mend is her next blow in the exchange.
    poll_for 30 mended && heal=$(tail -n +"$from" "$log" | grep "^$hero takes Heal: hp " | head -1)
    break
  done
  [ -n "$heal" ] && break
done
[ -n "$heal" ] || fail "no mend of Zazuru's healed her: $(grep -E "^$hero hits|^Message: (Chain|Too)|takes Heal" "$log" | tail -6)"
echo "$heal"
grep "^$hero hits .* with mend" "$log" | tail -1
set -- $(echo "$heal" | awk '{ print $5, $7 }')
rise=$(awk -v a="$1" -v b="$2" 'BEGIN { print b - a }')
echo "The mend healed Zazuru by $rise"
awk -v r="$rise" 'BEGIN { exit !(r >= 1 && r <= 8) }' || fail "a mend at level 3 heals 1d8, not $rise"
# Once: one heal for the one chain.
[ "$(console_count "^$hero takes Heal: hp ")" = 1 ] || fail "more than one heal: $(grep 'takes Heal' "$log")"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
