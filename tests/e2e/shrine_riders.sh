#!/usr/bin/env bash
# The forest shrine of Shenwu, loaded from the level picker: the party walks
# up the way to the two riders, their intro plays and lets them go, and they
# fight on foot (a picture of the fight is kept). The Dadevoz Ivido, set
# from the console to 0 hit points, dies where he stands (the party shares
# his experience), and the level marks him "serpent_dead" in a save. The
# heroes are immortal: a first-level party would fall before the riders do.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/first_ten_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game shrine

pick_level Shenwu
wait_console "ENDING LOAD OF Shenwu"
console "immortal"
wait_console "Players_immortal is TRUE"
sync_game
intro_began() { console_has "^Cutscene SERP-PHNX-Intro plays$"; }
walk_to_point 0 -10 3 intro_began ||
  fail "the leader did not reach the riders' trigger: at $(leader_at)"
wait_console "^Cutscene SERP-PHNX-Intro plays$" 1 1800
wait_console "^Cutscene SERP-PHNX-Intro stopped$" 1 1800
wait_console "^Dadevoz Ivido#1 hits \|^Phoenix Rider#1 hits " 1 1800
shot_now fight

# At 0 hit points he dies: he lies on the dead list.
for rider in "Dadevoz Ivido#1"; do
  console "ai_study \"$rider\""
  wait_console "^Study object is $rider$"
  console "health 0"
  fallen() { ask creatures "creatures$" >/dev/null; tail -40 "$tmp/$name.console" | grep -q "^Creature $rider at .* dead "; }
  poll_for 60 fallen || fail "$rider fights on at 0 hit points: $(grep "^Creature $rider at" "$tmp/$name.console" | tail -1)"
done
shot_now fallen

save_and_quit shrine
for flag in serpent_dead; do
  [ "$(save_flag "$root/savegame/shrine.sav" Shenwu $flag)" = 1 ] || fail "$flag is not set in the save"
done
echo "PASS"
