#!/usr/bin/env bash
# What a player sees of the characters' shadows and of a level's fog for its
# characters, in the catacombs (the demo level whose table gives its
# characters a fog of their own, near 6 and far 20, in the level's colour
# 40,34,48, while the stone is fogged only from 35 on):
# - the leader stands on a soft dark spot: the ground round his feet is
#   darker with the shadows drawn than with them switched off
#   (render_shadows), and the spot's shadow volume is registered, its
#   ground outlined in cyan with render_3d_obstacles;
# - Carados at the hall's far end, seen from halfway down it, is drawn
#   almost all in the fog's colour (by his depth, linear in 1 / depth from
#   6 to 20), against a floor that keeps its own colour there.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game shade
log="$tmp/shade.console"
pick_level Catacombs
wait_console "ENDING LOAD OF Catacombs"
sync_game
# The pointer in the sky's corner, off what the run measures.
xdotool mousemove --window "$wid" 630 5
# Nothing moves while the pictures are compared: the AI holds still.
ask "pause_ai on" "^Ai_paused is TRUE" >/dev/null
settle
leader_rest

# ---- the leader's shadow ----------------------------------------------------------------------
set -- $(leader_at)
lx=$1 lz=$2
set -- $(screen_of "$lx" 0 "$lz")
fx=$1 fy=$2
# A band across his feet, as wide as the shadow (0.6) seen from the camera:
# his legs cover its middle, the ground shows on either side and below.
set -- $(screen_of "$lx" 0 "$lz") $(screen_of "$(awk -v x="$lx" 'BEGIN { print x + 0.3 }')" 0 "$lz")
half=$(( ($3 - $1) < 0 ? ($1 - $3) : ($3 - $1) ))
[ "$half" -ge 6 ] || fail "the shadow is too small on the screen to measure: $half pixels"
band="$((2 * half))x$((half))+$((fx - half))+$((fy - half / 2))"
shot shadow_on
before=$(console_count "^Render_shadows is ")
console "render_shadows"
wait_console "^Render_shadows is FALSE" $((before + 1))
shot shadow_off
# Pixels of the band at least a sixth darker with the shadows than without
# (the shadow's middle keeps a third of the light, its rim all of it).
darker=$(convert "$tmp/shadow_on.png" "$tmp/shadow_off.png" -crop "$band" +repage \
  -fx '(v.r + v.g + v.b > 0.06 && u.r + u.g + u.b < (v.r + v.g + v.b) * 0.83) ? 1 : 0' \
  -format '%[fx:int(mean * w * h + 0.5)]' info:)
echo "Ground at the leader's feet ($band): $darker pixels darker with the shadows"
[ "$darker" -ge 12 ] || fail "no shadow darkens the ground at the leader's feet ($darker pixels)"
# Away from the feet the two pictures agree: the shadow is a spot, no more.
far_box="60x30+$((fx + 6 * half))+$((fy + 2 * half))"
awk -v a="$(mean_of "$tmp/shadow_on.png" "$far_box")" -v b="$(mean_of "$tmp/shadow_off.png" "$far_box")" \
  'BEGIN { d = a - b; exit !(d < 0.01 && d > -0.01) }' || fail "the ground away from the feet changed with the shadows"
console "render_shadows"
wait_console "^Render_shadows is TRUE"
# The volumes the shadows register take the ground under them: outlined.
console "render_3d_obstacles"
wait_console "^render_3d_obstacles is TRUE"
shot volumes
cyan=$(convert "$tmp/volumes.png" -crop "$((4 * half))x$((3 * half))+$((fx - 2 * half))+$((fy - half))" \
  -fx '(g > 0.7 && b > 0.7 && r < 0.3) ? 1 : 0' -format '%[fx:int(mean * w * h)]' info:)
echo "Cyan outline pixels round the leader's feet: $cyan"
[ "$cyan" -ge 6 ] || fail "no shadow volume is outlined at the leader's feet"
console "render_3d_obstacles"
wait_console "^render_3d_obstacles is FALSE"

