#!/usr/bin/env bash
# The frame rate holds with a crowd in view: with the frame-rate readout on
# (show_framerate), the game prints the figure it shows in the corner to the
# console once a second. The whole party stands in rand-forest01 first with
# no creature (an empty monster layout clears the level's own), then with
# the demo's crowd of fifty grubs loaded from its monster layout and closing
# in; the crowd's readout is at least half of the empty level's (medians of
# several readings each, so that one slow second on a loaded machine
# decides nothing).
. "${BASH_SOURCE%/*}/lib.sh"

root="$tmp/demo"
write_demo "$root"

start_game fps
console "full_party 1"
wait_console "[Ff]ull_party is TRUE"
xdotool mousemove --window "$wid" 450 225 sleep 0.3 click 1
wait_console "ENDING LOAD OF rand-forest01"
# The level's own grubs and pedlar go: the first readings are of the party
# alone.
console "load_mlayout rand-forest01-empty"
console "creatures"
wait_console "^0 creatures"
xdotool key --window "$wid" space  # the layout load paused the game

# The median of the readings after the first $1 lines of the log, once
# $2 more have come (the first seconds after a change still average
# frames from before it).
readings=9
median_after() {
  local from=$(($1 + 2))
  wait_console "^FPS [0-9.]*$" $((from + readings)) 900
  grep "^FPS [0-9.]*$" "$tmp/fps.console" | sed -n "$((from + 1)),$((from + readings))p" | awk '{ print $2 }' |
    sort -g | sed -n "$(((readings + 1) / 2))p"
}

console "show_framerate 1"
wait_console "^FPS [0-9.]*$"
empty=$(median_after 0)
echo "Readout with no creature: $empty"

console "load_mlayout rand-forest01-crowd"
console "creatures"
wait_console "^50 creatures"
xdotool key --window "$wid" space  # the layout load paused the game
shot_now crowd  # a fight never stands still
crowd=$(median_after "$(grep -c "^FPS [0-9.]*$" "$tmp/fps.console")")
echo "Readout with fifty grubs: $crowd"
shot_now crowd_after

console "creatures"
wait_console "^50 creatures" 2
awk -v e="$empty" -v c="$crowd" 'BEGIN { exit !(e > 0 && c >= e / 2) }' ||
  fail "the readout fell from $empty to $crowd with fifty grubs"

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
