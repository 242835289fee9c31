#!/usr/bin/env bash
# The editor's windows for the level's objects on the indoor demo level,
# driven as a developer drives them: in door mode a right click on the
# sliding door opens its window, where an opening sound from the list,
# "Originally locked" and a skill modifier are set; in navpoint mode a new
# navpoint gets a level item (two Health Tonics) by its right click, shows
# its name while Shift is held and is lifted with "Pos" and "Y"; an
# ambient-sound navpoint's window takes its numbers by Enter, which moves
# from one to the next and on to "OK"; in click-object mode the floor gets
# a message. "Save" writes the door, the
# click and the level's section of level_items.tbl; the door unlocked in
# the window and "Load" bring it back locked with its sound, and the item
# back on its navpoint.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/editor_lib.bash" || exit 1

open_indoor_editor

# ---- the door: its window by a right click, a sound, its lock ----------------------------------
choose_mode 4 Door
# The sliding door fills the doorway at x 0, z -1..1, 3 high.
lock_the_door

# ---- a level navpoint and its level item -----------------------------------------------------
add_navpoint_with_item

# ---- the navpoints' names while Shift is held; "Pos" and "Y" lift the navpoint ------------------
shot no_labels
xdotool keydown shift
shot labels
xdotool keyup shift
sync_game
# Their names are written in a pale blue found nowhere else on the screen.
label_pixels() { convert "$1" -fill black +opaque 'rgb(160,160,255)' -fill white -opaque 'rgb(160,160,255)' -format '%[fx:int(mean*w*h)]' info:; }
[ "$(label_pixels "$tmp/labels.png")" -gt 20 ] && [ "$(label_pixels "$tmp/no_labels.png")" -lt 5 ] ||
  fail "no navpoint names while Shift is held: $(label_pixels "$tmp/labels.png") pixels, $(label_pixels "$tmp/no_labels.png") without"
set -- $nav_at
set -- $(screen_of "$1" "$2" "$3")
click_xy 521 $((bar + 30))
click_xy 614 $((bar + 30))
drag "$1" "$2" "$1" $(($2 - 20)) "$1" $(($2 - 40)) "$1" $(($2 - 60))
shot lifted
click_xy 521 $((bar + 30))
click_xy 614 $((bar + 30))

# ---- an ambient sound: a new ambient-sound navpoint and its window -------------------------------
choose_mode 3 "Ambient sound"
add_ambient_sound 260 330 2
shot ambient_range

# ---- a click object: the floor's message -----------------------------------------------------
choose_mode 5 "Click object"
click_xy 300 360 3
wait_console "^Editor click window for "
mesh=$(grep "^Editor click window for " "$tmp/$name.console" | tail -1 | sed 's/^Editor click window for //')
xdotool type --window "$wid" --delay 120 "Dusty boards."
sync_game
shot click_window
click_xy 350 329
wait_console "^Editor click $mesh: \"Dusty boards.\""

# ---- "Save": the door, the click, the level's items ---------------------------------------------
save_scripts demo_indoor_demoscript.tbl
shot saved
grep -A4 '^\$Door: "door_main"' "$table" | grep -q '^+Open sound: "Doors\\snd_05.wav" 5.0 1.0 1.0' ||
  fail "the saved table has not the door's sound: $(grep -A4 door_main "$table")"
grep -A4 '^\$Door: "door_main"' "$table" | grep -q '^+Locked: 0.40' ||
  fail "the saved table has not the door's lock: $(grep -A4 door_main "$table")"
grep -A2 "^\\\$Name: \"$mesh\"" "$table" | grep -q '^+Messagebox: "Dusty boards."' ||
  fail "the saved table has not the click: $(sed -n '/#Clicks/,$p' "$table")"
sed -n '/#Level: "demo_indoor"/,/#End\|#Level: "[^d]/p' "$items" | tr -d '\r' >"$tmp/indoor_items"
grep -q "^\$Navpoint: \"$nav\"" "$tmp/indoor_items" && grep -q '^\$Item: "Health Tonic"' "$tmp/indoor_items" &&
  grep -q '^+Count: 2' "$tmp/indoor_items" || fail "level_items.tbl has not the level's item: $(cat "$items")"
[ -s "$items.bak" ] || fail "level_items.tbl has no .bak"
level_table="$root/data/scripts/demo_demo_indoor.tbl"
tr -d '\r' <"$level_table" | grep -qF "\$Ambient: \"$ambient\"	\"ambient\\snd_02.wav\"	2.0	0.5	1.0	0.0" ||
  fail "the level data table has not the ambient sound: $(tr -d '\r' <"$level_table")"
# The navpoint stands higher than where it was placed.
lifted_y=$(grep -A4 -F "\"$nav\"" "$table" | tr -d '\r' | sed -n 's/^.Position:[[:space:]]*< *[^,]*, *\([^,]*\),.*/\1/p')
set -- $nav_at
awk -v a="$lifted_y" -v b="$2" 'BEGIN { exit !(a > b + 0.3) }' ||
  fail "the navpoint was not lifted: $lifted_y, placed at $2: $(grep -A4 -F "\"$nav\"" "$table" | tr -d '\r')"

# ---- the door unlocked in its window, then "Load": locked again, with its sound --------------------
choose_mode 4 Door
click_xy "$door_x" "$door_y" 3
wait_console "^Editor door window for door_main" 2
click_xy 146 236
shot door_unlocked
click_xy 450 329
load_scripts
wait_console '^Door door_main: locked 1 lock 0.40 open sound "Doors\\snd_05.wav"'
console_has "^Level scripts loaded: .*, 1 level items" || fail "the level item did not come back: $(grep '^Level scripts loaded' "$tmp/$name.console")"
shot loaded
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
