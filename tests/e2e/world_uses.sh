#!/usr/bin/env bash
# What lies at hand in the new game's first level, used as a player uses it
# at 640x480: the tonic on the stone by the wall behind the start, under the
# mouse, is a level item; a click finds it ("Found Health Tonic!", one more
# tonic in the bag) and a second click finds nothing, nor one in the game
# saved then and loaded in a new process. Beside the chest, X
# opens the nearest bag. A wand of fire darts, worn in the hands and used
# from the inventory, aims at a grub in the clearing: a click on the grub
# spends a charge and the dart burns it.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
# Its face_point turns the camera in holds of one of the game's turns.
. "${BASH_SOURCE%/*}/first_ten_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
stone_x=-2.5 stone_z=-2.5
chest_x=3.0 chest_z=-2.5
count_of() {
  console "party_items"
  wait_console "^Inventory [0-9]* items" "$2"
  awk -v want="Item $1 x" '/^Item / { if (index($0, want) == 1) { n = substr($0, length(want) + 1) } }
    /^Inventory [0-9]* items/ { last = n + 0; n = 0 } END { print last }' "$tmp/$name.console"
}
popup_button() {
  local at
  at=$(ask popup_state "^Popup button $1 at ")
  set -- ${at##* at }
  click_xy "$1" "$2"
  wait_for 30 "the popup to close" popup_closed
}
# Whether the open popup says $1 ("Examine: Nothing!").
popup_says() { ask popup_state "^Popup closed\|^Popup [^ ]*: " | grep -qxF "Popup $1"; }
# Moves the mouse about the screen point ($1, $2) until the pick says $3.
hover_until() {
  local cx=$1 cy=$2 want=$3 d
  for d in "0 0" "0 -6" "0 6" "-6 0" "6 0" "0 -12" "-6 -6" "6 -6" "0 12" "-12 0" "12 0"; do
    set -- $d
    mouse_to $((cx + $1)) $((cy + $2))
    pick_shows "$want" && return 0
  done
  return 1
}

start_game uses
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game
tonics0=$(count_of "Health Tonic" 1)

# ---- the tonic on the stone ---------------------------------------------------------------
face_point "$stone_x" 0.3 "$stone_z" || fail "the turning camera never showed the stone"
set -- $(screen_of "$stone_x" 0.3 "$stone_z")
sx=$1 sy=$2
hover_until "$sx" "$sy" "^Pick code 9 " || fail "no level item under the mouse near ($sx, $sy): $(tail -3 "$tmp/$name.console")"
shot over-stone
xdotool click --window "$wid" 1
wait_for 30 "the find's popup" popup_says "Examine: Found Health Tonic!"
shot found
m=$(mean_of "$tmp/found.png" "200x60+220+200")
awk -v m="$m" 'BEGIN { exit !(m > 0.05) }' || fail "no popup shows the find ($m)"
popup_button Ok
[ "$(count_of "Health Tonic" 2)" = $((tonics0 + 1)) ] || fail "the found tonic is not in the bag"
# The click on "Ok" may walk the leader a step: the stone found again.
face_point "$stone_x" 0.3 "$stone_z" || fail "the turning camera never showed the stone again"
set -- $(screen_of "$stone_x" 0.3 "$stone_z")
hover_until "$1" "$2" "^Pick code 9 " || fail "the stone is no longer under the mouse"
xdotool click --window "$wid" 1
wait_for 30 "the empty stone's popup" popup_says "Examine: Nothing!"
popup_button Ok
[ "$(count_of "Health Tonic" 3)" = $((tonics0 + 1)) ] || fail "the stone gave a second tonic"

# ---- the stone after a save and its load in a new game ------------------------------------
console "savegame uses"
wait_console 'Saved "uses.sav".'
kill -TERM $pid; wait $pid; pid=""
start_game loaded
console "loadgame uses"
wait_console "ENDING LOAD OF rand-forest01"
sync_game
[ "$(count_of "Health Tonic" 1)" = $((tonics0 + 1)) ] || fail "the load did not bring the found tonic back"
face_point "$stone_x" 0.3 "$stone_z" || fail "the turning camera never showed the stone after the load"
set -- $(screen_of "$stone_x" 0.3 "$stone_z")
hover_until "$1" "$2" "^Pick code 9 " || fail "the stone is not under the mouse after the load"
xdotool click --window "$wid" 1
wait_for 30 "the loaded stone's popup" popup_says "Examine: Nothing!"
popup_button Ok
[ "$(count_of "Health Tonic" 2)" = $((tonics0 + 1)) ] || fail "the stone gave its tonic again after the load"

# ---- X beside the chest -------------------------------------------------------------------
xdotool mousemove --window "$wid" 600 40
# The click on "Ok" walked the leader a step: the walk to the chest is
# ordered once he stands. Ordered while that step was under way, he once
# circled where he stood for 12 s of the game's time before he set off,
# and once stood at the step's end past the run's deadline.
leader_rest
console "walk_to 2.2 -1.4"
wait_console "^Walk order for Ruvizo"
leader_reaches 2.2 -1.4 1.0 40 || fail "the leader did not walk up to the chest: at $(leader_at)"
sync_game
key_screen x container
shot chest-open
m=$(mean_of "$tmp/chest-open.png" "100x20+260+138")
awk -v m="$m" 'BEGIN { exit !(m > 0.1) }' || fail "no container screen ($m)"
key_screen Escape hud

# ---- the wand at a grub -------------------------------------------------------------------
console 'give_item "Wand of Fire Darts"'
wait_console "^Gave 1 Wand of Fire Darts"
console "walk_to 24 -10"
leader_reaches 24 -10 1.5 80 || fail "the leader did not reach the clearing: at $(leader_at)"
# The grubs are held where they stand until the wand is aimed: on a slow
# machine the steps to wear it gave the nearer one time to notice the hero
# and come for him, and he struck it before the dart was ever aimed.
ask "pause_ai on" "^Ai_paused is TRUE" >/dev/null
settle
grub() { ask creatures "^Creature Grub#east1 at "; }
key_screen i inventory
# The bag's rows: 14 pixels from y 85; the wand's row from the listing.
asked=$(grep -c "^Inventory [0-9]* items" "$tmp/$name.console")
console "party_items"
wait_console "^Inventory [0-9]* items" $((asked + 1))
row=$(awk '/^Item / { n++; if (index($0, "Item Wand of Fire Darts x") == 1) r = n - 1 }
  /^Inventory [0-9]* items/ { if (r != "") last = r; n = 0; r = "" } END { print last }' "$tmp/$name.console")
[ -n "$row" ] || fail "the wand is not in the bag"
drag 380 $((85 + 14 * row + 7)) 330 300 283 370
console "member_state"
wait_console "^State 0: Ruvizo"
grep "^State 0: Ruvizo" "$tmp/$name.console" | tail -1 | grep -q ":Wand of Fire Darts" ||
  fail "the wand is not worn: $(grep '^State 0' "$tmp/$name.console" | tail -1)"
# Info, Use, Cancel on the worn wand: the second.
mouse_to 283 370
xdotool click 3
sync_game
expect_line "^Showing screen: hud$" click_xy 303 $((370 + 2 + 14 + 5))
set -- $(grub)
gx=$4 gy=$(awk -v y="$5" 'BEGIN { print y + 0.4 }') gz=$6 hp0=$(grub | hp_in)
face_point "$gx" "$gy" "$gz" || fail "the turning camera never showed the grub"
set -- $(screen_of "$gx" "$gy" "$gz")
hover_until "$1" "$2" "^Pick code 5 mesh -\?[0-9]* object [1-9]" ||
  fail "no grub under the aimed cursor: $(tail -3 "$tmp/$name.console")"
ask "pause_ai off" "^Ai_paused is FALSE" >/dev/null
expect_line "^Ruvizo releases Fire Dart on Grub#east1$" xdotool click --window "$wid" 1
# The dart is in flight, and the grub it burns comes for the party.
shot_now dart
burnt() { local hp; hp=$(grub | hp_in); [ -n "$hp" ] && [ "$hp" -lt "$hp0" ]; }
poll_for 60 burnt || fail "the dart did not burn the grub: $(grub)"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
