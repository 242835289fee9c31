#!/usr/bin/env bash
# The demo's first minutes, second half, from the save first_ten.sh
# made in the forest (kept beside it with what it held): the title's
# Continue, the save, Load, and the forest as it was (the purse, the ring
# worn, where the hero stood); the way west to the world map (Yes); at
# Vozido's marker, which the story opens only later, no question, the
# hero's word of it over his head; the walk north to Thalem's market
# (Yes), where Hodo's road leads, Rivud asked along until she joins (her
# portrait beside the others); the game saved again (F3), Quit to the
# title, Continue and Load: the party, its purse, the ring and its place
# as they were; then the way home: the market's way out to the world map
# (Yes), the walk to the forest's marker (Yes), and the forest again, the
# party inside its way west. Every step keeps its picture in the test's
# folder. Run after first_ten.sh, with FIRST_TEN_KEPT naming that run's
# "kept" folder.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/first_ten_lib.bash" || exit 1

kept=$(kept_dir)
[ -s "$kept/orrimund0.sav" ] && [ -s "$kept/expect" ] || fail "no save kept by the first run in $kept"
expect() { sed -n "s/^$1 //p" "$kept/expect"; }
root="$tmp/demo"
write_demo "$root"
mkdir -p "$root/savegame"
cp "$kept/orrimund0.sav" "$root/savegame/orrimund0.sav"
save_file="$root/savegame/orrimund0.sav"
# The run is walks (the forest, the market, the map's long strides): each
# frame counts a quarter second (ORRIMUND_FRAME_STEP_MS), five times the
# frame cap's pace, as the story's acts walk the same ways.
export ORRIMUND_FRAME_STEP_MS=250
# The loaded game as saved: purse $1, the leader at "$2", the ring worn,
# the sword in hand and the dagger in the bag.
as_saved() {
  [ "$(items)" = "$1" ] || fail "the loaded purse is $(items), saved with $1"
  set -- $2
  leader_reaches "$1" "$2" 1.0 4 || fail "the leader stands at $(leader_at), saved at $*"
  worn ":Ring of Forest" || fail "the ring is not worn after the load"
  worn " 5:Ember Sword" || fail "the sword is not in the hero's hand after the load"
  [ "$(holds Dagger)" = 1 ] || fail "the dagger is not in the loaded bag: $(listing)"
}

# ---- the title: Continue, the forest's save, Load -------------------------------------------
start_plain on
keep title
to_screen "save and load" click_xy 450 278
keep continue
first_save_then_button
wait_console "ENDING LOAD OF rand-forest01"
sync_game
keep forest-loaded
world_lit "$tmp/forest-loaded.png" || fail "the forest is drawn black after the load"
[ "$(members)" = 1 ] || fail "the loaded party has $(members) members, not the one hero"
[ "$(save_flag "$save_file" thalem1c thalem1c_flag_found_rivud)" = 0 ] || fail "the forest's save already has Rivud found"
as_saved "$(expect gold)" "$(expect where)"
# The grub killed before the save lies as it fell, from the first picture.
lies_fallen Grub#east1 "$(expect stand)" ||
  fail "the dead grub is drawn to $(pose_top Grub#east1) after the load, a grub stands to $(expect stand)"

# ---- west to the world map ----------------------------------------------------------------
# The pen stands south of the way there, wall tops higher than a hero: as a
# player does, he goes round it by the north (from the clearing a click
# beyond it lands on its wall, and he walks along the wall instead).
walk_to_point -12 8 1.5 || fail "the leader did not come round the pen: at $(leader_at)"
walk_to_point -22 8 0.5 exit_popup || fail "no question to leave the level by the way west: at $(leader_at)"
keep exit-question
ask popup_state "^Popup New Area" | grep -q ": Exit to " || fail "the way west asks $(grep '^Popup New' "$tmp/$name.console" | tail -1)"
popup_button Yes
wait_console "ENDING LOAD OF worldmap1"
sync_game
# The map rolls for an encounter 20 s after the party comes out on it, and
# then every 10 s while the leader walks: he sets off at once, in long
# strides toward the marker, as a player heading for it does.
shot_now worldmap

