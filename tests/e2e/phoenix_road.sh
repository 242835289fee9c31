#!/usr/bin/env bash
# The Phoenix Rider's road as a new player met it, from a save in Vozido:
# Rivadara joins there, the game is saved by F3 and continued in a fresh
# game from the title; on the world map the rings' forced rolls lead to the
# Ghost Rider's road (his fight ended by the console: it is not what this
# run is about) and then to the hills. After her intro she fights: a
# click where the mouse picks her sends the party at her, the party fights
# her down from the saddle and on foot until she escapes, and the road's
# way back asks its question and leads to the map. The heroes are
# immortal: the run is about the way through, not the fight's balance
# (what held the party there, her standing idle over a fallen hero and a
# rider in the saddle that no click could take, is shown in the game's
# own set-up by the fight's and the world input's tests).
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/first_ten_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
mkdir -p "$root/savegame"
save_file="$root/savegame/orrimund0.sav"
# The walks and the two fights take minutes of the game's clock: it counts
# 150 ms a frame, thrice the frame cap's pace.
export ORRIMUND_FRAME_STEP_MS=150

# ---- Vozido: Rivadara joins, saved by F3 ------------------------------------------------
start_game road-vozido
pick_level Vozido
wait_console "ENDING LOAD OF Vozido"
sync_game
walk_to_point 2 3 1.0 || fail "the leader did not walk up to Rivadara: at $(leader_at)"
ask_along 'Rivadara#npc' "Come with us"
wait_console "^Message: Rivadara has joined the party!\$"
f3_save "$save_file"
kill -TERM $pid; wait $pid; pid=""

# ---- a fresh game: Continue, and out to the map --------------------------------------------
start_plain road-continue
to_screen "save and load" click_xy 450 278
loads_after Vozido first_save_then_button
sync_game
[ "$(members)" = 3 ] || fail "not three heroes after the load: $(grep '^Member ' "$tmp/$name.console" | tail -4)"
ask "immortal 1" "^Players_immortal is TRUE" >/dev/null
walk_to_point -10 0 0.5 exit_popup || fail "no way to the map from Vozido: at $(leader_at)"
loads_after worldmap1 popup_button Yes
sync_game

# Where creature $1 stands in a fresh listing: "x y z".
at_of() {
  creatures
  grep "^Creature $1 at " "$tmp/$name.console" | tail -1 | sed 's/.* at \([-0-9.]*\) \([-0-9.]*\) \([-0-9.]*\) .*/\1 \2 \3/'
}
# Whether the mouse over the middle of rider $1 (1.2 above where he is
# listed, in the saddle) picks him as a foe to fight: the picture turned
# to him first, and the spot and a little above and below it tried.
mouse_picks() {
  local cx cy
  set -- "$1" $(at_of "$1")
  [ $# = 4 ] || return 1
  local who=$1
  shift
  set -- "$1" "$(awk -v y="$2" 'BEGIN { print y + 1.2 }')" "$3"
  face_point "$@" || return 1
  set -- $(screen_of "$@")
  cx=$1 cy=$2
  for d in 0 -6 6; do
    xdotool mousemove --window "$wid" "$cx" $((cy + d))
    # The game casts its ray under the mouse every third turn.
    sync_game 4
    ask pick_state "^Pick code " | grep -q "^Pick code 3 .* on $who\$" && return 0
  done
  return 1
}
# The leader's distance to creature $1.
apart() {
  set -- $(leader_at) $(at_of "$1")
  [ $# = 5 ] || { echo 999; return; }
  awk -v a="$1" -v b="$2" -v x="$3" -v z="$5" 'BEGIN { printf "%d\n", sqrt((a - x) ^ 2 + (b - z) ^ 2) }'
}
within() { [ "$(apart "$1")" -le "$2" ]; }
scene_over() { ! scene_playing; }
scene_playing() { [ "$(console_count '^Cutscene .* plays$')" -gt "$(console_count '^Cutscene .* stopped$')" ]; }
struck() { [ "$(console_count " hits $1 for ")" -gt "$2" ]; }

phoenix_met=""
map_fight() {
  case "$(echo "$1" | tr A-Z a-z)" in
    rand-forestnite1)
      poll_for 20 console_has "^Cutscene Ghost-Intro plays\$" || return 0
      wait_console "^Cutscene Ghost-Intro stopped\$" 1 1800
      # Brought down by the console (the party may be quicker).
      for _ in 1 2 3 4 5 6; do
        console_has "^Cutscene Ghost-Escape plays\$" && break
        poll_for 30 scene_over || true
        console 'ai_study "Ghost Rider"'
        console "health 0"
        poll_for 30 console_has "^Cutscene Ghost-Escape plays\$" || true
      done
      wait_console "^Cutscene Ghost-Escape stopped\$" 1 1800
      ;;
    rand-hills01)
      poll_for 20 console_has "^Cutscene PHNX-Intro plays\$" || return 0
      phoenix_met=1
      wait_console "^Cutscene PHNX-Intro stopped\$" 1 1800
      # She fights the party, which a click sends at her whenever a while
      # passes without a blow on her (the leader walking toward her when she
      # keeps beyond a click's reach), until she escapes.
      local began=$SECONDS hits
      while ! console_has "^Cutscene PHNX-Escape plays\$"; do
        [ $((SECONDS - began)) -lt 900 ] || fail "she still fights after 900 s: $(grep ' hits ' "$tmp/$name.console" | tail -3)"
        hits=$(console_count " hits Phoenix Rider for ")
        poll_for 10 struck "Phoenix Rider" "$hits" && continue
        scene_playing && continue
        if ! within "Phoenix Rider" 12; then
          set -- $(at_of "Phoenix Rider")
          [ $# = 3 ] && walk_to_point "$1" "$3" 10 || true
          continue
        fi
        mouse_picks "Phoenix Rider" && xdotool click --window "$wid" 1 || true
      done
      console_has "^Phoenix Rider hits \| hits Phoenix Rider for " || fail "her fight went by without a blow"
      wait_console "^Cutscene PHNX-Escape stopped\$" 1 1800
      keep phoenix-escaped
      ;;
  esac
}
for _ in 1 2 3; do
  [ -n "$phoenix_met" ] && break
  roam_map -8 8 8 -4
done
[ -n "$phoenix_met" ] || fail "the map's rolls never led to the Phoenix Rider's road"
# roam_map went back by the hills' way out, which asked its question.
console_has "^Popup New Area" || fail "the way back asked nothing"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
