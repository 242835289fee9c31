#!/usr/bin/env bash
# The chain skill "mend" in the running game, as a player meets it at
# 640x480 with Zazuru alone, knowing every skill, in the new game's forest
# (its lone hero made Zazuru by the console's character), grown to level 3
# and wounded to a third of her hit points, going for a grub of the
# clearing. Ctrl and the right button in the follow-through of her blow
# chain her third skill, "mend" ("Chain mend" on the HUD); her next blow
# in the exchange is the mend, which heals her once by Heal's dice, a
# third of her level of eight-sided ones: one die, 1 to 8.
# Not yet in the suite: its clicks are taken ("Chain mend") in some runs
# and not in others, where a run of forty is judged "Too fast!" or "Too
# slow!" to the last; the click's timing must follow the swing itself.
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
# The right button with Ctrl held: the chain's third slot.
ctrl_right_click() {
  xdotool keydown --window "$wid" ctrl
  xdotool click 3
  xdotool keyup --window "$wid" ctrl
}

# The click must come after the swing's committed part and within twice
# her speed of the blow; the game takes at most one a second, and says
# "Too fast!" or "Too slow!" for a click out of its window. She clicks on
# the beat a little slower than that, as a player keeps trying, until one
# is taken.
taken() { tail -n +"$from" "$log" | grep -q "^Message: Chain mend"; }
judged() { tail -n +"$from" "$log" | grep -q "^Message: \(Chain mend\|Too slow!\|Too fast!\)"; }
heal=""
chained=""
mended_since() { tail -n +"$1" "$log" | grep -q "^$hero takes Heal: hp "; }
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
  for click in $(seq 1 40); do
    # A mend taken on the blow that felled a grub strikes at the next.
    [ -n "$chained" ] && break
    from=$(($(wc -l <"$log") + 1))
    next=$(($(now_ms) + 1100))
    ctrl_right_click
    poll_for 1 judged && tail -n +"$from" "$log" | grep "^Message: \(Chain mend\|Too slow!\|Too fast!\)" | head -1
    taken && chained=$from && break
    [ $((click % 5)) -eq 0 ] && ! grub_line "$grub" | grep -q " ai 3/" && break
    while [ "$(now_ms)" -lt "$next" ]; do sleep 0.05; done
  done
  # The queued mend is her next blow in an exchange.
  if [ -n "$chained" ] && poll_for 30 mended_since "$chained"; then
    heal=$(tail -n +"$chained" "$log" | grep "^$hero takes Heal: hp " | head -1)
    break
  fi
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