# ---- Carados in the characters' fog -----------------------------------------------------------
# He waits at the hall's far end behind the party. The leader walks some
# way down the hall (short of where Carados's intro begins) so that he is
# seen against the floor, not the haze at its end; the camera is turned
# (Left held a moment) until he is well inside the view.
ask "pause_ai off" "^Ai_paused is FALSE" >/dev/null
console "walk_to 0 -5"
leader_reaches 0 -5 1.5 60 || fail "the leader did not walk down the hall: $(leader_at)"
ask "pause_ai on" "^Ai_paused is TRUE" >/dev/null
leader_rest
cx=0 cz=-20
seen=""
for _ in $(seq 1 30); do
  settle
  v=$(screen_of $cx 0.3 $cz behind)
  set -- $v
  if [ "$1" != behind ] && [ "$1" -gt 120 ] && [ "$1" -lt 520 ] && [ "$2" -gt 60 ] && [ "$2" -lt 360 ]; then
    seen=1
    break
  fi
  xdotool keydown Left; sleep 0.4; xdotool keyup Left
done
[ -n "$seen" ] || fail "the camera never turned to Carados"
# His shadow off, so that the characters' switch changes his body alone.
console "render_shadows"
wait_console "^Render_shadows is FALSE" 2
shot carados
before=$(console_count "^Render_characters is ")
console "render_characters"
wait_console "^Render_characters is FALSE" $((before + 1))
shot carados_gone
console "render_characters"
wait_console "^Render_characters is TRUE"
set -- $(screen_of $cx 0.3 $cz)
px=$1 py=$2
# His depth along the camera's view, which the fog goes by, and the share
# of the fog's colour in his: linear in 1 / depth from the near distance
# (6) to the far one (20; the renderer's end lies 1% beyond).
ask camera_view "^Screen " >/dev/null
read -r depth share < <(awk -v cx=$cx -v cz=$cz '
  /^Camera at /      { ex = $3; ey = $4; ez = $5 }
  /^Camera forward / { fx = $3; fy = $4; fz = $5 }
  END {
    d = (cx - ex) * fx + (0.3 - ey) * fy + (cz - ez) * fz
    t = (1 / 6 - 1 / d) / (1 / 6 - 1 / 20.2); if (t > 1) t = 1; if (t < 0) t = 0
    printf "%.2f %.3f\n", d, t
  }' "$log")
awk -v t="$share" 'BEGIN { exit !(t >= 0.8) }' || fail "Carados is too near ($depth) to be all but lost in the fog"
# His pixels: those the characters' switch changes at all round where he
# stands (the AI holds everything else still); their mean colour, and the
# floor's there without him.
box="16x24+$((px - 8))+$((py - 16))"
pixels_of() { convert "$1" -crop "$box" +repage -depth 8 txt:- | awk 'NR > 1 { print $2 }'; }
read -r n him floor < <(paste <(pixels_of "$tmp/carados.png") <(pixels_of "$tmp/carados_gone.png") |
  tr -d '()' | tr ',' ' ' | awk '{
    d = ($1 - $4) ^ 2 + ($2 - $5) ^ 2 + ($3 - $6) ^ 2
    if (d > 3) { n++; r += $1; g += $2; b += $3 }
    fr += $4; fg += $5; fb += $6; all++
  } END { if (n) printf "%d %d,%d,%d %d,%d,%d\n", n, r / n, g / n, b / n, fr / all, fg / all, fb / all; else print 0, "-", "-" }')
echo "Carados at depth $depth (fog share $share): $n pixels of mean colour $him; the floor there $floor"
[ "$n" -ge 10 ] || fail "Carados is not drawn down the hall ($n pixels)"
# Whatever his own colour, his differs from the fog's by at most the share
# of his own left, and a little for his edge pixels, which mix with the
# floor behind (itself a little hazy so far off). Unfogged, his own green
# (about 49,88,49 here) stands far off it.
set -- ${him//,/ }
awk -v r="$1" -v g="$2" -v b="$3" -v t="$share" 'BEGIN {
  m = (1 - t) * 255 + 15
  exit !((r - 40) ^ 2 <= m * m && (g - 34) ^ 2 <= m * m && (b - 48) ^ 2 <= m * m) }' ||
  fail "Carados is not in the characters' fog: $him, not near 40,34,48"

kill -TERM $pid; wait $pid; pid=""
echo "PASS"
