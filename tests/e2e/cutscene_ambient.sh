#!/usr/bin/env bash
# The level's ambient sound and a cutscene, heard in OpenAL's wave-file
# output: in demo_outdoor the brook (the demo's 260 Hz tone, a quarter
# second at a time) is heard while the party stands about; the console's
# play_cutscene silences it for as long as the scene plays, and once Escape
# ends the scene the brook is heard again. The brook's band is measured
# alone once the title music has faded (the level has no track of its own,
# and the melody's middle C lies within 2 Hz of the brook).
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
capture_sound

start_game ambient
open_demo_outdoor
loaded_at=$(written)
# The level's music timer and the title music's fade, then 4 s of the brook.
before_from=$(awk -v t="$loaded_at" 'BEGIN { print t + 8 }')
before_to=$(awk -v t="$before_from" 'BEGIN { print t + 4 }')
wait_for 120 "12 s of sound in demo_outdoor" past "$before_to"

cut_at=$(written)
console "play_cutscene demo_gate"
wait_console "^Cutscene demo_gate plays"
played_at=$(written)
# 6 s of the scene, well inside its 24 s.
during_to=$(awk -v t="$played_at" 'BEGIN { print t + 6 }')
wait_for 120 "6 s of sound of the cutscene" past "$during_to"
console_has "^Cutscene demo_gate stopped" && fail "the cutscene ended by itself before 6 s"
xdotool key --window "$wid" Escape
wait_console "^Cutscene demo_gate stopped"
stopped_at=$(written)
after_to=$(awk -v t="$stopped_at" 'BEGIN { print t + 5 }')
wait_for 120 "5 s of sound after the cutscene" past "$after_to"
kill -TERM $pid; wait $pid; pid=""

# The band round 260 Hz in 20 ms windows: the loud ones in each stretch.
sox "$wav" -c 1 -t dat - sinc -n 32767 254-266 |
  awk '/^;/ { next } { s += $2 * $2; k++; if (k == 882) { printf "%.3f %.6f\n", t, sqrt(s / 882); s = 0; k = 0; t = $1 + 1 / 44100 } }' \
    >"$tmp/band"
loud() { awk -v a="$1" -v b="$2" '$1 >= a && $1 < b && $2 > 0.02' "$tmp/band" | wc -l; }
peak() { awk -v a="$1" -v b="$2" '$1 >= a && $1 < b && $2 > m { m = $2 } END { printf "%.3f", m }' "$tmp/band"; }
before=$(loud "$before_from" "$before_to")
# From half a second after the scene's start (its order reaches the game
# within a turn) to the moment Escape was pressed.
during=$(loud "$(awk -v t="$cut_at" 'BEGIN { print t + 0.5 }')" "$during_to")
after=$(loud "$stopped_at" "$after_to")
echo "brook at 260 Hz, loud 20 ms windows: before $before (peak $(peak "$before_from" "$before_to")), during the cutscene $during (peak $(peak "$played_at" "$during_to")), after $after (peak $(peak "$stopped_at" "$after_to"))"
[ "$before" -ge 10 ] || fail "the brook is not heard before the cutscene ($before loud windows)"
[ "$during" -eq 0 ] || fail "the brook plays on through the cutscene ($during loud windows)"
[ "$after" -ge 10 ] || fail "the brook did not come back after the cutscene ($after loud windows)"
echo "PASS"
