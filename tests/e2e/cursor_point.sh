#!/usr/bin/env bash
# The walk cursor is drawn where it clicks: in the game menu at 640x480 the
# drawn pointer's tip stands on the point the mouse is at, and the row under
# the tip is the row that lights ("Load", not the "Save" row above it).
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game cursor
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game
xdotool key --window "$wid" Escape
# The pointer on the "Load" row, below the "Save" row's box.
px=305 py=262
xdotool mousemove --window "$wid" $px $py
sync_game
# The drawn cursor's top pixel (then its leftmost) within 40 pixels of the
# pointer: the walk cursor's yellow, whatever its pulse.
tip_of() {
  convert "$1" -crop "80x80+$((px - 40))+$((py - 40))" +repage txt:- |
    awk -F'[ ,:()]+' -v ox=$((px - 40)) -v oy=$((py - 40)) '
      NR > 1 { r = $3; g = $4; b = $5
               if (r >= 150 && g >= 130 && b <= 100 && r - b >= 80) {
                 if (!found || $2 < ty || ($2 == ty && $1 < tx)) { tx = $1; ty = $2; found = 1 } } }
      END { if (found) print tx + ox, ty + oy; else print "none" }'
}
# The lit menu text's pixels within box $2 of picture $1.
lit_in() {
  convert "$1" -crop "$2" +repage txt:- |
    awk -F'[ ,:()]+' 'NR > 1 && $3 >= 235 && $4 >= 235 && $5 >= 120 && $5 <= 190 { n++ } END { print n + 0 }'
}
tip=""
for _ in $(seq 1 30); do
  sleep 0.3
  shot menu
  tip=$(tip_of "$tmp/menu.png")
  [ "$tip" != none ] && [ "$(lit_in "$tmp/menu.png" 44x12+296+254)" -gt 0 ] && break
done
[ "$tip" != none ] || fail "no cursor drawn near the pointer"
set -- $tip
awk -v x="$1" -v y="$2" -v px=$px -v py=$py 'BEGIN { exit !((x - px) ^ 2 + (y - py) ^ 2 <= 2) }' ||
  fail "the cursor's tip is drawn at $1,$2, the mouse clicks at $px,$py"
new=$(lit_in "$tmp/menu.png" 44x11+296+229)
save=$(lit_in "$tmp/menu.png" 44x11+296+241)
load=$(lit_in "$tmp/menu.png" 44x12+296+254)
[ "$load" -gt 20 ] && [ "$save" -eq 0 ] && [ "$new" -eq 0 ] ||
  fail "the row under the tip is not the one lit: New $new, Save $save, Load $load lit pixels"
kill $pid; wait $pid 2>/dev/null; pid=""
