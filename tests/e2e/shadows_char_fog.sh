#!/usr/bin/env bash
# What a player sees of the characters' shadows and of a level's fog for its
# characters, in the catacombs (the demo level whose table gives its
# characters a fog of their own, near 6 and far 20, in the level's colour
# 70,80,90, while the stone is fogged only from 45 on, past the hall's end):
# - the leader stands on a soft dark spot: the ground round his feet is
#   darker with the shadows drawn than with them switched off
#   (render_shadows), and the spot's shadow volume is registered, its
#   ground outlined in cyan with render_3d_obstacles;
# - a picture of Carados at the hall's far end, 20 and more from the
#   camera, in the mist.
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
# He waits at the hall's far end behind the party, a few pixels high at the
# floor's edge, where the mist behind him is the fog's own colour: too small
# and too like what lies behind him to be measured here (the scene's
# character fog is measured by level_dressing). The camera is turned to him
# (Left held a moment) for a picture a developer looks at.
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
echo "Carados in the mist at the hall's end: $tmp/carados.png"

kill -TERM $pid; wait $pid; pid=""
echo "PASS"
