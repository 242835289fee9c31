#!/usr/bin/env bash
# The Phoenix Rider in the hills, started as rand-hills01_v2 from the level
# picker's list of starts, as a player meets her: she sits on her war horse
# at the far end, held until her intro, which the party's arrival near
# "$bosstrigger" starts ("PHNX-Intro"). She fights from the saddle (stage
# 1); below two thirds of her hit points she gets down ("PHNX-Dismount")
# and fights on foot (stage 2), below 30% in stage 3; at 0 she rises once
# with half her hit points, and only her second fall ends the encounter
# ("PHNX-Escape"): a save holds it, and the way back to the world map,
# shut while she fights, is open.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/rider_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game hills
log="$tmp/hills.console"
# Her hit points and their whole as "hp max" from `hit_points`.
her_hp() {
  ask hit_points "^Hit points of " >/dev/null
  grep "^HP Phoenix Rider " "$log" | tail -1 | awk '{ print $4, $6 }'
}
dark() { awk -v m="$(mean_of "$1" "$2")" 'BEGIN { exit !(m < 0.02) }'; }
# A picture taken while cutscene $1 plays, with the HUD gone and black bands
# above and below the view; fails the run when the scene ended first.
letterboxed() {
  console_has "^Cutscene $1 stopped$" && fail "$1 ended before a letterboxed picture of it"
  shot_now "$2"
  dark "$tmp/$2.png" 640x76+0+0 && dark "$tmp/$2.png" 640x76+0+404
}

# The level's row, then the second start (rand-hills01_v2) in the starts
# list. The party arrives within reach of "$bosstrigger": her intro plays
# as the level starts.
pick_level rand-hills01 2 picker
wait_console "ENDING LOAD OF rand-hills01"
console "immortal"
wait_console "Players_immortal is TRUE"
wait_console "^Cutscene PHNX-Intro plays$" 1 1800
wait_for 30 "the letterbox over her intro" letterboxed PHNX-Intro intro
wait_console "^Cutscene PHNX-Intro stopped$" 1 1800
wait_console "^Boss Phoenix Rider stage 1$"
ask 'ai_study "Phoenix Rider"' "^Study object is Phoenix Rider" >/dev/null

# Stage 1: in the saddle of the one war horse, and fighting.
creatures
[ "$(grep -c '^Creature WarHorse1 at ' "$log")" -ge 1 ] || fail "no war horse: $(grep '^Creature' "$log")"
fighting() { creatures; line "Creature Phoenix Rider" | grep -q " ai 3/"; }
console "party_attack \"Phoenix Rider\""
wait_console "^Party of [0-9]* attacks Phoenix Rider at "
poll_for 60 fighting || fail "she does not fight: $(line "Creature Phoenix Rider")"
rider=$(line "Creature Phoenix Rider")
horse=$(line "Creature WarHorse1")
seated "$rider" "$horse" || fail "she is not in the saddle in stage 1: $rider / $horse"
# Pictures of the fight are taken as it is that moment: she, her horse and
# the heroes' blows never stand still long enough for a settled one, and on
# a loaded machine, its pictures further apart, the fight moved further
# between two of them.
shot_now mounted

# The console's health is a share of her table's 500 hit points: her whole
# here is the share of them the hills gave her at her level.
whole=$(her_hp | awk '{ print $2 }')
[ -n "$whole" ] && [ "$whole" -ge 10 ] || fail "no whole for her: $(grep '^HP Phoenix Rider ' "$log" | tail -1)"
of_whole() { awk -v f="$1" -v w="$whole" 'BEGIN { printf "%.3f", f * w / 500 }'; }

# Below two thirds she gets down and fights on foot.
dismounted "Phoenix Rider" "health $(of_whole 0.6)" PHNX-Dismount
shot_now on_foot

# Below 30%, stage 3.
ask "health $(of_whole 0.2)" "^Health: " >/dev/null
wait_console "^Boss Phoenix Rider stage 3$"
shot_now stage3

# At 0 she falls and rises once with half her hit points; her escape waits
# for the second fall.
ask "health 0" "^Health: " >/dev/null
# The hero's blows go on as she rises: what she rose with is the first
# count of her hit points above 0 after her fall, read from `hit_points` or
# from a blow's "for N, M left" (N + M before it).
risen() {
  awk -v from="$(grep -n '^Health: 0\.000$' "$log" | tail -1 | cut -d: -f1)" '
    NR <= from { next }
    /^HP Phoenix Rider / && $4 > 0 { print $4; exit }
    / hits Phoenix Rider for / { sub(/,/, "", $6); if ($6 + $7 > 0) { print $6 + $7; exit } }' "$log"
}
up() { [ -n "$(risen)" ] && return 0; her_hp >/dev/null; return 1; }
poll_for 60 up || fail "she did not rise: $(grep '^HP Phoenix Rider ' "$log" | tail -3)"
max=$(grep '^HP Phoenix Rider ' "$log" | tail -1 | awk '{ print $6 }')
awk -v hp="$(risen)" -v max="$max" 'BEGIN { exit !(hp == max / 2) }' ||
  fail "she rose with $(risen) of her $max hit points, not half"
console_has "^Cutscene PHNX-Escape plays$" && fail "her escape played at her first fall"
shot_now reborn

# The second fall ends the encounter.
ask "health 0" "^Health: " >/dev/null
wait_console "^Cutscene PHNX-Escape plays$"
wait_console "^Cutscene PHNX-Escape stopped$" 1 1800
sync_game
shot escaped

console "savegame hills"
wait_console 'Saved "hills.sav".'
[ "$(save_flag "$root/savegame/hills.sav" rand-hills01 phoenix_killed2)" = 1 ] || fail "phoenix_killed2 is not set in the save"

# The way back to the map is open: its exit asks, and Yes loads the map.
console "walk_to 8 0"
leader_reaches 8 0 1.6 120 || fail "the leader did not walk to the exit: at $(leader_at), $(ask creatures "creatures$" >/dev/null; grep '^Hero Ruvizo at ' "$log" | tail -1)"
wait_new_area 60
shot exit_question
click_xy $new_area_yes
wait_console "ENDING LOAD OF worldmap1"
echo "PASS"
