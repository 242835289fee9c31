#!/usr/bin/env bash
# A UI click is heard: in the developer editor on the outdoor demo level,
# the main bar's "Cutscene Script" button is disabled (the level has no
# cutscene script loaded), and a click on it plays the toolkit's sound 2,
# the demo's "ui_sound2.wav" (a quarter second of 1100 Hz), once, soon after
# the click and not before; captured by OpenAL's wave-file output.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/editor_lib.bash" || exit 1
command -v sox >/dev/null || fail "sox is needed to measure the written sound"

root="$tmp/demo"
write_demo "$root"
[ -e "$root/data/sounds/pc/ui_sound2.wav" ] || fail "the demo has no UI sounds"
wav="$tmp/out.wav"
printf '[general]\ndrivers=wave\n[wave]\nfile=%s\n' "$wav" >"$tmp/alsoft.conf"
export ALSOFT_CONF="$tmp/alsoft.conf" ALSOFT_DRIVERS=wave
# The picture of the bar settles once two pictures a moment apart are alike
# but for the hero's turning ring and the watchman's walk: each frame counts
# 50 ms (the wall's pace at the frame cap), so that on a loaded machine,
# whose pictures come slowly, the game moves as little between two of them
# as it does between two frames.
export ORRIMUND_FRAME_STEP_MS=50
start_game run
open_demo_outdoor
key_in F11
wait_console "^Editor opened"
shot bar

# 44,100 stereo frames of 32-bit floats a second, after a 44-byte header.
frame_bytes=352800
# The click as click_xy makes it, the sound's length read just before the
# button goes down and again once a turn has taken the click: the game plays
# the sound between the two, however long a loaded machine takes to show it
# the mouse and to run that turn.
xdotool mousemove --window "$wid" 432 $((bar + 49))
sync_game 2
at_click=$(stat -c %s "$wav")
xdotool click 1
sync_game
at_taken=$(stat -c %s "$wav")
written_two_more() { [ "$(stat -c %s "$wav")" -ge $((at_click + 2 * frame_bytes)) ]; }
wait_for 60 "two seconds of sound after the click" written_two_more
kill -TERM $pid; wait $pid; rc=$?; pid=""
[ $rc -eq 0 ] || fail "ended with $rc on SIGTERM: $(tail -5 "$tmp/run.out")"

# The mix filtered to 1085-1115 Hz in 20 ms windows: runs above 0.05 rms as
# "start length" lines, in seconds from the output's start.
click_s=$(awk -v b="$at_click" -v f=$frame_bytes 'BEGIN { printf "%.3f", (b - 44) / f }')
taken_s=$(awk -v b="$at_taken" -v f=$frame_bytes 'BEGIN { printf "%.3f", (b - 44) / f }')
sox "$wav" -c 1 -t dat - sinc -n 32767 1085-1115 |
  awk '/^;/ { next } { s += $2 * $2; k++; if (k == 882) { printf "%.3f %.6f\n", t, sqrt(s / 882); s = 0; k = 0; t = $1 + 1 / 44100 } }' \
    >"$tmp/win20ms"
awk '{ hit = $2 > 0.05 } hit && !on { on = 1; start = $1 } !hit && on { on = 0; printf "%.3f %.3f\n", start, $1 - start }
     END { if (on) printf "%.3f %.3f\n", start, $1 - start }' "$tmp/win20ms" >"$tmp/bursts"
[ "$(wc -l <"$tmp/bursts")" -eq 1 ] ||
  fail "the click's sound was heard $(wc -l <"$tmp/bursts") times (start s, length s; click at $click_s s): $(tr '\n' ';' <"$tmp/bursts")"
read -r start length <"$tmp/bursts"
awk -v s="$start" -v c="$click_s" -v t="$taken_s" 'BEGIN { exit !(s >= c - 0.05 && s <= t + 1.5) }' ||
  fail "the sound started at $start s, the click was at $click_s s and taken by $taken_s s"
awk -v l="$length" 'BEGIN { exit !(l >= 0.18 && l <= 0.34) }' || fail "the sound lasted $length s, not a quarter second"
echo "PASS (UI sound 2 at $start s for $length s; the click at $click_s s, taken by $taken_s s)"
