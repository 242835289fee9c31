#!/usr/bin/env bash
# A designer's session in the editor on the indoor demo level (a door's
# sound and lock, a navpoint with a level item, a creature on it walking to
# a point, an ambient sound), then "Load" of twelve script tables that are
# wrong: an unknown team, an unknown action, an unknown navpoint, an
# over-long name, 60 actions, no "#End", an unclosed quote, 751 navpoints
# (one past the level's 750), an empty file, a position written 1e30, a
# level of 99999 and one of -7. Each gets a
# dialog naming the file, the line and what was expected there, and the
# level stays as it was: the game goes on, and a save afterwards writes
# the session's edits. On the way: a navpoint's name typed 36 letters long
# keeps its first 14; "c" and "d" typed with the save window open reach
# neither "New" nor "Del" of the main bar behind it; a save leaves the
# paused game paused and clears the "<n>.int" files a killed save left.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/editor_lib.bash" || exit 1

open_indoor_editor
level_table="$root/data/scripts/demo_demo_indoor.tbl"
cp "$items" "$tmp/items.before"
cp "$level_table" "$tmp/level_table.before"

# ---- the door: a sound and its lock ---------------------------------------------------------
choose_mode 4 Door
lock_the_door

# ---- a navpoint and its level item -----------------------------------------------------------
add_navpoint_with_item
set -- $nav_at
set -- $(screen_of "$1" "$(awk -v y="$2" 'BEGIN { print y + 0.1 }')" "$3")
nav_x=$1 nav_y=$2

# ---- a creature on it, walking to the newest point -------------------------------------------
choose_mode 0 Creature
click_xy 530 $((bar + 48))
wait_console "^Editor character types shown"
click_xy 500 19
xdotool type --window "$wid" --delay 120 Zazuru
sync_game
click_xy 480 404
wait_console "^Editor character type Zazuru"
click_xy "$nav_x" "$nav_y"
wait_console "^Creature Zazuru#$nav made at $nav"
creature="Zazuru#$nav"
click_xy 338 $((bar + 11))
click_xy 365 404
wait_console "^Editor entry 0 of $creature: walk to "

# ---- the navpoint renamed: 36 letters typed, the first 14 kept --------------------------------
choose_mode 1 Navpoint
click_xy "$nav_x" "$nav_y"
wait_console "^Editor selected navpoint $nav"
click_xy 50 $((bar + 11))
key_in End
# The game takes one key a turn and holds 15 more: on a loaded machine,
# whose turns are slow, keys typed faster than that are dropped before the
# box ever sees them. So the keys go in small runs, each taken before the
# next.
for _ in 1 2 3 4; do
  for _ in 1 2 3 4; do xdotool key --window "$wid" BackSpace; done
  sync_game
