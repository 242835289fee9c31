# Sourced by the editor's end-to-end scripts after lib.sh: the editor's
# main bar stands over the bottom 60 pixels of the 640x480 view.
bar=420

# Folder $1 of the demo world as the run's own writable files (the demo is
# a linked copy: writing through a link would change the shared one).
writable_copy() {
  cp -rL "$1" "$1.copy" && rm -rf "$1" && mv "$1.copy" "$1" && chmod -R u+w "$1" ||
    fail "no writable copy of $1"
}

# The mode button opens the list of modes above it, a row of 18 pixels a
# mode; the row of mode $1, then "Ok", and the game names mode $2.
choose_mode() {
  click_xy 560 $((bar + 10))
  click_xy 540 $((282 + 18 * $1 + 9))
  click_xy 535 $((275 + 127))
  wait_console "^Editor mode $2"
}

# In navpoint or ambient-sound mode: "New" and a click at screen point
# ($1, $2), and the $3-th navpoint line of the run.
add_navpoint() {
  click_xy 530 $((bar + 48))
  click_xy "$1" "$2"
  wait_console '^Navpoint \$[a-z]*[0-9]* added at ' "$3"
}
# The $1-th added navpoint's name and place ("name x y z").
added_navpoint() {
  grep '^Navpoint \$[a-z]*[0-9]* added at ' "$tmp/$name.console" | sed -n "$1p" | awk '{ print $2, $5, $6, $7 }'
}

# Ctrl+S and Enter: the save dialog saves the level's script table $1.
save_scripts() {
  open_save_window
  key_in Return
  # A Return the window missed is pressed again, as a player would.
  poll_for 20 console_has "^Script \"$1\" saved\\." && return 0
  shot unsaved
  key_in Return
  wait_console "^Script \"$1\" saved\\."
}
# Ctrl+S until the save window says it is open: a key the game missed is
# pressed again, as a player would, and no Return goes to the editor behind.
open_save_window() {
  local i before
  for i in 1 2 3; do
    before=$(console_count "^Editor save window for ")
    key_in ctrl+s
    poll_for 10 console_has "^Editor save window for " $((before + 1)) && return 0
  done
  fail "$name: Ctrl+S opened no save window in three tries"
}
# Ctrl+L, the level's table in the list, "Load".
load_scripts() {
  local before
  before=$(console_count "^Level scripts loaded")
  key_in ctrl+l
  click_xy 190 164
  click_xy 450 162
  wait_console "^Level scripts loaded" $((${before:-0} + 1))
}

# On the indoor demo level: the leader walks on towards the doorway, and
# the camera turns a little at a time until the door's middle (x 0, y 1.5,
# z 0) is well in view.
door_in_view() {
  set -- $(screen_of 0 1.5 0 behind)
  [ "$1" != behind ] && [ "$1" -gt 120 ] && [ "$1" -lt 520 ] && [ "$2" -gt 60 ] && [ "$2" -lt 380 ]
}
bring_door_into_view() {
  click_at -5 0 0
  leader_reaches -5 0 0.8 || fail "the leader did not walk towards the doorway: $(leader_at)"
  for _ in $(seq 1 24); do
    door_in_view && break
    xdotool keydown Right; sleep 0.3; xdotool keyup Right
    sync_game
  done
  door_in_view || fail "the door never came into view: $(screen_of 0 1.5 0 behind)"
}

# In door mode, a right click on the sliding door (door_x, door_y are set
# to where it stands on the screen) opens its window at (130, 60): the
# opening sound snd_05 typed in the filter, "Originally locked" and a skill
# modifier of 40, "OK".
lock_the_door() {
  set -- $(screen_of 0 1.5 0)
  door_x=$1 door_y=$2
  xdotool mousemove --window "$wid" "$door_x" "$door_y"
  shot door_mode
  click_xy "$door_x" "$door_y" 3
  wait_console "^Editor door window for door_main"
  click_xy 240 98
  xdotool type --window "$wid" --delay 120 snd_05
  sync_game
  click_xy 146 236
  click_xy 285 260
  xdotool key --window "$wid" BackSpace
  xdotool type --window "$wid" --delay 120 40
  sync_game
  shot door_window
  click_xy 350 329
  wait_console '^Editor door door_main: open "Doors\\snd_05.wav" close "" locked 1 pick 40 '
}

# A right click on level navpoint $1 at $2 $3 $4 opens its level item
# window at (130, 125): two Health Tonics (the filter has the focus, the
# count stands beside the list), "OK".
give_level_item() {
  local nav=$1
  set -- $(screen_of "$2" "$(awk -v y="$3" 'BEGIN { print y + 0.1 }')" "$4")
  click_xy "$1" "$2" 3
  wait_console "^Editor level item window for $nav"
  xdotool type --window "$wid" --delay 120 "Health Tonic"
  sync_game
  click_xy 475 161
  xdotool key --window "$wid" BackSpace
  xdotool type --window "$wid" --delay 120 2
  sync_game
  shot level_item_window
  click_xy 421 258
  wait_console "^Editor level item at $nav: demo_indoor-000"
}

# In ambient-sound mode: "New" and a click at screen point ($1, $2) make
# the run's $3-th navpoint (its name and place in ambient, ambient_at);
# its window takes the sound snd_02 and its numbers by Enter, which moves
# from one to the next (written back with one decimal) and on to "OK",
# which the next Enter presses.
add_ambient_sound() {
  add_navpoint "$1" "$2" "$3"
  set -- $(added_navpoint "$3")
  ambient=$1 ambient_at="$2 $3 $4"
  case "$ambient" in \$ambient*) ;; *) fail "the ambient-sound navpoint is named $ambient" ;; esac
  set -- $ambient_at
  set -- $(screen_of "$1" "$(awk -v y="$2" 'BEGIN { print y + 0.1 }')" "$3")
  click_xy "$1" "$2" 3
  wait_console "^Editor ambient window for $ambient"
  xdotool type --window "$wid" --delay 120 snd_02
  sync_game
  shot ambient_window
  # Its numbers stand at (468, 133) down by 20.
  click_xy 486 141
  key_in Home
  xdotool type --window "$wid" --delay 120 2.
  key_in Return
  key_in Home
  xdotool type --window "$wid" --delay 120 0.5
  sync_game
  shot ambient_enter
  key_in Return
  key_in Return
  key_in Return
  shot ambient_ok
  key_in Return
  wait_console "^Editor ambient snd_02.wav at $ambient: made, range 2.0 volume 0.5 roll-off 1.0 delay 0.0$"
}

# The indoor demo level with the editor open and the game paused, on a
# writable copy of the level's tables: its script table ($table) and
# level_items.tbl ($items); the door in view.
open_indoor_editor() {
  root="$tmp/demo"
  write_demo "$root"
  writable_copy "$root/data/scripts"
  writable_copy "$root/data/tables"
  table="$root/data/scripts/demo_indoor_demoscript.tbl"
  items="$root/data/tables/level_items.tbl"
  start_game run
  open_level_at 0 demo_indoor
  sync_game
  bring_door_into_view
  key_in F11
  wait_console "^Editor opened"
  key_in space
  wait_console "^Editor pause on"
}

# A level navpoint added at the view's (420, 330) with a level item on it;
# its name in $nav, its place in $nav_at.
add_navpoint_with_item() {
  choose_mode 1 Navpoint
  add_navpoint 420 330 1
  set -- $(added_navpoint 1)
  nav=$1 nav_at="$2 $3 $4"
  give_level_item "$nav" $nav_at
}
