#!/usr/bin/env bash
# The music on entering a level that has none, heard in OpenAL's wave-file
# output: the title music plays on through the new game's start, and once
# the forest (a level without a track) is entered and its music timer has
# run out, it fades and stays gone. The title melody's highest note
# (392 Hz, a quarter second in every two) is measured alone: no voice, tone
# or creature's call of the demo lies within 8 Hz of it.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
capture_sound

start_game music
# Two whole turns of the title melody before the new game.
wait_for 120 "4 s of the title music" past 4
new_game_alone Zazuru
loaded_at=$(written)
# The level's music timer, the fade, and then 4 s (two turns of the
# melody) in which the note would have come back.
wait_for 120 "6 s of sound in the forest" past "$(awk -v t="$loaded_at" 'BEGIN { print t + 6 }')"
kill -TERM $pid; wait $pid; pid=""

sox "$wav" -c 1 -t dat - sinc -n 32767 388-396 |
  awk '/^;/ { next } { s += $2 * $2; k++; if (k == 882) { printf "%.3f %.6f\n", t, sqrt(s / 882); s = 0; k = 0; t = $1 + 1 / 44100 } }' \
    >"$tmp/band"
# Loud 20 ms windows of the note before the forest, and in its last 4 s.
before=$(awk -v t="$loaded_at" '$1 < t && $2 > 0.02' "$tmp/band" | wc -l)
after=$(awk -v t="$loaded_at" '$1 >= t + 2 && $2 > 0.02' "$tmp/band" | wc -l)
last=$(awk -v t="$loaded_at" '$2 > 0.02 { at = $1 } END { printf "%.2f", at - t }' "$tmp/band")
echo "forest entered at $loaded_at s of the mix; the note loud in $before windows before, $after after 2 s there; last heard $last s after"
[ "$before" -ge 5 ] || fail "the title music was not heard before the forest"
[ "$after" -eq 0 ] || fail "the music still plays in the forest ($after loud windows from 2 s in, the last $last s in)"
echo "music fades: ok"
