#!/usr/bin/env bash
# The quest journal at 640x480 over a new game: with no quest active Q shows
# two empty lists; after a main and a side quest become active (through the
# developer console) Q lists the main one on the left and the side one on
# the right; a click selects it; Escape returns to the game, and so does
# the close button at the top right. Every arrow and the close button show
# at rest, before the mouse is over them.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
bright() { convert "$1" -crop "$2" -format '%[fx:maxima.r]' info:; }

start_game quests
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game
key_screen q journal
shot empty
b=$(bright "$tmp/empty.png" "250x60+30+100")
awk -v b="$b" 'BEGIN { exit !(b < 0.2) }' || fail "an empty journal lists something ($b)"
# The arrows of both lists and of the text, the two at the top and the
# close button, drawn at rest (the mouse stands away from all of them).
for at in 21+23 379+23 291+98 291+224 615+98 615+224 616+310 616+437 599+18; do
  b=$(bright "$tmp/empty.png" "18x18+$at")
  awk -v b="$b" 'BEGIN { exit !(b > 0.25) }' || fail "nothing drawn at rest at $at ($b)"
done
key_screen Escape hud
console 'quest_journal "The Lost Rings" 1'
console 'quest_journal "Grate of the Sewers" 1'
wait_console "Quest Grate of the Sewers is active"
key_screen q journal
shot listed
b=$(bright "$tmp/listed.png" "250x14+30+100")
awk -v b="$b" 'BEGIN { exit !(b > 0.5) }' || fail "the main quest is not listed ($b)"
b=$(bright "$tmp/listed.png" "250x14+354+100")
awk -v b="$b" 'BEGIN { exit !(b > 0.5) }' || fail "the side quest is not listed ($b)"
click_xy 80 106
sleep 0.4
shot selected
to_screen hud click_xy 610 29
shot back
b=$(bright "$tmp/back.png" "250x14+30+100")
cmp -s "$tmp/back.png" "$tmp/listed.png" && fail "the close button did not close the journal"
kill $pid; wait $pid 2>/dev/null; pid=""
