#!/usr/bin/env bash
# The inventory as a player meets it on the demo world at 640x480: I opens
# it over a new game's party, Ruvizo's model standing between the windows; a
# sword dragged from the bag onto the weapon window is worn (the sword's
# model is in his hand and in the window, and the game says so); right-click on the tonics and Destroy, Yes leaves one fewer; a double click
# on a ring opens its info popup with the ring's model, Escape closes it; a ring dragged to the
# first ring window is worn, dragged out again it is back in the bag. F3
# saves the game from the save screen; after more changes F4 loads it, and
# the sword, the tonics and the ring are as they were saved. Ruvizo, wounded,
# takes a tonic: Use on it, a click on him, and his hit points rise.
# ITEM_SCREENS_RUN names the renderer and size: opengl640 (the default),
# opengl1024 or glide640 (Glide in full screen on a screen as large as its
# picture); the other runs, tests of their own (tests/e2e/CMakeLists.txt),
# check what differs, the screens' layout and drawing, up to the ring worn
# and taken off, and leave the save, the load and the heal to the first.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
run=${ITEM_SCREENS_RUN:-opengl640}

root="$tmp/demo"
write_demo "$root"
# Pixels that differ between the same box of two pictures.
differ() {
  convert "$1" -crop "$3" +repage "$tmp/a.png" && convert "$2" -crop "$3" +repage "$tmp/b.png" &&
    compare -metric AE -fuzz 5% "$tmp/a.png" "$tmp/b.png" null: 2>&1 | cut -d' ' -f1
}
items() {
  console "party_items"
  wait_console "^Inventory [0-9]* items" "$1"
}
# A place or length of the 640x480 layout at this run's size: the item
# screens' layouts at 1024x768 are those of 640x480 1.6 times larger (the
# font and the rows of its lists keep their size).
s() { [ "$size" = 1024 ] && echo $(( ($1 * 8 + 2) / 5 )) || echo "$1"; }
# A box WxH+X+Y of the 640 layout at this size.
box() { local a=${1%%+*} b=${1#*+}; echo "$(s ${a%x*})x$(s ${a#*x})+$(s ${b%+*})+$(s ${b#*+})"; }
# The bag's rows: 14-pixel rows from y 85 (136 at 1024), names from x 344.
row_y() { echo $(($(s 85) + 14 * $1 + 7)); }
# The last listing of the bag, and the row of an item in it.
# party_items prints "Item <name> x<count>" in the bag's order, then "Inventory ...".
listing() { awk '/^Inventory [0-9]* items/{m=p; p=NR} {l[NR]=$0} END {for (i = m + 1; i < p; i++) print l[i]}' "$tmp/items.console" | grep "^Item "; }
row_of() { listing | grep -n "^Item $1 x" | head -1 | cut -d: -f1 | awk '{print $1 - 1}'; }
count_of() { listing | grep -o "^Item $1 x[0-9]*" | head -1 | sed 's/.* x//'; }
# "Yes" of the open popup, where the popup says it is.
yes_button() {
  local at
  at=$(ask popup_state "^Popup button Yes at ")
  set -- ${at##* at }
  click_xy "$1" "$2"
  wait_for 30 "the popup to close" popup_closed
}
# Whether a picture shows the ring's model in the info popup's window: it
# turns, and edge on it is a thin line a moment twice a turn.
ring_shown() { awk -v v="$(spread_of "$1" "$(box 160x200+395+135)")" 'BEGIN { exit !(v > 0.1) }'; }

case $run in
  opengl640) size=640; START_RENDERER=-opengl START_WIDTH=640 start_game items ;;
  opengl1024) size=1024; START_RENDERER=-opengl START_WIDTH=1024 start_game items -1024 ;;
  glide640) size=640; START_RENDERER=-glide start_game items
    grep -q '^Glide version: ' "$tmp/items.out" && ! grep -q 'not available' "$tmp/items.out" ||
      fail "Glide did not start: $(cat "$tmp/items.out")"
    xwininfo -id "$wid" | grep -q 'Width: 640$' || fail "the Glide screen is not 640 wide: $(xwininfo -id "$wid")" ;;
  *) fail "no run $run" ;;
