#!/usr/bin/env bash
# The party goes through demo_indoor's doorway as a player takes it there:
# the leader is walked up to the closed door, a click on the door slides it
# aside (the mouse over where it stood then points into the far room), and
# a click on the far room's floor walks him through with the three others
# following. The party's
# places, sampled every half second, never lie inside a wall and never
# cross the wall between the rooms anywhere but through the doorway; the
# leader stops at the clicked point and the others stand within the
# formation's reach of him, all of them out of the first room (in the
# doorway or beyond).
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
printf 'full_party 1\n' >"$root/party.vcs"
ORRIMUND_AUTOEXEC="$root/party.vcs" start_game doorway
log="$tmp/doorway.console"
pick_level demo_indoor
wait_console "ENDING LOAD OF demo_indoor"
sync_game

# The ring under the chosen hero turns, and near the camera it fills much
# of the picture: a settled picture may differ from the next in a twentieth.
ring=15360
view_of() { screen_of "$1" "$2" "$3" behind; }
# Turns the camera (Left held a moment) until world point ($1, $2, $3) is
# well inside the view. The camera glides on after the key is let go: the
# view is judged, and the mouse aimed, only once it rests, or the click
# lands where the camera has moved on to (a follower, not the floor).
turn_to() {
  local v
  for _ in $(seq 1 20); do
    settle
    v=$(view_of "$1" "$2" "$3")
    set -- "$1" "$2" "$3" $v
    [ "$4" != behind ] && [ "$4" -gt 150 ] && [ "$4" -lt 490 ] && [ "$5" -gt 100 ] && [ "$5" -lt 400 ] && return 0
    xdotool keydown Left; sleep 0.4; xdotool keyup Left
  done
  fail "the camera never showed ($1, $2, $3)"
}

# ---- up to the door -------------------------------------------------------------------
# A point of the floor before the door that the mouse finds clear: a
# follower standing in the way of the click would be picked instead.
# What the mouse is over is looked for by the game every third turn: a
# point is judged once a few turns have passed over the mouse there.
point_at() {
  xdotool mousemove --window "$wid" "$1" "$2"
  sync_game 4
  pick=$(ask pick_state "^Pick code ")
  seen="$seen; ($3): $pick"
}
# The party's places, as one line.
places() {
  local n
  n=$(console_count "^Level demo_indoor, 4 members")
  console "party_positions"
  wait_console "^Level demo_indoor, 4 members" $((n + 1))
  grep '^Member' "$log" | tail -4 | awk '{ printf "%s %s ", $5, $7 }'
}
# The followers take their places round the leader after the level starts,
# and again when the camera has turned or the control comes back to him:
# one walking between the camera and the clicked floor would take the click
# (and the control of the party) instead. The floor is judged, and clicked,
# once they stand.
stand_still() {
  local before now still=""
  before=$(places)
  for _ in $(seq 1 60); do
    sync_game 6
    now=$(places)
    awk -v a="$before" -v b="$now" 'BEGIN { n = split(a, p, " "); split(b, q, " ")
        for (i = 1; i <= n; i++) if ((p[i] - q[i]) ^ 2 > 0.0004) exit 1 }' && { still=1; break; }
    before=$now
  done
  [ -n "$still" ] || fail "the party never stood still: $now"
}
found=""
seen=""
for g in "-2 0" "-2 0.5" "-2 -0.5" "-1.5 0.3" "-1.5 -0.3" "-2.5 0.8" "-2.5 -0.8"; do
  set -- $g
  dx=$1; dz=$2
  turn_to $dx 0 $dz
  stand_still
  point_at $(view_of $dx 0 $dz) "$dx $dz"
  echo "$pick" | grep -q "^Pick code 0 .*cursor walk" && { found=1; break; }
