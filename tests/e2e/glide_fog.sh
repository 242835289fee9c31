#!/usr/bin/env bash
# A fogged level under Glide in full screen, as a player sees it:
# demo_outdoor's grey-blue haze (150,160,175, its data table's colour)
# greys the trees at the far end of the clearing while
# the grass at the party's feet keeps its colour; with the fog moved far out
# (set_fog) the same view shows those trees in their own colours, so the
# haze is Glide's fog, not the scene's paint. The screen is as large as the
# picture, so the game's places are the window's.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
START_RENDERER=-glide start_game fog
grep -q '^Glide version: ' "$tmp/fog.out" && ! grep -q 'not available' "$tmp/fog.out" ||
  fail "Glide did not start: $(cat "$tmp/fog.out")"
open_demo_outdoor
# The pointer in the sky's corner, off what the run measures.
xdotool mousemove --window "$wid" 630 5
# The watchman walking his rounds is held where he stands, so both pictures
# show the same scene: the ring turning under the hero alone changes some
# 5500 pixels from one picture to the next in this close view, and the
# watchman's walk on top of that kept the picture from settling on a loaded
# machine, whose pictures lie further apart.
ask "pause_ai on" "^Ai_paused is TRUE" >/dev/null
shot fogged
ask "set_fog 400 390" "^Fog is currently at far: 400.000" >/dev/null
shot clear

# How far, in 0..255 per channel, box $2 of picture $1 lies from the fog's colour.
from_fog() {
  convert "$1" -crop "$2" -format '%[fx:255*mean.r] %[fx:255*mean.g] %[fx:255*mean.b]' info: |
    awk '{ print sqrt(($1 - 150) ^ 2 + ($2 - 160) ^ 2 + ($3 - 175) ^ 2) }'
}
# The trees at the far end of the clearing, about 35 units off, and the
# grass a few steps ahead of the leader, well inside the fog's start.
far="200x25+270+95" near="100x40+100+350"
f1=$(from_fog "$tmp/fogged.png" $far) f0=$(from_fog "$tmp/clear.png" $far)
n1=$(from_fog "$tmp/fogged.png" $near) n0=$(from_fog "$tmp/clear.png" $near)
awk -v a="$f1" -v b="$f0" 'BEGIN { exit !(a < 0.85 * b) }' ||
  fail "the far trees are not drawn toward the fog's colour: $f1 from it in the fog, $f0 without"
awk -v a="$n1" -v b="$n0" 'BEGIN { d = a - b; exit !(d < 4 && d > -4) }' ||
  fail "the near grass changed with the fog: $n1 from the fog's colour in it, $n0 without"
kill -TERM $pid; wait $pid; rc=$?; pid=""
[ $rc -eq 0 ] || fail "ended with $rc on SIGTERM"
echo "PASS (far trees $f1 from the fog's colour in it, $f0 without; near grass $n1, $n0)"
