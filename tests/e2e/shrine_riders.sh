#!/usr/bin/env bash
# The forest shrine of Shenwu, loaded from the level picker: the party walks
# up the way to the two riders, their intro plays and lets them go, and they
# fight on foot (a picture of the fight is kept). The Dadevoz Ivido, set
# from the console to 0 hit points, dies where he stands (the party shares
# his experience), and the level marks him "serpent_dead" in a save; the
# Phoenix Rider rises once and dies at her second fall, "phoenix_dead". The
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

# At 0 hit points he dies: he lies on the dead list. The Phoenix Rider
# rises once from her first fall with half her hit points, and her second
# is her end.
creature_hp() { ask creatures "creatures$" >/dev/null; grep "^Creature $1 at" "$tmp/$name.console" | tail -1 | hp_in; }
for rider in "Dadevoz Ivido#1" "Phoenix Rider#1"; do
  console "ai_study \"$rider\""
  wait_console "^Study object is $rider$"
  if [ "$rider" = "Phoenix Rider#1" ]; then
    console "health 0"
    risen() { [ "$(creature_hp "$rider")" -gt 0 ]; }
    poll_for 60 risen || fail "$rider did not rise from her first fall: $(grep "^Creature $rider at" "$tmp/$name.console" | tail -1)"
  fi
  console "health 0"
  # In the newest listing she lies dead, or her body has gone once her
  # death has played (a rider's does).
  fallen() {
    ask creatures "creatures$" >/dev/null
    awk '/^[0-9]+ creatures$/ { block = current; current = ""; next } { current = current $0 "\n" }
      END { printf "%s", block }' "$tmp/$name.console" | grep "^Creature $rider at" | grep -qv " dead " && return 1
    return 0
  }
  poll_for 60 fallen || fail "$rider fights on at 0 hit points: $(grep "^Creature $rider at" "$tmp/$name.console" | tail -1)"
done
shot_now fallen

save_and_quit shrine
for flag in serpent_dead phoenix_dead; do
  [ "$(save_flag "$root/savegame/shrine.sav" Shenwu $flag)" = 1 ] || fail "$flag is not set in the save"
done
echo "PASS"
