#!/usr/bin/env bash
# A game started with a frame cap (ORRIMUND_MAX_FPS, which every run under
# test sets to spare the machine) draws no more frames than that, and its
# clocks still keep real time: the frame-rate readout, which the game prints
# to the console once a second of its real clock, shows at most the cap, and
# five of its seconds take five seconds of the wall clock, not the quarter
# of that a clock counting frames at the old cap of 120 would take.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"

export ORRIMUND_MAX_FPS=20
start_game cap
console "show_framerate 1"
wait_console "^FPS [0-9.]*$"
# The clock is read before the count: the next readout comes after it, so
# a run slowed down between two looks can only lengthen the span it times.
from=$(now_ms)
first=$(console_count "^FPS [0-9.]*$")
wait_console "^FPS [0-9.]*$" $((first + 6))
took=$(($(now_ms) - from))
shot_now title
echo "Five seconds of the game's real clock (and up to one more) took $took ms"
grep "^FPS [0-9.]*$" "$tmp/cap.console" | tail -5 | tr '\n' ' '; echo

# The readings after the first cover 16 frames of the cap each.
grep "^FPS [0-9.]*$" "$tmp/cap.console" | tail -5 | awk '{ if ($2 > 21) exit 1 }' ||
  fail "the readout went past the cap of 20: $(grep '^FPS ' "$tmp/cap.console" | tail -5 | tr '\n' ' ')"
[ "$took" -ge 4850 ] || fail "five seconds of the game's clock took only $took ms of the wall clock"
# A loaded machine may draw slower than the cap, but the clock follows the
# wall clock whatever the frame rate.
[ "$took" -le 11000 ] || fail "five seconds of the game's clock took $took ms of the wall clock"

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