done
typed=abcdefghijklmnopqrstuvwxyz0123456789
for ((i = 0; i < ${#typed}; i += 3)); do
  xdotool type --window "$wid" --delay 60 "${typed:i:3}"
  sync_game
done
shot renamed
key_in Return

# ---- an ambient sound on a new ambient-sound navpoint ------------------------------------------
choose_mode 3 "Ambient sound"
add_ambient_sound 260 330 2

# ---- the creature selected; "c" and "d" typed in the save window --------------------------------
choose_mode 0 Creature
set -- $nav_at
set -- $(screen_of "$1" "$(awk -v y="$2" 'BEGIN { print y + 0.8 }')" "$3")
click_xy "$1" "$2"
wait_console "^Editor selected $creature, 1 script entries"
# A killed save's temporaries lie beside the table.
echo "half a table" >"$root/data/scripts/0.int"
echo "half another" >"$root/data/scripts/7.int"
types_before=$(console_count "^Editor character types shown")
open_save_window
xdotool type --window "$wid" --delay 150 cd
sync_game
shot save_window_typed
[ "$(console_count "^Editor character types shown")" = "$types_before" ] ||
  fail "\"c\" typed in the save window opened the character types behind it"
key_in Return
poll_for 20 console_has '^Script "demo_indoor_demoscript.tbl" saved\.' ||
  { key_in Return; wait_console '^Script "demo_indoor_demoscript.tbl" saved\.'; }
shot saved
# The game the designer paused stays paused: its clock stands still.
clock_a=$(ask game_time "^Game clock: ")
sync_game 10
clock_b=$(ask game_time "^Game clock: ")
[ "$clock_a" = "$clock_b" ] || fail "the save let the paused game run: $clock_a, then $clock_b"
! ls "$root/data/scripts/"*.int 2>/dev/null || fail "the save left temporaries: $(ls "$root/data/scripts/"*.int)"
saved_table=$(tr -d '\r' <"$table")
grep -q "^\$Name:[[:space:]]*\"$creature\"" <<<"$saved_table" ||
  fail "the saved table has no $creature (deleted by \"d\" in the save window, or lost with its start's new name): $(grep -A3 '#Objects' <<<"$saved_table")"
grep -q '^\$Name:[[:space:]]*"abcdefghijklmn"$' <<<"$saved_table" ||
  fail "the navpoint typed 36 letters long is not its first 14: $(grep '^\$Name:' <<<"$saved_table")"
cp "$table" "$tmp/session.tbl"

# ---- "Load" of seven bad tables: each refused with its dialog; the level stays -------------------
good="$tmp/session.tbl"
# The line of the first match of $1 in the session's table.
line_of() { tr -d '\r' <"$good" | grep -n -m1 -- "$1" | cut -d: -f1; }
char_line=$(line_of "^\$Character:.*\"Zazuru\"")
navs_line=$(line_of "^#Navpoints")
position_line=$(line_of "^\$Position:")
action_line=$(line_of "^+Action:.*\"walk to\"")
name_line=$(line_of "^\$Name:.*\"$creature\"")
[ -n "$char_line" ] && [ -n "$action_line" ] && [ -n "$name_line" ] || fail "the session's table lacks its creature: $(cat "$good")"
total=$(wc -l <"$good")
long=$(printf 'n%.0s' $(seq 1 40))
bad_table() {
  case "$1" in
    team) sed "${char_line}a +Team: \"pirates\"" "$good" ;;
    action) sed "${action_line}s/\"walk to\"/\"dance\"/" "$good" ;;
    navpoint) sed "${action_line}s/\"walk to\"\t\"[^\"]*\"/\"walk to\"\t\"nowhere\"/" "$good" ;;
    name) sed "${name_line}s/\"$creature\"/\"$long\"/" "$good" ;;
    actions) awk -v at="$action_line" '{ print } NR == at { for (i = 1; i <= 59; i++) printf "+Action: \"label\" %d\r\n", i }' "$good" ;;
    end) grep -v '^#End' "$good" ;;
    quote) sed "${char_line}s/\"Zazuru\"/\"Zazuru/" "$good" ;;
    navpoints) awk -v at="$navs_line" '{ print } NR == at { for (i = 0; i <= 750; i++)
        printf "$Name: \"p%d\"\r\n$Position: < 0.00, 0.00, %d.00 >\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n", i, i }' "$good" ;;
    empty) : ;;
    exponent) sed "${position_line}s/< [-0-9.]*,/< 1e30,/" "$good" ;;
    level) sed "${char_line}a +Level: 99999" "$good" ;;
    negative_level) sed "${char_line}a +Level: -7" "$good" ;;
  esac
}
expect_refusal() {
  case "$1" in
    team) echo "$((char_line + 1)) a known team" ;;
    action) echo "$action_line a known script action" ;;
    navpoint) echo "$action_line a navpoint the table or the level gives" ;;
    name) echo "$name_line a string of at most 31 characters" ;;
    actions) echo "$((action_line + 54)) at most 54 actions for one character (MAX_SCRIPT_ACTIONS)" ;;
    end) echo "$total \"#End\"" ;;
    quote) echo "$char_line a string terminator" ;;
    navpoints) echo "$((navs_line + 1 + 750 * 3)) at most 750 navpoints (MAX_NAVPOINTS)" ;;
    empty) echo "1 \"#Navpoints\" (the file is empty)" ;;
    exponent) echo "$position_line a number written without an exponent" ;;
    level | negative_level) echo "$((char_line + 1)) a level of 1 to 32767" ;;
  esac
}
refused=0
for bad in team action navpoint name actions end quote navpoints empty exponent level negative_level; do
  bad_table $bad >"$table"
  set -- $(expect_refusal $bad)
  at=$1; shift
  key_in ctrl+l
  click_xy 190 164
  click_xy 450 162
  refused=$((refused + 1))
  wait_console "^Editor load refused: " $refused
  got=$(grep "^Editor load refused: " "$tmp/$name.console" | tail -1)
  [ "$got" = "Editor load refused: Unable to load \"demo_indoor_demoscript.tbl\": at line $at, expected $*. The level is kept as it was." ] ||
    fail "the $bad table was refused with other words: $got"
  wait_console "^Editor dialog at " $refused
  shot "refused_$bad"
  set -- $(grep "^Editor dialog at " "$tmp/$name.console" | tail -1 | awk '{ print $4, $5, $6, $7 }')
  click_xy $(($1 + $3 / 2)) $(($2 + $4 - 28))
