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
