#!/usr/bin/env bash
# A spell's cast sound in the running game, heard where a player hears it:
# OpenAL's wave-file output. Zazuru, alone in the new game's forest and
# knowing every skill, casts the heal on herself from the console; the
# heal's cast sound (the demo's 660 Hz tone of 0.4 s) is then in the mix,
# once, after the cast and not before it. No music note and no voice of
# hers lies within 15 Hz of it, so the band around it holds the heal alone.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
capture_sound

start_game cast
new_game_alone Zazuru
sync_game
[ -s "$wav" ] || fail "the game writes no sound"
cast_at=$(written)
before=$(console_count " casts Heal at ")
console "cast 0"
wait_console " casts Heal at " $((before + 1))
# The cast's own moment lies after the order; 3 s more of the mix hold it.
wait_for 120 "3 s of sound past the cast" past "$(awk -v t="$cast_at" 'BEGIN { print t + 3 }')"
kill -TERM $pid; wait $pid; pid=""

# The band around 660 Hz in 20 ms windows, and its loud runs.
sox "$wav" -c 1 -t dat - sinc -n 32767 645-675 |
  awk '/^;/ { next } { s += $2 * $2; k++; if (k == 882) { printf "%.3f %.6f\n", t, sqrt(s / 882); s = 0; k = 0; t = $1 + 1 / 44100 } }' \
    >"$tmp/band"
awk '{ hit = $2 > 0.02 } hit && !on { on = 1; start = $1 } !hit && on { on = 0; printf "%.3f %.3f\n", start, $1 - start }
     END { if (on) printf "%.3f %.3f\n", start, 0.02 }' "$tmp/band" >"$tmp/bursts"
echo "cast ordered at $cast_at s of the mix; bursts at 660 Hz (start length): $(tr '\n' ';' <"$tmp/bursts")"
[ "$(wc -l <"$tmp/bursts")" -eq 1 ] || fail "the heal's tone was heard $(wc -l <"$tmp/bursts") times"
read -r start length <"$tmp/bursts"
awk -v s="$start" -v c="$cast_at" 'BEGIN { exit !(s >= c - 0.2) }' || fail "the tone came before the cast ($start s)"
awk -v l="$length" 'BEGIN { exit !(l >= 0.3 && l <= 0.5) }' || fail "the tone lasted $length s, not the heal's 0.4 s"
echo "cast sound: ok"
