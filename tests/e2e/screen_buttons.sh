#!/usr/bin/env bash
# Every screen's buttons can be seen before the pointer finds them, at
# 640x480: with the pointer far away, the options screen shows its Accept
# tick and its Cancel cross, the inventory, status and map screens their
# close buttons, and the container panel its Take tick and its Close cross,
# each in the shape of the button's lit picture, only dimmer.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
art="$root/data/interface/pc"
# Where the pointer rests while the idle buttons are looked at.
away() { xdotool mousemove --window "$wid" 4 300; sync_game; }

# How closely the window's 22x22 box at ($2, $3) in picture $1 follows the
# shape of the lit picture $4 (normalised cross-correlation, 1 the same
# shape whatever the brightness).
likeness() {
  convert "$1" -crop "22x22+$2+$3" +repage -colorspace Gray "$tmp/box.png"
  convert "$4" -colorspace Gray "$tmp/lit.png"
  compare -metric NCC "$tmp/box.png" "$tmp/lit.png" null: 2>&1 | awk '{ print $1 + 0 }'
}
# Waits until button $1 (its lit picture $4, at $2, $3) shows idle in the
# window: the shot is taken again until it does, for up to 10 s.
idle_button() {
  local n
  for _ in $(seq 1 20); do
    shot idle
    n=$(likeness "$tmp/idle.png" "$2" "$3" "$art/$4")
    awk -v n="$n" 'BEGIN { exit !(n > 0.6) }' && return 0
    sleep 0.5
  done
  cp "$tmp/idle.png" "$tmp/idle-$1.png"
  fail "$1 does not show without the pointer on it (likeness $n)"
}
# The lit picture does show under the pointer: the comparison finds it there.
lit_button() {
  xdotool mousemove --window "$wid" $(($2 + 11)) $(($3 + 11))
  sync_game
  local n
  for _ in $(seq 1 20); do
    sleep 0.3
    shot lit
    n=$(likeness "$tmp/lit.png" "$2" "$3" "$art/$4")
    awk -v n="$n" 'BEGIN { exit !(n > 0.8) }' && { away; return 0; }
  done
  fail "$1 is not lit under the pointer (likeness $n)"
}

start_game buttons
# ---- the options screen, from the title ---------------------------------------------------
away
xdotool key --window "$wid" F2
idle_button "the options' Accept" 551 18 Icon-CheckHilite640.tga
idle_button "the options' Cancel" 599 18 Icon-GrnClseHilite640.tga
lit_button "the options' Accept" 551 18 Icon-CheckHilite640.tga
xdotool key --window "$wid" Escape
sync_game

# ---- the screens of play ------------------------------------------------------------------
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game
away
xdotool key --window "$wid" i
idle_button "the inventory's Close" 599 19 Icon-CloseHilite640.tga
lit_button "the inventory's Close" 599 19 Icon-CloseHilite640.tga
xdotool key --window "$wid" Escape
sync_game
xdotool key --window "$wid" r
idle_button "the status screen's Close" 599 19 Icon-CloseHilite640.tga
xdotool key --window "$wid" Escape
sync_game
xdotool key --window "$wid" m
idle_button "the map's Close" 277 21 Icon-GrnClseHilite640.tga
xdotool key --window "$wid" Escape
sync_game
console 'drop_bag "Health Tonic" 2'
wait_console "Dropped bag"
bag=$(grep -o "Dropped bag [0-9]*" "$tmp/$name.console" | tail -1 | awk '{print $3}')
console "open_bag $bag"
idle_button "the container's Take" 427 302 Icon-CheckHilite640.tga
idle_button "the container's Close" 427 142 Icon-GrnClseHilite640.tga
lit_button "the container's Close" 427 142 Icon-GrnClseHilite640.tga
kill $pid; wait $pid 2>/dev/null; pid=""