esac
console "full_party 1"
wait_console "[Ff]ull_party is TRUE"
# Start on the title, at one place at every size.
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game
console 'give_item "Short Sword"'
console 'give_item "Health Tonic" 3'
console 'give_item "Ring of Jade"'
wait_console "^Gave 1 Ring of Jade"
items 1
swords=$(count_of "Short Sword")
tonics=$(count_of "Health Tonic")
key_screen i inventory
shot inventory
m=$(mean_of "$tmp/inventory.png" "$(box 60x20+130+20)")
awk -v m="$m" 'BEGIN { exit !(m > 0.15) }' || fail "no inventory title ($m)"
# Ruvizo's own red model stands in the column between the windows.
r=$(redness_of "$tmp/inventory.png" "$(box 118x250+130+150)")
awk -v r="$r" 'BEGIN { exit !(r > 0.05) }' || fail "no model of Ruvizo in his column ($r)"

# ---- the sword into the weapon window ---------------------------------------------------
drag $(s 380) "$(row_y "$(row_of "Short Sword")")" $(s 330) $(s 120) $(s 283) $(s 150)
shot equipped
console "member_state"
wait_console "^State 0: Ruvizo"
grep "^State 0: Ruvizo" "$tmp/items.console" | tail -1 | grep -q " 5:Short Sword" ||
  fail "the sword is not in Ruvizo's hand: $(grep '^State 0' "$tmp/items.console")"
hand=$(differ "$tmp/inventory.png" "$tmp/equipped.png" "$(box 100x120+200+130)")
[ "$hand" -gt 100 ] || fail "the figure's hand did not change ($hand pixels)"
win=$(differ "$tmp/inventory.png" "$tmp/equipped.png" "$(box 56x130+256+92)")
[ "$win" -gt 100 ] || fail "the weapon window did not change ($win pixels)"
items 2
listing | grep -q "^Item Ember Sword x1" || fail "the ember sword did not go back to the bag"
[ "$(count_of "Short Sword")" = "$((swords - 1))" ] 2>/dev/null || [ $swords = 1 ] ||
  fail "the sword did not leave the bag: $(listing)"

# ---- destroy one tonic ----------------------------------------------------------------------
# The cursor leaves at once, as a hasty player's does: the menu is the
# tonic's, where the button went down, whatever the frame saw last.
ty=$(row_y "$(row_of "Health Tonic")")
xdotool mousemove --window "$wid" $(s 380) "$ty" sleep 0.3 click 3 mousemove --window "$wid" $(s 600) $(s 30)
shot menu
# Info, Use, Destroy, Cancel: the third item.
click_xy $(s 400) $((ty + 2 + 14 * 2 + 5))
shot destroy
yes_button
items 3
[ "$(count_of "Health Tonic")" = "$((tonics - 1))" ] || fail "no tonic destroyed: $(listing)"
left=$((tonics - 1))

# ---- the ring's info popup, then the ring worn and taken off again ------------------------
# The drags hold the press until the game has seen it before they move, as
# a player picks an item up.
ring=$(row_of "Ring of Jade")
# The game times a double click on its frame clock, which a frame that takes
# long on a busy machine moves on by that frame's whole length: the two
# presses go 30 ms apart, so that a frame seldom ends between them. One the
# game did not take as a double click is made again, as a player makes it
# again when nothing opens.
info_shown() { [ "$(console_count "^Item info shown: Ring of Jade")" -gt "$1" ]; }
infos=$(console_count "^Item info shown: Ring of Jade")
for try in 1 2 3; do
  xdotool mousemove --window "$wid" $(s 380) "$(row_y "$ring")" sleep 0.3 click --repeat 2 --delay 30 1
  poll_for 20 info_shown "$infos" && break
  [ $try = 3 ] && fail "no info popup for the ring after three double clicks: $(tail -3 "$tmp/$name.console")"
  echo "note: the ring's double click opened nothing; again"
