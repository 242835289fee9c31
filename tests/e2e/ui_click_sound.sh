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
start_game run
open_demo_outdoor
key_in F11
wait_console "^Editor opened"
shot bar

# 44,100 stereo frames of 32-bit floats a second, after a 44-byte header.
frame_bytes=352800
at_click=$(stat -c %s "$wav")
click_xy 432 $((bar + 49))
written_two_more() { [ "$(stat -c %s "$wav")" -ge $((at_click + 2 * frame_bytes)) ]; }
wait_for 60 "two seconds of sound after the click" written_two_more
kill -TERM $pid; wait $pid; rc=$?; pid=""
[ $rc -eq 0 ] || fail "ended with $rc on SIGTERM: $(tail -5 "$tmp/run.out")"

# The mix filtered to 1085-1115 Hz in 20 ms windows: runs above 0.05 rms as
# "start length" lines, in seconds from the output's start.
click_s=$(awk -v b="$at_click" -v f=$frame_bytes 'BEGIN { printf "%.3f", (b - 44) / f }')
sox "$wav" -c 1 -t dat - sinc -n 32767 1085-1115 |
  awk '/^;/ { next } { s += $2 * $2; k++; if (k == 882) { printf "%.3f %.6f\n", t, sqrt(s / 882); s = 0; k = 0; t = $1 + 1 / 44100 } }' \
    >"$tmp/win20ms"
awk '{ hit = $2 > 0.05 } hit && !on { on = 1; start = $1 } !hit && on { on = 0; printf "%.3f %.3f\n", start, $1 - start }
     END { if (on) printf "%.3f %.3f\n", start, $1 - start }' "$tmp/win20ms" >"$tmp/bursts"
[ "$(wc -l <"$tmp/bursts")" -eq 1 ] ||
  fail "the click's sound was heard $(wc -l <"$tmp/bursts") times (start s, length s; click at $click_s s): $(tr '\n' ';' <"$tmp/bursts")"
read -r start length <"$tmp/bursts"
awk -v s="$start" -v c="$click_s" 'BEGIN { exit !(s >= c - 0.05 && s <= c + 1.5) }' ||
  fail "the sound started at $start s, the click was at $click_s s"
awk -v l="$length" 'BEGIN { exit !(l >= 0.18 && l <= 0.34) }' || fail "the sound lasted $length s, not a quarter second"
echo "PASS (UI sound 2 at $start s for $length s; the click at $click_s s)"
