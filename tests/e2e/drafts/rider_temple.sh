#!/usr/bin/env bash
# The tiger rider in the temple's hall, started as templeint_v2 from the
# level picker's list of starts: he sits on his war horse at the far end
# (at the height of its "$sit" once his intro lets him go); the leader walks to "$tigertrigger" and
# the rider rides at the party, runs up beside a hero (sub-state 33) and
# throws his spears from the saddle.
# A draft, not yet registered: it loads the level under templeint_v2 with
# one war horse, and the leader reaches the trigger, but the rider stays
# idle (ai 1/0, no target) after his release, even after `tiger_combat`;
# the fight's cutscene stubs, the dismount and the escape are not in it yet.
. "${BASH_SOURCE%/*}/../lib.sh"

root="$tmp/demo"
write_demo "$root"
start_game temple
log="$tmp/temple.console"
line() { grep "^$1 at " "$log" | tail -1; }
field() { awk -v n="$2" '{ print $n }' <<<"$1"; }

# The level's row, then the second start (templeint_v2) in the starts list.
row=$(picker_row TempleInt)
[ -n "$row" ] || fail "no TempleInt in the demo world"
console "level_picker"
sync_game
click_xy 230 78
for ((i = 1; i < row; i++)); do xdotool key --window "$wid" Down; sleep 0.1; done
sync_game
click_xy 430 92
sync_game
shot picker
xdotool key --window "$wid" Return
wait_console "ENDING LOAD OF TempleInt"
sync_game
console "immortal"

ask creatures "creatures$" >/dev/null
[ "$(grep -c '^Creature WarHorse1' "$log")" -eq 1 ] || fail "not one war horse: $(grep '^Creature' "$log")"
shot before

console "walk_to 0 -6"
wait_console "^Walk order for "
# Within 90 s he has ridden up beside a hero for a throw (spear run 33,
# or the throw's cast 16).
spear_run() {
  ask creatures "creatures$" >/dev/null
  grep "^Creature Tiger Rider at " "$log" | tail -1 | grep -q " ai 3/33 \| ai 3/16 "
}
poll_for 90 spear_run || fail "no spear run: $(grep '^Creature Tiger Rider at ' "$log" | tail -3)"
tiger=$(grep "^Creature Tiger Rider at " "$log" | tail -1)
horse=$(grep "^Creature WarHorse1#1 at " "$log" | tail -1)
[ -n "$tiger" ] && [ -n "$horse" ] || fail "no rider on his horse: $(grep '^Creature' "$log")"
# "Creature Tiger Rider at x y z": the rider sits 1.4 above his horse's feet.
awk -v a="$(field "$tiger" 6)" -v b="$(field "$horse" 5)" 'BEGIN { exit !(a - b > 1.0) }' ||
  fail "the rider is not in the saddle: $tiger / $horse"
shot riding
echo "PASS"