done
shot_until info "the ring's model in the info popup" ring_shown
m=$(mean_of "$tmp/info.png" "$(box 300x60+70+100)")
awk -v m="$m" 'BEGIN { exit !(m > 0.08) }' || fail "no item info popup ($m)"
expect_line "^Item info closed" xdotool key --window "$wid" Escape
drag $(s 380) "$(row_y "$ring")" $(s 60) $(s 300) $(s 41) $(s 387)
console "member_state"
wait_console "^State 0: Ruvizo" 2
grep "^State 0: Ruvizo" "$tmp/items.console" | tail -1 | grep -q " 1:Ring of Jade" || fail "the ring is not worn"
drag $(s 41) $(s 387) $(s 200) $(s 300) $(s 450) $(s 250)
console "member_state"
wait_console "^State 0: Ruvizo" 3
grep "^State 0: Ruvizo" "$tmp/items.console" | tail -1 | grep -q "Ring of Jade" && fail "the ring was not taken off"
# Worn once more for the save; a drag that a busy machine cut short is
# made again, as a player would.
states=3
for try in 1 2 3; do
  items $((3 + try))
  drag $(s 380) "$(row_y "$(row_of "Ring of Jade")")" $(s 60) $(s 300) $(s 41) $(s 387)
  console "member_state"
  states=$((states + 1))
  wait_console "^State 0: Ruvizo" $states
  grep "^State 0: Ruvizo" "$tmp/items.console" | tail -1 | grep -q " 1:Ring of Jade" && break
  [ $try = 3 ] && fail "the ring could not be worn again"
done
shot worn
if [ "$run" != opengl640 ]; then
  kill $pid; wait $pid 2>/dev/null; pid=""
  echo "PASS ($run)"
  exit 0
fi
key_screen i hud

# ---- F3 saves, F4 loads: everything as saved ---------------------------------------------
key_screen F3 "save and load"
xdotool mousemove --window "$wid" 100 110 sleep 0.3 click 1 sleep 0.4 mousemove --window "$wid" 434 243 sleep 0.3 click 1
poll_for 60 test -s "$root/savegame/orrimund0.sav" ||
  fail "F3 and Save wrote no orrimund0.sav"
sync_game
console 'give_item "Health Tonic" 5'
wait_console "^Gave 5 Health Tonic"
key_screen i inventory
drag 283 150 450 250 450 250
key_screen i hud
key_screen F4 "save and load"
xdotool mousemove --window "$wid" 100 110 sleep 0.3 click --repeat 2 --delay 120 1
wait_console "ENDING LOAD OF rand-forest01" 2
sync_game
console "member_state"
wait_console "^State 0: Ruvizo" $((states + 1))
grep "^State 0: Ruvizo" "$tmp/items.console" | tail -1 | grep -q " 1:Ring of Jade.* 5:Short Sword" ||
  fail "the loaded game lost Ruvizo's equipment: $(grep '^State 0' "$tmp/items.console" | tail -1)"
items $((4 + try))
[ "$(count_of "Health Tonic")" = "$left" ] || fail "the loaded bag is not the saved one: $(listing)"
listing | grep -q "Ember Sword x1" || fail "the loaded bag lost the ember sword: $(listing)"

# ---- a tonic used on the wounded hero heals him -------------------------------------------
ask "ai_study Ruvizo" "^Study object is Ruvizo" >/dev/null
console "health 0.2"
sleep 0.3
set -- $(ask party_positions "^Member 0: ")
hx=$5; hy=$6; hz=$7; hp=$9
key_screen i inventory
ty=$(row_y "$(row_of "Health Tonic")")
xdotool mousemove --window "$wid" 380 "$ty" sleep 0.3 click 3
sync_game
# Info, Use, Destroy, Cancel: the second item; the heal wants a character.
click_xy 400 $((ty + 2 + 14 + 5))
sync_game
set -- $(screen_of "$hx" "$(awk -v y="$hy" 'BEGIN { print y + 1.0 }')" "$hz")
xdotool mousemove --window "$wid" "$1" "$2" sleep 0.3 click 1
shot healed
set -- $(ask party_positions "^Member 0: ")
awk -v a="$9" -v b="$hp" 'BEGIN { exit !(a > b) }' || fail "the tonic did not heal Ruvizo: $hp then $9 hit points"
items $((5 + try))
[ "$(count_of "Health Tonic")" = "$((left - 1))" ] || fail "the used tonic is still in the bag: $(listing)"
kill $pid; wait $pid 2>/dev/null; pid=""