# ---- Vozido's marker: closed to a new party ---------------------------------------------------
# The walker stands on it, and no question comes: the story opens Vozido
# after Eleh. An encounter the map rolls on the way is walked back out of,
# and the walk goes on.
# The walk stops as soon as he stands in it (or an encounter comes): the
# hero's line lasts 5 s of the game's clock.
in_marker() {
  encounter_came && return 0
  set -- $(leader_at)
  awk -v x="$1" -v z="$2" -v mx="$marker_x" -v mz="$marker_z" 'BEGIN { exit !((x - mx) ^ 2 + (z - mz) ^ 2 < 1.0) }'
}
# Walks the map to ($1, $2), through any encounter on the way.
map_to() {
  marker_x=$1 marker_z=$2
  for _ in $(seq 1 12); do
    loads0=$(console_count "^loading ")
    ends0=$(console_count "ENDING LOAD OF ")
    walk_reach=12 walk_to_point "$1" "$2" 0.5 in_marker || true
    if encounter_came; then
      through_encounter
      continue
    fi
    in_marker && return 0
  done
  fail "the leader never came to ($1, $2) on the map: at $(leader_at)"
}
closed_landmark() {
  map_to "$2" "$3"
  # The hero's line over his head, while it shows.
  shot_now "$(echo "$1" | tr A-Z a-z)-closed"
  # A leader standing still rolls no encounter: what he is asked in 5 s
  # of standing there is all the landmark does.
  ! poll_for 5 exit_popup || fail "the map asks to enter $1, which the story has not opened"
}
closed_landmark Vozido -10 -18
# Back north, east of the forest's marker, whose way lies across the
# straight line to Thalem's.
map_to -10 4

# ---- north to Thalem's market --------------------------------------------------------------------
map_walk -18 15 || fail "no question to enter Thalem's market at its marker: at $(leader_at)"
keep enter-question
ask popup_state "^Popup New Area" | grep -qi ": \(Enter\|Exit to\) thalem" || fail "the marker asks $(grep '^Popup New' "$tmp/$name.console" | tail -1)"
loads_after thalem1c popup_button Yes
sync_game
keep thalem
members0=$(members)

# ---- Rivud asked along -----------------------------------------------------------------------
walk_to_point 5 2 1.0 || fail "the leader did not walk up to Rivud: at $(leader_at)"
# She joins once the talk is over: her answer read, then Farewell.
ask_along 'Rivud#npc' "Come with us"
# The game says so on the HUD's line, and its log keeps the message.
one_more() { [ "$(members)" -gt "$members0" ]; }
wait_for 60 "Rivud to join the party" one_more
wait_console "^Message: Rivud has joined the party!$"
grep "^Member [0-9]*: Rivud " "$tmp/$name.console" >/dev/null || fail "the one who joined is not Rivud"
keep joined
[ "$(members)" = $((members0 + 1)) ] || fail "Rivud did not join: $(members) members, $members0 before"
# Her portrait beside the others on the bar.
m=$(mean_of "$tmp/joined.png" "30x20+$((59 + 51 * members0))+425")
awk -v m="$m" 'BEGIN { exit !(m > 0.15) }' || fail "no portrait for Rivud ($m)"

# ---- F3: saved again, where the party stands now ------------------------------------------
f3_save "$root/savegame/orrimund0.sav"
# The market's own event hook for her talk's "JoinRivud" brings her in
# with the story's first stage.
[ "$(save_flag "$save_file" thalem1c thalem1c_flag_found_rivud)" = 1 ] || fail "the save does not have Rivud found in the market"
[ "$(save_flag "$save_file" Vozido found_rivadara2)" = 0 ] || fail "the save has Rivadara found, whom the road did not reach"
# ---- Escape, Quit, Yes: the title; Continue and Load ----------------------------------------
key_screen Escape "game menu"
keep menu
click_xy 290 294
wait_for 30 "the question to quit" popup_open
keep quit-question
to_screen "main menu" popup_button Yes
keep title-again
to_screen "save and load" click_xy 450 278
keep continue-again
loads_after thalem1c first_save_then_button
sync_game
keep loaded
world_lit "$tmp/loaded.png" || fail "Thalem's market is drawn black after the load"
[ "$(members)" = $((members0 + 1)) ] || fail "the loaded party has $(members) members"
as_saved "$gold_saved" "$where_saved"

# ---- home: the market's way out, the world map, the forest --------------------------------
walk_to_point 0 -8 0.5 exit_popup || fail "no question to leave the market by its way out: at $(leader_at)"
keep thalem-exit-question
loads_after worldmap1 popup_button Yes
sync_game
shot_now worldmap-again
map_walk -19 0 || fail "no question to enter the forest at its marker: at $(leader_at)"
keep forest-question
loads_after rand-forest01 popup_button Yes
sync_game
keep forest-again
world_lit "$tmp/forest-again.png" || fail "the forest is drawn black on the way home"
[ "$(members)" = $((members0 + 1)) ] || fail "the party came home with $(members) members"
leader_reaches -19.5 7 3.0 20 || fail "the party came home at $(leader_at), not inside the way west"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
