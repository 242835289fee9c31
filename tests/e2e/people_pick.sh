#!/usr/bin/env bash
# A click on a person's drawn body takes the person, not the ground behind:
# Hodo the pedlar in the first clearing and Aesik in Masad, each looked at
# from afar (beyond talking reach) over his head, chest, belt, knees and
# feet and at both shoulders: at each spot the game's pick names him, and a
# picture of him under the pointer is kept. A click on his chest walks the
# hero to his side, where before it walked him to the ground the ray met
# behind the person; Hodo, who has a conversation, talks once the hero is
# there.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/first_ten_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game people

# The pick under the mouse at world point ($2, $3, $4), which must name $1.
picks_at() {
  local who=$1 sx sy
  set -- $(screen_of "$2" "$3" "$4" behind)
  [ "$1" != behind ] || { echo "behind"; return 1; }
  sx=$1 sy=$2
  xdotool mousemove --window "$wid" "$sx" "$sy"
  # The game casts its ray under the mouse every third turn.
  sync_game 4
  ask pick_state "^Pick code " | grep -q " on $who\$" && return 0
  echo "at $sx $sy: $(grep "^Pick code " "$tmp/$name.console" | tail -1)"
  return 1
}

# Person $1 looked at all over his body from where the camera stands.
look_over() {
  local who=$1 at x y z rx rz missed=""
  at=$(ask ai_dump "^$who at ")
  set -- $at
  x=$3 y=$4 z=${5%:}
  face_point "$x" "$(awk -v y="$y" 'BEGIN { print y + 0.9 }')" "$z" || fail "$who is not in view"
  ask camera_view "^Screen " >/dev/null
  # The camera's right in the ground plane: his shoulders lie along it.
  set -- $(awk '/^Camera right / { rx = $3; rz = $5 } END { print rx, rz }' "$tmp/$name.console")
  rx=$1 rz=$2
  for spot in "0 1.7" "0 1.3" "0 0.9" "0 0.5" "0 0.15" "-0.3 1.35" "0.3 1.35"; do
    set -- $spot
    local px pz py=$(awk -v y="$y" -v d="$2" 'BEGIN { print y + d }')
    px=$(awk -v x="$x" -v s="$1" -v r="$rx" 'BEGIN { print x + s * r }')
    pz=$(awk -v z="$z" -v s="$1" -v r="$rz" 'BEGIN { print z + s * r }')
    out=$(picks_at "$who" "$px" "$py" "$pz") || missed="$missed [$spot: $out]"
  done
  [ -z "$missed" ] || fail "the mouse over $who's body did not take him:$missed"
  shot_now "$who"
}

# The hero's walk of the last click ends beside ($1, $2): within 1.5 of him.
walk_ends_beside() {
  local goal
  goal=$(grep "^Clicked walk for " "$tmp/$name.console" | tail -1)
  [ -n "$goal" ] || fail "no walk followed the click on $3"
  set -- "$1" "$2" $goal
  awk -v x="$1" -v z="$2" -v a="$8" -v b="${10}" 'BEGIN { exit !((a - x) ^ 2 + (b - z) ^ 2 < 2.25) }' ||
    fail "the click on the person walked the hero past him: $goal"
}
click_chest() {
  local at px pz walks
  at=$(ask ai_dump "^$1 at ")
  set -- $1 $at
  px=$4 pz=${6%:}
  walks=$(console_count "^Clicked walk for ")
  set -- $1 $(screen_of "$px" "$(awk -v y="$5" 'BEGIN { print y + 1.3 }')" "$pz")
  click_xy "$2" "$3"
  wait_console "^Clicked walk for " $((walks + 1)) 300
  walk_ends_beside "$px" "$pz" "$1"
}

pick_level rand-forest01
wait_console "ENDING LOAD OF rand-forest01"
sync_game
look_over Hodo
click_chest Hodo
wait_console "^Conversation with Hodo" 1 600
shot_now Hodo-talks

pick_level masad
wait_console "ENDING LOAD OF masad"
sync_game
look_over Aesik
click_chest Aesik
echo "PASS"
