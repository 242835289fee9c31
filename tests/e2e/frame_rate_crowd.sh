#!/usr/bin/env bash
# The frame rate holds with a crowd in view: with the frame-rate readout on
# (show_framerate), the game prints the figure it shows in the corner to the
# console once a second. The whole party stands in rand-forest01 first with
# no creature (an empty monster layout clears the level's own), then with
# the demo's crowd of fifty grubs loaded from its monster layout and closing
# in; the crowd's readout is at least half of the empty level's (medians of
# several readings each, the two taking turns, so that one slow second on a
# loaded machine decides nothing).
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"

start_game fps
console "full_party 1"
wait_console "[Ff]ull_party is TRUE"
xdotool mousemove --window "$wid" 450 225 sleep 0.3 click 1
wait_console "ENDING LOAD OF rand-forest01"
# Loads monster layout rand-forest01-$1 and waits for the $3-th report of
# $2 creatures. The two layouts take turns, twice each, so that a machine
# whose load changes while the run goes on weighs on both alike.
layout() {
  console "load_mlayout rand-forest01-$1"
  console "creatures"
  wait_console "^$2 creatures" "$3"
  xdotool key --window "$wid" space  # the layout load paused the game
}
# The level's own grubs and pedlar go: the first readings are of the party
# alone.
layout empty 0 1

# The readings after the first $1 lines of the log, once $2 more have
# come, one a line (the first seconds after a change still average frames
# from before it).
readings=5
readings_after() {
  local from=$(($1 + 2))
  wait_console "^FPS [0-9.]*$" $((from + readings)) 900
  grep "^FPS [0-9.]*$" "$tmp/fps.console" | sed -n "$((from + 1)),$((from + readings))p" | awk '{ print $2 }'
}
fps_lines() { grep -c "^FPS [0-9.]*$" "$tmp/fps.console"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

console "show_framerate 1"
wait_console "^FPS [0-9.]*$"
: >"$tmp/empty"
: >"$tmp/crowd"
for round in 1 2; do
  [ $round = 1 ] || layout empty 0 2
  readings_after "$(fps_lines)" >>"$tmp/empty"
  layout crowd 50 $round
  [ $round = 1 ] && shot_now crowd  # a fight never stands still
  readings_after "$(fps_lines)" >>"$tmp/crowd"
done
shot_now crowd_after
empty=$(median <"$tmp/empty")
crowd=$(median <"$tmp/crowd")
echo "Readout with no creature: $empty ($(tr '\n' ' ' <"$tmp/empty"))"
echo "Readout with fifty grubs: $crowd ($(tr '\n' ' ' <"$tmp/crowd"))"

awk -v e="$empty" -v c="$crowd" 'BEGIN { exit !(e > 0 && c >= e / 2) }' ||
  fail "the readout fell from $empty to $crowd with fifty grubs"

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
