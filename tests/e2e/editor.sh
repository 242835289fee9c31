#!/usr/bin/env bash
# The developer editor on the outdoor demo level, driven as a developer
# drives it: F11 and the "editor" command open its main bar; in navpoint
# mode "New" and a click on the ground add a "$npc" navpoint; in creature
# mode "New", a type from the list and a click on that navpoint make a
# creature; "A" gives it "walk to", "Change" and a click on a second
# navpoint re-target it, "A" and "Edit" add a "wait at" with its time;
# Ctrl+S saves the script table (with its .bak) and "Load" reads it back,
# bringing the creature back on its navpoint to walk its script. The first
# click in the view frees the camera where it stands; closing the editor
# brings it back behind the leader.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/editor_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
# The editor writes the level's script table: a copy of its own, writable.
scripts="$root/data/scripts"
writable_copy "$scripts"
table="$scripts/demo_outdoor_demoscript.tbl"
cp "$table" "$tmp/table.before"
start_game run
open_demo_outdoor
# Where the camera stands behind the leader.
camera_at() { ask camera_view "^Camera at " | awk '{ print $3, $4, $5 }'; }
camera_near() {
  set -- $1 $(camera_at)
  awk -v a="$1 $2 $3" -v b="$4 $5 $6" 'BEGIN { split(a, p, " "); split(b, q, " ")
    exit !(sqrt((p[1] - q[1])^2 + (p[2] - q[2])^2 + (p[3] - q[3])^2) < 0.3) }'
}
camera_still() {
  local was
  was=$(camera_at)
  sync_game
  [ "$was" = "$(camera_at)" ]
}
poll_for 60 camera_still || fail "the camera never comes to rest behind the leader: at $(camera_at)"
behind_leader=$(camera_at)

key_in F11
wait_console "^Editor opened"
shot bar
key_in F11
wait_console "^Editor closed"
console "editor"
wait_console "^Editor opened" 2
# "Pause" (Spacebar): the world stands still while the level is edited.
key_in space
wait_console "^Editor pause on"
shot bar_again

# ---- navpoint mode: "New" and a click on the ground ---------------------------------------
choose_mode 1 Navpoint
shot navpoint_mode
# Two navpoints on open ground right of the leader, each "New" and a click.
add_navpoint 420 290 1
# The first click in the view kept the camera's view and freed it: it
# stays where it stands from now on, whoever is selected.
wait_console "^Editor camera freed"
freed_at=$(camera_at)
add_navpoint 560 340 2
set -- $(grep '^Navpoint \$npc[0-9]* added at ' "$tmp/$name.console" | sed -n 1p)
first=$2 first_at="$5 $6 $7"
set -- $(grep '^Navpoint \$npc[0-9]* added at ' "$tmp/$name.console" | sed -n 2p)
second=$2 second_at="$5 $6 $7"
[ "$first" != "$second" ] || fail "the second navpoint took the first one's name $first"
shot navpoints

# ---- creature mode: "New", a type from the list, a click on the first navpoint ----------------
choose_mode 0 Creature
click_xy 530 $((bar + 48))
# The character types' list: its first row taken, then the type typed.
click_xy 500 19
xdotool type --window "$wid" --delay 120 Zazuru
sync_game
click_xy 480 404
wait_console "^Editor character type Zazuru"
set -- $(screen_of $first_at)
click_xy "$1" "$2"
wait_console "^Creature Zazuru#$first made at $first"
creature="Zazuru#$first"
shot creature
sync_game 10
[ "$(camera_at)" = "$freed_at" ] || fail "the camera followed the new creature: at $(camera_at), freed at $freed_at"

# ---- a right click on it: its team and level window, "Neutral" and level 3 ---------------------
set -- $first_at
set -- $(screen_of "$1" "$(awk -v y="$2" 'BEGIN { print y + 0.8 }')" "$3")
click_xy "$1" "$2" 3
wait_console "^Editor team window for $creature"
shot team
click_xy 273 141
click_xy 220 173
xdotool key --window "$wid" BackSpace
xdotool type --window "$wid" --delay 120 3
sync_game
click_xy 350 254
wait_console "^Editor team 1 level 3 for $creature"

# ---- its script: "walk to" the second navpoint, then "wait at" the first for 3 -------------------
# "A" opens the action picker with "walk to" chosen; "Ok". The entry takes
# the newest navpoint.
click_xy 338 $((bar + 11))
shot picker
click_xy 365 404
wait_console "^Editor entry 0 of $creature: walk to \"$second\""
# "A", the fourth action ("wait at"), "Ok".
click_xy 338 $((bar + 11))
click_xy 380 73
click_xy 365 404
wait_console "^Editor entry 1 of $creature: wait at \"$second\" 0"
# "Change", and a click on the first navpoint.
click_xy 402 $((bar + 11))
set -- $(screen_of $first_at)
click_xy "$1" "$2"
wait_console "^Editor entry 1 of $creature: wait at \"$first\" 0"
# "Edit", its time 3, "Ok".
click_xy 462 $((bar + 11))
xdotool key --window "$wid" BackSpace
xdotool type --window "$wid" --delay 120 3
sync_game
shot parameters
click_xy 300 321
wait_console "^Editor entry 1 of $creature: wait at \"$first\" 3"

# ---- Ctrl+S and "Save": the table and its .bak ----------------------------------------------
open_save_window
shot save_dialog
key_in Return
wait_console '^Script "demo_outdoor_demoscript.tbl" saved\.'
shot saved
cmp -s "$table.bak" "$tmp/table.before" || fail "the .bak is not the table as it was"
grep -q "^\$Name:[[:space:]]*\"$creature\"" "$table" || fail "the saved table has no $creature: $(cat "$table")"
grep -A6 "\"$creature\"" "$table" | grep -q "^+Level:[[:space:]]*3" ||
  fail "the saved table has not the creature's level: $(grep -A6 "$creature" "$table")"
grep -A6 "\"$creature\"" "$table" | grep -q "+Action:[[:space:]]*\"wait at\"[[:space:]]*\"$first\" 3" ||
  fail "the saved table has not the creature's wait: $(grep -A6 "$creature" "$table")"

# ---- Ctrl+L and "Load": the creature back on its navpoint, walking its script ---------------------
key_in ctrl+l
click_xy 190 164
click_xy 450 162
wait_console "^Level scripts loaded"
# The load lets the world run again.
wait_console "^Editor pause off"
shot loaded
# It was made again on the first navpoint; its "walk to" takes it to the second.
near_second() {
  line=$(ask script_characters "^Script character $creature at ")
  set -- $line
  awk -v x="$5" -v z="$7" -v p="$second_at" 'BEGIN { split(p, q, " "); exit !(sqrt((x - q[1])^2 + (z - q[3])^2) < 1.2) }'
}
poll_for 60 near_second || fail "the loaded creature does not walk to $second ($second_at): $line"
# Closing the editor brings the kept view back behind the leader.
key_in F11
wait_console "^Editor closed" 2
poll_for 60 camera_near "$behind_leader" || fail "the camera is not back behind the leader: at $(camera_at), was $behind_leader"
shot closed
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
