#!/usr/bin/env bash
# The demo's story played from the title as a player plays it, by mouse and
# keys, the console pipe only reading where things stand. The story is
# played act by act, one act a run (STORY_ACT, default 1): an act begins
# with a save made by F3 where it starts, loaded from the title's Continue
# in a fresh game, and ends with a save by F3 kept in the run's "kept"
# folder, for the act after it to start from. Every level is entered by the
# way a player takes (the world map's landmarks, the levels' ways on),
# never by the level picker or a console level change, and checked by the
# game's "ENDING LOAD OF" line; an act that meets a boss checks his flag in
# the save it keeps at its end.
#   Act 1: the title's Start, the tutorial's pages, the forest's way west,
#     the world map to Thalem's market and its way to the temple of Zhorek,
#     where the tiger rider waits.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/first_ten_lib.bash" || exit 1

act=${STORY_ACT:-1}
root="$tmp/demo"
write_demo "$root"
mkdir -p "$root/savegame"
save_file="$root/savegame/orrimund0.sav"
kept="$tmp/kept"
rm -rf "$kept"

# The game started anew from the title ($1 names its logs): Continue, the
# first save, Load; level $2 loaded.
continue_game() {
  start_plain "$1"
  keep "$1-title"
  to_screen "save and load" click_xy 450 278
  loads_after "$2" first_save_then_button
  sync_game
}
# The act's start in level $1: saved there by F3 and loaded in a fresh game.
act_start() {
  f3_save "$save_file"
  kill -TERM $pid; wait $pid; pid=""
  continue_game "act$act-start" "$1"
  keep "act$act-started"
}
# The act's end: saved by F3 where the party stands, the save kept for the
# next act, and flags "LEVEL FLAG"... set in it.
act_end() {
  f3_save "$save_file"
  kill -TERM $pid; wait $pid; pid=""
  local level flag
  while [ $# -ge 2 ]; do
    level=$1 flag=$2
    shift 2
    [ "$(save_flag "$save_file" "$level" "$flag")" = 1 ] || fail "$flag of $level is not set in the act's save"
  done
  mkdir -p "$kept"
  cp "$save_file" "$kept/orrimund0.sav"
}
# Enters level $1 by the way at ($2, $3) of the level the party stands in,
# as a player does: the walk there, the question, Yes, the load.
way_to() {
  walk_to_point "$2" "$3" 0.5 exit_popup || fail "no question at the way to $1 at ($2, $3): at $(leader_at)"
  keep "to-$1"
  loads_after "$1" popup_button Yes
  sync_game
  keep "in-$1"
}
# Enters level $1 at its world-map landmark ($2, $3), past any encounter on
# the way.
landmark() {
  map_walk "$2" "$3" || fail "no question at the landmark of $1 at ($2, $3): at $(leader_at)"
  keep "to-$1"
  loads_after "$1" popup_button Yes
  sync_game
  keep "in-$1"
}

act1() {
  start_plain "act1-title"
  keep title
  # The main menu's Start: a new game in the forest, the tutorial's pages
  # closed by their OK.
  press_xy 450 225
  wait_console "ENDING LOAD OF rand-forest01"
  sync_game
  for _ in 1 2 3 4 5 6; do
    poll_for 10 popup_open || break
    popup_button OK
  done
  act_start rand-forest01
  # West round the pen to the world map.
  walk_to_point -12 8 1.5 || fail "the leader did not come round the pen: at $(leader_at)"
  way_to worldmap1 -22 8
  landmark thalem1c -18 15
  way_to TempleInt -12 10
  act_end
}

case $act in
  1) act1 ;;
  *) fail "no act $act" ;;
esac
echo "PASS"
