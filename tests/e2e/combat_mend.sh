#!/usr/bin/env bash
# The chain skill "mend" in the running game, as a player meets it at
# 640x480 with Zazuru alone, knowing every skill, in the new game's forest
# (its lone hero made Zazuru by the console's character), grown to level 3
# and wounded to a third of her hit points, going for a grub of the
# clearing. Ctrl and the right button in the follow-through of her blow
# chain her third skill, "mend" ("Chain mend" on the HUD); her next blow
# in the exchange is the mend, which heals her once by Heal's dice, a
# third of her level of eight-sided ones: one die, 1 to 8.
# The window is short (from the swing's committed part to twice her speed
# past the blow, some tenths of a second of the game's clock), so the click
# follows the game's own word that it has opened: a player watches the
# swing, the run follows the console log as it is written and clicks at
# once, Ctrl held down beforehand as a player holds it.
# The game's clock moves 50 ms a frame (ORRIMUND_FRAME_STEP_MS) at five
# frames a second, a quarter of the wall's pace: on a loaded machine a
# starved game's frames each count up to a quarter of a second, and the way
# from the game's word through the log, the run and the X server back to
# the game took longer than the window; now the window lasts six frames,
# at least 1.2 s of the wall's time.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
export ORRIMUND_FRAME_STEP_MS=50 ORRIMUND_MAX_FPS=5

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
# The log as it is written, from here on: each line read as soon as the
# game has written it (the follower ends with the run, however it ends).
exec {follow}< <(exec tail -n 0 -F --pid=$$ "$log" 2>/dev/null)
# Waits up to $1 seconds for the next line of the log matching $2, and
# returns it in $line.
next_line() {
  local until=$(($(now_ms) + $1 * 1000)) left
  while left=$((until - $(now_ms))); [ $left -gt 0 ]; do
    IFS= read -r -t "$((left / 1000)).$(printf %03d $((left % 1000)))" -u "$follow" line || return 1
    [[ $line =~ $2 ]] && return 0
  done
  return 1
}
# Her blows at $grub as the log tells them: "alive" turns 0 at the one that
# fells it. A chain taken in the swing of that blow ends with the exchange.
blow_seen() {
  [[ $1 =~ ^"$hero hits $grub for "[0-9]+,\ (-?[0-9]+)\ left ]] || return 1
  [ "${BASH_REMATCH[1]}" -gt 0 ] || alive=0
}
# Reads what the log holds already (swings gone by), keeping count of the
# blows.
catch_up() { while IFS= read -r -t 0.05 -u "$follow" line; do blow_seen "$line"; done; }
taken() { tail -n +"$from" "$log" | grep -q "^Message: Chain mend"; }
judged() { tail -n +"$from" "$log" | grep -q "^Message: \(Chain mend\|Too slow!\|Too fast!\)"; }
heal=""
mended_since() { tail -n +"$1" "$log" | grep -q "^$hero takes Heal: hp "; }
# A live grub's name, from the last listing; the layout brings a fresh
# pack once the clearing's have fallen (by the fallen ones' names, which
# stay listed, dead).
live_grub() {
  ask creatures "creatures$" >/dev/null
  awk '/^Creature Grub/ { block = block $0 "\n" } / creatures$/ { last = block; block = "" }
    END { n = split(last, l, "\n"); for (i = 1; i <= n; i++) if (l[i] != "" && l[i] !~ / dead /) { split(l[i], f, " "); print f[2]; exit } }' "$log"
}
# The clicks go through one xdotool kept running, reading its orders as
# they come: on a loaded machine starting a new one for each click took
# longer than the window is open.
exec {clicker}> >(exec xdotool -)
# The game clock at the window of the last click, over all the fights.
last=0
# In her fight with $grub: Ctrl held, a right click the moment the game
# says a swing's window is open, until one is taken or the grub falls.
chain_mend() {
  local until=$(($(now_ms) + 120000)) clicked
  alive=1
  # The mouse rests on open ground below the fight, away from the panels.
  xdotool mousemove --window "$wid" 320 330
  sync_game 2
  xdotool keydown ctrl
  catch_up
  while [ $alive = 1 ] && [ "$(now_ms)" -lt $until ]; do
    # Where a click's word will follow, counted before the window opens:
    # between the game's word and the click no time is lost.
    from=$(($(wc -l <"$log") + 1))
    next_line 60 "^(Chain window for $hero: |$hero hits )" || break
    blow_seen "$line" && continue
    [[ $line == "$hero hits "* ]] && continue
    # The game times a click at most once a second of its clock, counted
    # from the frame that took the last one, a few frames past its window's
    # word.
    [[ $line =~ " at "([0-9]+)" ms of the game clock" ]] || fail "no game clock in \"$line\""
    clicked=${BASH_REMATCH[1]}
    [ $last = 0 ] || [ $((clicked - last)) -ge 1500 ] || continue
    echo "click 3" >&$clicker
    [ $last = 0 ] || echo "(the last click's window $((clicked - last)) ms of the game clock before)"
    last=$clicked
    if poll_for 3 judged; then
      echo "$line; clicked: $(tail -n +"$from" "$log" | grep -m1 "^Message: \(Chain mend\|Too slow!\|Too fast!\)")"
    else
      echo "$line; clicked, no word of it"
    fi
    taken && chained=$from && break
    catch_up
  done
  xdotool keyup ctrl
}
# The chained mend is her next blow in the exchange; a grub felled first
# ends the exchange, and the chain with it (her order on the next grub
# starts a fight of its own).
felled_since() { tail -n +"$1" "$log" | grep -qE "^$hero hits $grub for [0-9]+, (-[0-9]+|0) left"; }
mended_or_felled() { mended_since "$chained" || felled_since "$chained"; }
# A fight gives her a few windows, and a click may still come too late (the
# run starved for a few frames), or the chain in the grub's last exchange:
# as a player would, she goes on to the next grub, for up to twenty of
# them and ten minutes.
rounds_until=$(($(now_ms) + 600000))
for round in $(seq 1 20); do
  [ "$(now_ms)" -lt $rounds_until ] || break
  # Back to a third of her hit points, bitten as she may have been.
  [ $round = 1 ] || console "health 0.33"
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
  chained=""
  chain_mend
  [ -n "$chained" ] || continue
  # The heal's line may follow the felling blow's.
  poll_for 60 mended_or_felled && { mended_since "$chained" || poll_for 3 mended_since "$chained"; } || {
    echo "No mend came of the chain on $grub (felled first); on to the next"
    continue
  }
  heal=$(tail -n +"$chained" "$log" | grep "^$hero takes Heal: hp " | head -1)
  break
done
[ -n "$heal" ] || fail "no mend of Zazuru's healed her: $(grep -E "^$hero hits|^Message: (Chain|Too)|takes Heal" "$log" | tail -6)"
# "Chain mend" on the message line, and the Heal sparkling about her.
shot_now mended
echo "$heal"
grep "^$hero hits .* with mend" "$log" | tail -1
set -- $(echo "$heal" | awk '{ print $5, $7 }')
rise=$(awk -v a="$1" -v b="$2" 'BEGIN { print b - a }')
echo "The mend healed Zazuru by $rise"
# Whole points of the die, read to a tenth.
awk -v r="$rise" 'BEGIN { exit !(r >= 0.95 && r <= 8.05 && (r - int(r + 0.05)) < 0.05) }' ||
  fail "a mend at level 3 heals 1d8, not $rise"
# Once: one heal for the one chain.
[ "$(console_count "^$hero takes Heal: hp ")" = 1 ] || fail "more than one heal: $(grep 'takes Heal' "$log")"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