done
[ -n "$found" ] || fail "the floor before the door is never clear of the party:$seen"
# A click the game does not take as a walk (it says why when it refuses
# one) is clicked again once the floor is picked again, as a player would:
# on a loaded machine the hero may still be busy with his last step. A
# click that picked a follower gave him the control: the run gives it back
# to the leader (F5) first, as a player would.
leader=$(ask party_positions "^Member 0: " | awk '{ print $3 }')
leader_in_control() {
  controlled_is "$leader" && return 0
  echo "The control went to $(controlled): F5 gives it back to $leader"
  xdotool key --window "$wid" F5
  poll_for 20 controlled_is "$leader" || fail "F5 did not give the control back to $leader"
}
walk_click() {
  local try walks refusals
  for try in 1 2 3; do
    if [ "$try" -gt 1 ]; then
      leader_in_control
      stand_still
      point_at $(view_of $dx 0 $dz) "$dx $dz"
      echo "$pick" | grep -q "^Pick code 0 .*cursor walk" || { echo "Not the floor (try $try): $pick"; continue; }
    fi
    walks=$(console_count "^Clicked walk for ")
    refusals=$(console_count "^Walk refused for ")
    xdotool click --window "$wid" 1
    poll_for 20 walk_answered "$walks" "$refusals"
    console_has "^Clicked walk for " $((walks + 1)) && return 0
    echo "The click was not taken as a walk (try $try): $(last '^Walk refused for \|^Clicked \|^Pick code ')"
  done
  fail "three clicks on the floor before the door were not taken as a walk:$seen"
}
walk_answered() { console_has "^Clicked walk for " $(($1 + 1)) || console_has "^Walk refused for " $(($2 + 1)); }
walk_click
leader_reaches $dx $dz 0.6 20 || fail "the leader did not reach the door: $(grep '^Member 0' "$log" | tail -1)"
sync_game
# The door's upper part, over the leader's head.
turn_to 0 2.5 0
set -- $(view_of 0 2.5 0)
dx=$1; dy=$2
shot closed "$ring"
point_at "$dx" "$dy" door
echo "$pick" | grep -q "^Pick code 8 " || fail "the door is not what the mouse is over: $pick"
xdotool click --window "$wid" 1
shot open "$ring"
# Where the door stood, the mouse now points through into the far room.
point_at "$((dx + 1))" "$dy" doorway
echo "$pick" | grep -q "^Pick code 8 " && fail "the door still fills the doorway: $pick"

# ---- through it ---------------------------------------------------------------------------
# A point of the far room's floor (mesh 3) that shows through the doorway,
# 5 or more past the wall: the followers' places lie up to 4 behind the
# leader, and nearer the wall they would lie in it.
found=""
seen=""
# Each a metre or more clear of the stage (x 6 to 10, z 0 to 4): a goal 0.74
# from its corner was once taken as a walk order that the leader never set
# off on, twice.
for g in "5 0" "5 -0.5" "5 -1" "5 0.5" "5.5 -1.5" "5 -1.5" "5.8 -1.5"; do
  set -- $g
  gx=$1; gz=$2
  turn_to $gx 0 $gz
  stand_still
  point_at $(view_of $gx 0 $gz) "$gx $gz"
  echo "$pick" | grep -q "^Pick code 0 mesh 3 .*cursor walk" && { found=1; break; }
