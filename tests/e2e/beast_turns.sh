#!/usr/bin/env bash
# A great beast turns round on the spot with its turn move. In demo_lair a
# Giant Salamanka, whose kind keeps its turn moves, stands with its back to
# the party. With Turn_anims switched on from the console, the player walks
# the hero up behind it; once he comes within its detection range (8) it
# turns to face him, standing, and the AI dump shows its turn move playing
# (the misc list, variation 165 to its left or 166 to its right) while its
# heading swings round a little at a time, not at once, toward the move's
# side; then it faces the hero. Pictures before, during and after the turn.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
# The hero alone: the others would see the beast from afar and run at it.
start_game lair
log="$tmp/lair.console"
pick_level demo_lair
wait_console "ENDING LOAD OF demo_lair"
sync_game

# The beast's line of the AI dump, and the facing line under it.
beast() {
  local from
  from=$(($(wc -l <"$log") + 1))
  ask ai_dump "^Giant Salamanka at " >/dev/null
  sleep 0.1
  tail -n +"$from" "$log" | awk '/^Giant Salamanka at /{ x = $4; z = $6; sub(":", "", z); s = $7; found = 1; next }
       found && $1 == "facing" { print x, z, s, $2, $3, $5, $6; exit }'
}

set -- $(beast)
[ $# -eq 7 ] || fail "no beast in the dump: $(grep -A3 '^Giant Salamanka' "$log" | tail -4)"
awk -v x="$1" -v z="$2" 'BEGIN { exit !((x - 0) ^ 2 + (z - 15) ^ 2 < 0.01) }' || fail "the beast is not at its place: $*"
awk -v fx="$4" -v fz="$5" 'BEGIN { exit !(fz > 0.99) }' || fail "the beast does not stand with its back to the party: $*"
[ "$3" = "AI_STATE_IDLE" ] || fail "the beast is not idle before the party comes: $*"
settle
shot before

ask "Turn_anims" "Use_turn_anims is " | grep -q "TRUE" || fail "Turn_anims did not switch on: $(tail -2 "$log")"

# Two clicks on the ground: halfway, then just behind the beast. The hero
# walks up to its back and into its detection range.
walk_to() {
  set -- $(screen_of 0 0 "$1")
  mouse_to "$1" "$2"
  ask pick_state "^Pick code " | grep -q "cursor walk" || fail "the ground is not where the mouse points: $(tail -1 "$log")"
  xdotool click --window "$wid" 1
}
walk_to -3
leader_reaches 0 -3 1.0 40 || fail "the hero did not walk halfway: $(leader_at)"
set -- $(beast)
[ "$3" = "AI_STATE_IDLE" ] && awk -v fz="$5" 'BEGIN { exit !(fz > 0.99) }' ||
  fail "the beast stirred before the hero came near: $*"
settle
walk_to 11

# Samples of the beast as it notices the party and turns, read from the
# log afterwards; a picture is taken half way round. The game answers the
# console once a frame, and a loaded machine runs few frames while the turn
# lasts and runs this script's own loop slowly too: a writer in the
# background asks for the dump more often than frames come, so every frame
# of the turn is dumped however slowly the loop below looks.
samples() {
  tail -n +"$from" "$log" | awk '/^Giant Salamanka at /{ x = $4; z = $6; sub(":", "", z); s = $7; found = 1; next }
       found && $1 == "facing" { print NR, x, z, s, $2, $3, $5, $6; found = 0 }'
}
from=$(($(wc -l <"$log") + 1))
(while kill -0 $pid 2>/dev/null; do echo ai_dump; sleep 0.03; done >"$fifo") &
dumper=$!
trap 'kill $dumper 2>/dev/null' EXIT
turning_shot=""
for i in $(seq 1 120); do
  sleep 0.1
  set -- $(samples | tail -1) x x x x x x x x
  # The picture half way round, side on to the hero; on a loaded machine
  # the samples can step past the side-on moment, so the first sample of
  # the turn is pictured too and replaced by a side-on one when one comes.
  if [ "$7" = 9 ] && { [ "$8" = 165 ] || [ "$8" = 166 ]; } && [ "$turning_shot" != side ]; then
    if awk -v fx="$5" 'BEGIN { exit !(fx > 0.7 || fx < -0.7) }'; then
      xdotool mousemove --window "$wid" 420 450
      shot_now turning
      turning_shot=side
    elif [ -z "$turning_shot" ]; then
      xdotool mousemove --window "$wid" 420 450
      shot_now turning
      turning_shot=start
    fi
  fi
  # Done once it has turned round toward the party and plays no turn.
  [ "$6" != x ] && awk -v fz="$6" 'BEGIN { exit !(fz < -0.5) }' && [ "$8" != 165 ] && [ "$8" != 166 ] && break
done
sleep 0.3
kill $dumper 2>/dev/null
wait $dumper 2>/dev/null
samples >"$tmp/samples"
cp "$log" "$tmp/lair-dump.log"
grep -q . "$tmp/samples" || fail "no samples"

# The turn move played: the misc list's turn left or right.
grep -Eq ' 9 (165|166)$' "$tmp/samples" || fail "the beast never played its turn move: $(cat "$tmp/samples")"
# While it played, the beast stood and its heading was part way round:
# neither still facing away nor already facing the party.
awk '$7 == 9 && ($8 == 165 || $8 == 166) && $6 > -0.9 && $6 < 0.99 { n++ } END { exit !(n >= 1) }' "$tmp/samples" ||
  fail "the heading did not follow the turn move part way: $(cat "$tmp/samples")"
# Its heading swung through the turn: the facings seen from the move's
# start on differ from one another (a loaded machine may answer only one
# dump while the move lasts).
awk '$7 == 9 && ($8 == 165 || $8 == 166) { on = 1 } on { f[$5 " " $6] = 1 } END { n = 0; for (k in f) n++; exit !(n >= 2) }' \
  "$tmp/samples" || fail "the heading did not move with the turn: $(cat "$tmp/samples")"
# Each sample of the turn turns one way: the side of the move is the side
# the heading goes (165 left: its forward swings toward -x first, as it
# faced +z; 166 right: toward +x).
awk '$7 == 9 && $8 == 165 && $5 > 0.05 { bad = 1 } $7 == 9 && $8 == 166 && $5 < -0.05 { bad = 1 } END { exit bad }' \
  "$tmp/samples" || fail "the heading turned against the side of the move: $(cat "$tmp/samples")"
[ -n "$turning_shot" ] || fail "no picture during the turn"

# In the end it faces the hero, who lies ahead of it (its way to him may
# bend toward the place it will strike from).
set -- $(beast)
bx=$1 bz=$2 fx=$4 fz=$5
from=$(($(wc -l <"$log") + 1))
ask party_positions "^Level demo_lair, " >/dev/null
tail -n +"$from" "$log" | grep "^Member [0-9]: " | awk -v bx="$bx" -v bz="$bz" -v fx="$fx" -v fz="$fz" '
  { dx = $5 - bx; dz = $7 - bz; d = sqrt(dx * dx + dz * dz); if (d > 0 && (dx * fx + dz * fz) / d > best) best = (dx * fx + dz * fz) / d }
  END { exit !(best > 0.7) }' || fail "the beast does not face the hero: $bx $bz facing $fx $fz; $(grep '^Member' "$log" | tail -1)"
xdotool mousemove --window "$wid" 420 450
shot after
echo "PASS"
