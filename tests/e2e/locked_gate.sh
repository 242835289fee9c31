#!/usr/bin/env bash
# A locked gate as a player meets it at 640x480 with the full party: the new
# game's first level has a walled pen west of the start whose gate its level
# script locks. Rivud walks up to it; a click says "Locked" and it stays
# shut; pick lock from the skills roll-out yields (the lock lies within his
# skill's grace), and the game is saved with the gate picked but closed. A
# click then opens it and he walks into the pen. A second run loads the
# save: the gate is still unlocked, opens at a click, and he walks in.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
leader() { ask party_positions "(controlled)"; }
stop() { kill -TERM $pid; wait $pid; pid=""; }
# The gate's middle (x -14.1, z 0), its top and the pen's inside.
gx=-14.1; gy=1.2; gz=0

# Points the mouse at world point ($1, $2, $3), turning the camera until the
# point is in view and the pick under the mouse matches $4.
aim_at() {
  local x=$1 y=$2 z=$3 want=$4 sx sy
  for _ in $(seq 1 12); do
    settle
    set -- $(screen_of "$x" "$y" "$z")
    sx=$1; sy=$2
    if [ "$sx" -gt 20 ] && [ "$sx" -lt 620 ] && [ "$sy" -gt 20 ] && [ "$sy" -lt 440 ]; then
      mouse_to "$sx" "$sy"
      ask pick_state "^Pick code " | grep -q "$want" && return 0
    fi
    xdotool keydown Left; sleep 0.4; xdotool keyup Left
  done
  return 1
}
# The hero in control walks to ground point ($1, $2) by a click there; true
# once he stands within $3 of it. A click that found no ground (a follower
# stepped under the mouse), or whose ray met something standing before the
# point (his own figure, a crown of leaves) and so walks elsewhere, is given
# again with the camera turned.
walk_to_point() {
  local x=$1 z=$2 r=$3 n goal
  for _ in 1 2 3 4 5 6; do
    aim_at "$x" 0 "$z" "cursor walk"
    n=$(console_count "^Clicked walk for ")
    xdotool click --window "$wid" 1
    goal=""
    poll_for 10 console_has "^Clicked walk for " $((n + 1)) &&
      goal=$(grep "^Clicked walk for " "$tmp/$name.console" | tail -1 | awk '{ print $(NF - 2), $NF }')
    if [ -n "$goal" ] && awk -v g="$goal" -v x="$x" -v z="$z" -v r="$r" \
      'BEGIN { split(g, p, " "); exit !(sqrt((p[1] - x)^2 + (p[2] - z)^2) < r + 2) }'; then
      for _ in $(seq 1 24); do
        set -- $(leader)
        awk -v px="$5" -v pz="$7" -v x="$x" -v z="$z" -v r="$r" 'BEGIN { exit !(sqrt((px - x)^2 + (pz - z)^2) < r) }' &&
          return 0
        sleep 0.5
      done
    else
      echo "the click walked to '${goal:-nowhere}', not to $x $z: turning" >&2
    fi
    xdotool keydown Left; sleep 0.4; xdotool keyup Left
  done
  return 1
}
# A click on the gate, once the pick under the mouse names a door.
click_gate() {
  aim_at "$gx" "$gy" "$gz" "^Pick code 8 " || fail "the gate never came under the mouse"
  xdotool click --window "$wid" 1
}

start_game first
new_game_full_party
shot start

# ---- Rivud in control (the skills roll-out's arrows step to him), before the gate ---------
xdotool key --window "$wid" s
sync_game
rollout_to Rivud
xdotool key --window "$wid" Escape
sleep 0.5
# The party falls in behind the leader at the start, and Rivud may stand
# south of the L-shaped wall's east arm (x -7..-1, z -4..-3), where the
# way west to the gate runs over its top: he steps out into the open by
# the start first.
walk_to_point 1 1 1.5 || fail "Rivud did not step out to the start: $(leader)"
walk_to_point -11 0 1.5 || fail "Rivud did not walk up to the gate: $(leader)"
shot before
# "Locked" fades within four seconds of the game's clock, which a loaded
# machine spends in a few turns: the picture of the turn that says it
# (drawn by the time the next turn answers).
said=$(console_count "^Message: Locked$")
click_gate
wait_console "^Message: Locked$" $((said + 1))
sync_game 1
shot_now locked
m=$(mean_of "$tmp/locked.png" "120x20+260+8"); b=$(mean_of "$tmp/before.png" "120x20+260+8")
awk -v m="$m" -v b="$b" 'BEGIN { exit !(m > b + 0.015) }' || fail "no \"Locked\" over the view ($m against $b)"
shot still-shut
# Pick lock from the roll-out: the stealth tab, then its first entry; the
# gate clicked last is what it works on.
xdotool key --window "$wid" s
sync_game
xdotool mousemove --window "$wid" 91 109 sleep 0.3 click 1 sleep 0.3
click_xy 110 156
shot picked
console "savegame gate"
wait_console 'Saved "gate.sav".'

# Walks into the pen through the gate it opens; $1 names the run.
open_and_enter() {
  local run=$1
  click_gate
  sync_game
  xdotool mousemove --window "$wid" 5 300
  sleep 0.4
  shot "$run-open"
  # Within 2.2 of (-16.5, 0) lies inside the pen (x -18..-14, z -3..3),
  # clear of its gate; the party crowding in after him may push him to its
  # far wall.
  walk_to_point -16.5 0 2.2 || fail "$run: Rivud is not inside the pen: $(leader)"
  shot "$run-inside"
}
open_and_enter first
stop

# ---- a second run loads the save: the gate is picked, still shut ---------------------------
start_game second
console "loadgame gate"
wait_console "ENDING LOAD OF rand-forest01"
sync_game
[ "$(controlled)" = Rivud ] || fail "the load did not give Rivud the control back: $(leader)"
shot loaded
open_and_enter second
stop
echo PASS