done
[ -n "$found" ] || fail "the far room's floor never shows through the doorway:$seen"
# The walk takes some 13 s; a loaded machine runs the game slower than
# the clock, so the sampling goes on (up to two minutes) until the party
# stands still with every follower out of the first room. A follower stops
# up to 4 short of his place once the leader stands, so one may come to rest
# in the doorway itself (past x -0.25, the wall's near face).
come_to_rest() {
  tail -8 "$tmp/samples" | awk '
    { k = $3; if (k in x) { if ((x[k] - $6) ^ 2 + (z[k] - $8) ^ 2 > 0.0025) moving = 1; if (k != "0:" && $6 > -0.25) through++ }
      else { x[k] = $6; z[k] = $8 } }
    END { exit NR < 8 || moving || through < 3 }'
}
: >"$tmp/samples"
xdotool click --window "$wid" 1
rested=""
for i in $(seq 1 240); do
  sleep 0.5
  n=$(grep -c "^Level demo_indoor, 4 members" "$log")
  console "party_positions"
  wait_console "^Level demo_indoor, 4 members" $((n + 1))
  grep '^Member' "$log" | tail -4 | sed "s/^/$i /" >>"$tmp/samples"
  # On a loaded machine the order has been taken ("Clicked walk") with the
  # leader never setting off; a player clicks again, and so does the run,
  # once, saying so.
  if [ "$i" = 12 ] && [ -z "${again:-}" ] && awk '$2 == "Member" && $3 == "0:" { x[++n] = $6 }
      END { exit !(n >= 12 && (x[n] - x[1]) ^ 2 < 0.01) }' "$tmp/samples"; then
    again=1
    echo "The leader had not set off six seconds after the click: clicking again"
    ask ai_state "^AI of " >/dev/null
    grep -A3 "^AI of " "$log" | tail -4 | sed 's/^/  /'
    grep "^Clicked walk" "$log" | tail -2 | sed 's/^/  /'
    xdotool click --window "$wid" 1
  fi
  [ "$i" -ge 26 ] && come_to_rest && { rested=1; break; }
done
[ -n "$rested" ] || fail "the party did not come to rest with three out of the first room in $i samples: $(tail -8 "$tmp/samples" | tr '\n' ';')"
echo "The party came to rest after $i samples"
shot through "$ring"
# Looking back at the doorway: the followers stand between it and him.
turn_to 0 1.5 0
shot back "$ring"

# Walls: the rooms' outer walls, and the wall between them (x -0.25..0.25)
# everywhere but the doorway (z -1..1). A place inside a wall, or a step
# between two samples that crosses x 0 outside the doorway, is a walk
# through a wall.
awk '
  $2 == "Member" {
    m = $3; x = $6; z = $8
    if (x < -12 || x > 12 || z < -5 || z > 5) { print "member " m " outside the rooms at " x " " z " (sample " $1 ")"; bad = 1 }
    if (x > -0.25 && x < 0.25 && (z <= -1 || z >= 1)) { print "member " m " inside the wall at " x " " z " (sample " $1 ")"; bad = 1 }
    if (m in px && (px[m] < 0) != (x < 0) && px[m] != x) {
      zc = pz[m] + (z - pz[m]) * (0 - px[m]) / (x - px[m])
      if (zc <= -1 || zc >= 1) { print "member " m " crossed the wall at z " zc " (sample " $1 ")"; bad = 1 }
    }
    px[m] = x; pz[m] = z
  }
  END { exit bad }' "$tmp/samples" || fail "a walk through a wall: $(tr '\n' ';' <"$tmp/samples" | tail -c 2000)"

# The leader stands at the clicked point; every other stands within the
# formation's reach (its place at most 4 behind him, and a follower may
# stop up to 4 short of it once he stands); every follower has left the
# first room through the doorway.
last=$(tail -4 "$tmp/samples")
echo "$last" | awk -v gx=$gx -v gz=$gz '
  { x[NR] = $6; z[NR] = $8 }
  END {
    d = sqrt((x[1] - gx) ^ 2 + (z[1] - gz) ^ 2)
    if (d > 0.5) { print "the leader stops " d " from the point"; bad = 1 }
    through = 0
    for (i = 2; i <= 4; i++) {
      d = sqrt((x[i] - x[1]) ^ 2 + (z[i] - z[1]) ^ 2)
      if (d > 8.0) { print "member " i - 1 " is " d " from the leader"; bad = 1 }
      if (x[i] > -0.25) through++
    }
    if (through < 3) { print 3 - through " follower(s) did not leave the first room"; bad = 1 }
    exit bad
  }' || fail "the party after the walk: $(echo "$last" | tr '\n' ';')"

kill -TERM $pid; wait $pid; pid=""
echo "PASS"
