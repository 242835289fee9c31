#!/usr/bin/env bash
# An OpenGL window the player makes larger shows the whole picture stretched
# over it, and the mouse still lands on what it points at: in a new game
# with the whole party, the window taken from 640x480 to 960x720, a right
# click on the third portrait where the larger window shows it gives that
# hero control (and opens his status screen). Back at 640x480, a right
# click on the second portrait's own place does the same for him.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game resize
new_game_full_party
in_control() { [ "$(controlled)" = "$1" ] || fail "$2 gave control to $(controlled)"; }
in_control Ruvizo "the new game"
# Portrait s (0 the first) at 640x480: frames 51 pixels apart from (50, 416).
portrait_x() { echo $((50 + 51 * $1 + 25)); }
portrait_y=440
# Resizes the window to $1 x $2 and waits until it has that size and the
# picture has been drawn over all of it (the HUD's bottom row is lit).
resize_to() {
  xdotool windowsize "$wid" "$1" "$2"
  for _ in $(seq 1 100); do
    xwininfo -id "$wid" | grep -q "Width: $1\$" && break
    sleep 0.1
  done
  xwininfo -id "$wid" | grep -q "Width: $1\$" || fail "the window did not become $1 wide"
  for _ in $(seq 1 100); do
    shot resized
    m=$(mean_of "$tmp/resized.png" "$(( $1 / 2 ))x$(( $2 / 12 ))+$(( $1 / 4 ))+$(( $2 * 10 / 12 ))")
    awk -v m="$m" 'BEGIN { exit !(m > 0.05) }' && return 0
    sleep 0.1
  done
  fail "the picture does not fill the $1x$2 window ($m)"
}

resize_to 960 720
press_xy $(( $(portrait_x 2) * 3 / 2 )) $(( portrait_y * 3 / 2 )) 3
for _ in $(seq 1 30); do [ "$(controlled)" = Rivadara ] && break; sleep 0.2; done
in_control Rivadara "a right click on the third portrait of the 960x720 window"
xdotool key --window "$wid" Escape
sync_game

resize_to 640 480
press_xy "$(portrait_x 1)" $portrait_y 3
for _ in $(seq 1 30); do [ "$(controlled)" = Rivud ] && break; sleep 0.2; done
in_control Rivud "a right click on the second portrait back at 640x480"
kill $pid; wait $pid 2>/dev/null; pid=""