done
# The game went on: the creature the session made still walks the level.
ask script_characters "^Script character $creature at " >/dev/null
console_has "^Level scripts loaded" && fail "a bad table was loaded: $(grep '^Level scripts loaded' "$tmp/$name.console")"

# ---- a save afterwards writes the session's edits ------------------------------------------------
save_scripts demo_indoor_demoscript.tbl
shot saved_again
tr -d '\r' <"$table" >"$tmp/final.tbl"
grep -q "^\$Name:[[:space:]]*\"$creature\"" "$tmp/final.tbl" && grep -q '^+Action:[[:space:]]*"walk to"' "$tmp/final.tbl" ||
  fail "the save after the loads lost the creature or its action: $(sed -n '/#Objects/,/#Doors/p' "$tmp/final.tbl")"
grep -q '^\$Name:[[:space:]]*"abcdefghijklmn"$' "$tmp/final.tbl" || fail "the save after the loads lost the renamed navpoint"
grep -A4 '^\$Door: "door_main"' "$tmp/final.tbl" | grep -q '^+Open sound: "Doors\\snd_05.wav" 5.0 1.0 1.0' &&
  grep -A4 '^\$Door: "door_main"' "$tmp/final.tbl" | grep -q '^+Locked: 0.40' ||
  fail "the save after the loads lost the door: $(grep -A4 door_main "$tmp/final.tbl")"
grep -q "^\$Name:[[:space:]]*\"$ambient\"" "$tmp/final.tbl" || fail "the save after the loads lost the ambient navpoint"
tr -d '\r' <"$level_table" | grep -qF "\$Ambient: \"$ambient\"	\"ambient\\snd_02.wav\"	2.0	0.5	1.0	0.0" ||
  fail "the level data table has not the ambient sound: $(tr -d '\r' <"$level_table")"
# Both tables byte for byte as their layout gives them: the level's new
# section where level_items.tbl ended, and the level table's ambient
# section between its "#Ambient Sounds" and "#Triggers"; every other byte
# as it was.
{
  grep -av '^#End' "$tmp/items.before"
  printf '// %s\r\n//\r\n#Level: "demo_indoor"\r\n\r\n' "$(printf -- '-%.0s' $(seq 1 77))"
  printf '$Name: "demo_indoor-000"\r\n$Script: "demo_indoor"\r\n$Item: "Health Tonic"\r\n'
  printf '$Navpoint: "abcdefghijklmn"\r\n+Count: 2\r\n\r\n#End\r\n'
} >"$tmp/items.expected"
cmp -s "$tmp/items.expected" "$items" ||
  fail "level_items.tbl is not as its layout gives it: $(diff <(cat -A "$tmp/items.expected") <(cat -A "$items"))"
{
  # A table without the section gets one before "#Triggers".
  if grep -q '^#Ambient Sounds' "$tmp/level_table.before"; then
    sed -n '1,/^#Ambient Sounds/p' "$tmp/level_table.before"
  else
    sed -n '/^#Triggers/q;p' "$tmp/level_table.before"
    printf '#Ambient Sounds\r\n'
  fi
  printf -- '//-------------\r\n\r\n$Ambient: "%s"\t"ambient\\snd_02.wav"\t2.0\t0.5\t1.0\t0.0\r\n\r\n//-------------\r\n' "$ambient"
  sed -n '/^#Triggers/,$p' "$tmp/level_table.before"
} >"$tmp/level_table.expected"
cmp -s "$tmp/level_table.expected" "$level_table" ||
  fail "the level table is not as its layout gives it: $(diff <(cat -A "$tmp/level_table.expected") <(cat -A "$level_table"))"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
