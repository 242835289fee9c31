#!/usr/bin/env bash
# The hero under Direct3D's vertex fog, as a player sees it: demo_outdoor
# loaded with -direct3d -vertexfog, the leader drawn through the game's
# character path (skinned, lit), the fog moved with set_fog. The fog value of
# a vertex at depth d is 255 (end - d) / (end - start), start the near
# distance and end the far distance times the level's fog multiplier (1.5 for
# demo_outdoor at the demo's detail), 255 before the start; the pixel is the
# hero's own colour times that value over 255 plus the fog's colour
# (150,160,175, the level table's) times the rest. The hero's depth comes
# from the camera's view and the leader's place, not from the renderer.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
START_RENDERER=-direct3d start_game vfog -vertexfog
open_demo_outdoor
# The pointer in the sky's corner, off what the run measures.
xdotool mousemove --window "$wid" 630 5

# The hero's chest, in the middle of the view below the camera's eye line.
box="16x24+312+218"
colour_of() { convert "$1" -crop "$box" -format '%[fx:255*mean.r] %[fx:255*mean.g] %[fx:255*mean.b]' info:; }
# A settled picture once a turn has drawn the new fog (the hero's idling
# moves fewer pixels than a settled picture allows).
# The fog's distances as the game took them (it keeps far at least 10
# beyond near) are in its answer.
fog_shot() {
  fog_now=$(ask "set_fog $1" "^Fog is currently at far" | awk '{ print $6, $10 }')
  shot "$2"
}

# The depth of the hero's chest (a metre above its feet) along the camera's
# forward axis.
hero_depth() {
  local eye fwd feet
  ask camera_view "^Screen " >/dev/null
  eye=$(last "^Camera at " | awk '{ print $3, $4, $5 }')
  fwd=$(last "^Camera forward " | awk '{ print $3, $4, $5 }')
  ask party_positions "^Level " >/dev/null
  feet=$(last "^Member 0: " | awk '{ for (i = 1; i < NF; i++) if ($i == "at") print $(i + 1), $(i + 2), $(i + 3) }')
  depth=$(echo "$eye $fwd $feet" | awk '{ print ($7 - $1) * $4 + ($8 + 1 - $2) * $5 + ($9 - $3) * $6 }')
  [ -n "$depth" ] && awk -v d="$depth" 'BEGIN { exit !(d > 2 && d < 15) }' || fail "no depth for the hero: '$depth'"
}
hero_depth

# The level table's own fog (28 to 45) first: it starts far beyond the hero.
shot table
fog_shot "400 390" clear
ask "render_characters false" "Render_characters is FALSE" >/dev/null
shot nohero
ask "render_characters true" "Render_characters is TRUE" >/dev/null
read -r r0 g0 b0 < <(colour_of "$tmp/clear.png")
read -r rn gn bn < <(colour_of "$tmp/nohero.png")
# The box is the hero's: without characters it shows the grass behind.
awk -v a="$r0 $g0 $b0" -v b="$rn $gn $bn" 'BEGIN { split(a, x); split(b, y);
  exit !((x[1] - y[1]) ^ 2 + (x[2] - y[2]) ^ 2 + (x[3] - y[3]) ^ 2 > 40 ^ 2) }' ||
  fail "the box $box is not the hero's: $r0 $g0 $b0 with it, $rn $gn $bn without"

# far near -> the fog the hero's chest takes; each channel within 10.
check() {
  local far=$1 near=$2 shot=$3 k r g b
  # A fourth argument: the picture is the level's own fog, already taken.
  if [ -z "${4:-}" ]; then
    fog_shot "$1 $2" "$shot"
    read -r far near <<<"$fog_now"
  fi
  k=$(awk -v d="$depth" -v n="$near" -v f="$far" 'BEGIN { e = 1.5 * f; v = d <= n ? 1 : (e - d) / (e - n);
    if (v < 0) v = 0; if (v > 1) v = 1; print v }')
  read -r r g b < <(colour_of "$tmp/$shot.png")
  awk -v k="$k" -v c="$r0 $g0 $b0" -v got="$r $g $b" 'BEGIN { split(c, x); split(got, y); split("150 160 175", f);
    for (i = 1; i <= 3; i++) { w = x[i] * k + f[i] * (1 - k); if (y[i] - w > 10 || w - y[i] > 10) exit 1 } }' ||
    fail "fog $near to $far at depth $depth: the hero is $r $g $b, wanted its own $r0 $g0 $b0 with fog value $k"
  echo "fog $near to $far: the hero's chest at depth $depth is $r $g $b (fog value $k, unfogged $r0 $g0 $b0)"
}
# The level's fog greys the trees at the far end of the clearing, about 35
# off, while it leaves the hero as it is.
from_fog() {
  convert "$1" -crop 200x25+270+95 -format '%[fx:255*mean.r] %[fx:255*mean.g] %[fx:255*mean.b]' info: |
    awk '{ print sqrt(($1 - 150) ^ 2 + ($2 - 160) ^ 2 + ($3 - 175) ^ 2) }'
}
f1=$(from_fog "$tmp/table.png") f0=$(from_fog "$tmp/clear.png")
awk -v a="$f1" -v b="$f0" 'BEGIN { exit !(a < 0.95 * b) }' ||
  fail "the level's fog left the far trees as they are: $f1 from the fog's colour in it, $f0 without"
echo "the far trees: $f1 from the fog's colour in the level's fog, $f0 without"
check 45 28 table level
# The hero inside the fog's range twice, and in front of its start.
check 12 1 inside_far
check 8 3 inside_near
check 30 $(awk -v d="$depth" 'BEGIN { print int(d + 3) }') before_start
kill -TERM $pid; wait $pid; rc=$?; pid=""
[ $rc -eq 0 ] || fail "ended with $rc on SIGTERM"

# A level table's character fog ("+CharFog: 1 12") fogs the characters apart
# from the ground: the hero takes it while the level keeps its 28 to 45.
table="$root/data/scripts/demo_demo_outdoor.tbl"
sed 's/^+EAX:/+CharFog: 1 12\r\n+EAX:/' "$table" >"$table.new" && mv -f "$table.new" "$table" ||
  fail "no character fog in $table"
grep -q "^+CharFog: 1 12" "$table" || fail "no character fog in $table"
START_RENDERER=-direct3d start_game charfog -vertexfog
open_demo_outdoor
xdotool mousemove --window "$wid" 630 5
hero_depth
shot charfog
check 12 1 charfog level
f2=$(from_fog "$tmp/charfog.png")
awk -v a="$f2" -v b="$f1" 'BEGIN { d = a - b; exit !(d < 8 && d > -8) }' ||
  fail "the character fog moved the level's: the far trees $f2 from the fog's colour, $f1 in the level's fog alone"
kill -TERM $pid; wait $pid; rc=$?; pid=""
[ $rc -eq 0 ] || fail "ended with $rc on SIGTERM"
echo PASS
