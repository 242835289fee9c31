#!/usr/bin/env bash
# What a player sees of the characters' shadows and of a level's fog for its
# characters, in the catacombs (the demo level whose table gives its
# characters a fog of their own, near 6 and far 20, in the level's colour
# 40,34,48, while the stone is fogged only from 35 on):
# - the leader stands on a soft dark spot: the ground round his feet is
#   darker with the shadows drawn than with them switched off
#   (render_shadows), and the spot's shadow volume is registered, its
#   ground outlined in cyan with render_3d_obstacles;
# - Carados, 20 and more from the camera at the hall's far end, is drawn all
#   in the fog's colour, while the floor beside him keeps its own.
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
# He waits at the hall's far end behind the party: the camera is turned
# (Left held a moment) until he is well inside the view.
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
shot carados
before=$(console_count "^Render_characters is ")
console "render_characters"
wait_console "^Render_characters is FALSE" $((before + 1))
shot carados_gone
console "render_characters"
wait_console "^Render_characters is TRUE"
set -- $(screen_of $cx 0.3 $cz)
px=$1 py=$2
set -- $(ask camera_view "^Camera at " | awk '{ print $3, $4, $5 }')
depth=$(awk -v x="$1" -v y="$2" -v z="$3" -v cx=$cx -v cz=$cz 'BEGIN { printf "%.1f", sqrt((x - cx) ^ 2 + (y - 0.3) ^ 2 + (z - cz) ^ 2) }')
awk -v d="$depth" 'BEGIN { exit !(d >= 21) }' || fail "Carados is only $depth from the camera"
# His pixels: those the characters' switch changes round where he stands;
# their mean colour, and the floor's there without him.
box="24x30+$((px - 12))+$((py - 20))"
pixels_of() { convert "$1" -crop "$box" +repage -depth 8 txt:- | awk 'NR > 1 { print $2 }'; }
read -r n him floor < <(paste <(pixels_of "$tmp/carados.png") <(pixels_of "$tmp/carados_gone.png") |
  tr -d '()' | tr ',' ' ' | awk '{
    d = ($1 - $4) ^ 2 + ($2 - $5) ^ 2 + ($3 - $6) ^ 2
    if (d > 36) { n++; r += $1; g += $2; b += $3 }
    fr += $4; fg += $5; fb += $6; all++
  } END { if (n) printf "%d %d,%d,%d %d,%d,%d\n", n, r / n, g / n, b / n, fr / all, fg / all, fb / all; else print 0, "-", "-" }')
echo "Carados $depth from the camera: $n pixels of mean colour $him; the floor there $floor"
[ "$n" -ge 6 ] || fail "Carados is not seen at the hall's end ($n pixels)"
# Beyond the characters' far distance he is the fog's colour, whatever his own.
set -- ${him//,/ }
[ $(( ($1 - 40) ** 2 + ($2 - 34) ** 2 + ($3 - 48) ** 2 )) -le 150 ] ||
  fail "Carados is not in the characters' fog: $him, not 40,34,48"

kill -TERM $pid; wait $pid; pid=""
echo "PASS"
