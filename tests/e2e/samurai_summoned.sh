#!/usr/bin/env bash
# The Celestial Samurai, called by its spell, stands beside the hero at
# 640x480 holding both of its swords: the long one in its right hand and the
# short one it carries in its left, which its kind keeps out of its slots.
# The console's held_items names both at the figure's two hands, and a
# picture shows them; so again after a save and its load in a new process.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game samurai
log="$tmp/samurai.console"
forest_with_every_school
sync_game

# ---- the summons: the spell the samurai answers, cast by the hero on himself ---------------
console "cast 49"
wait_console " casts Summon Samurai at "
joined() {
  ask party_positions "^Level " >/dev/null
  grep -q "^Member [0-9]*: Celestial Samurai" "$log"
}
wait_for 60 "the samurai to join the party" joined
! grep -q "Unable to load character mesh" "$log" || fail "a figure is missing: $(grep 'Unable to load' "$log" | head -3)"

# ---- what it holds ---------------------------------------------------------------------------
# Both swords in its hands, as the console lists them ($1: when).
holds_both() {
  local n held
  n=$(console_count "held items$")
  console "held_items"
  wait_console "held items$" $((n + 1))
  held=$(tail -n +"$from" "$log" | grep "^Held Celestial Samurai[^ ]* slot " | tail -2)
  echo "$held" | grep -q " slot 5 Long Sword at " || fail "$1: no long sword in its hand: $held"
  echo "$held" | grep -q " slot 9 Short Sword at " || fail "$1: the carried short sword is not held: $held"
  # The two swords are at its two hands, apart.
  echo "$held" | awk '{ x[NR] = $(NF - 2); z[NR] = $NF } END { exit !((x[1] - x[2])^2 + (z[1] - z[2])^2 > 0.04) }' ||
    fail "$1: both swords at one place: $held"
}
from=$(($(grep -c '' "$log") + 1))
holds_both "summoned"
sync_game 1
shot_now samurai
# And from its front, the camera turned about the party.
xdotool keydown Left; sleep 1.5; xdotool keyup Left
sync_game
shot_now samurai-front

# ---- after a save and its load in a new process --------------------------------------------
console "savegame samurai"
wait_console 'Saved "samurai.sav".'
kill -TERM $pid; wait $pid; pid=""
start_game loaded
log="$tmp/loaded.console"
console "loadgame samurai"
wait_console "ENDING LOAD OF rand-forest01"
sync_game
wait_for 60 "the samurai back in the party" joined
from=1
holds_both "loaded"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
