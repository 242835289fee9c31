#!/usr/bin/env bash
# People speak under the names a player knows them by: in Vozido a click on
# Rivadara, who waits there as "Rivadara#npc" in the level's tables, opens
# her conversation, and her greeting in the text box reads "Rivadara:", not
# the tables' "Rivadara#npc:".
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game run
open_level_at 0 Vozido
sync_game
talk_to "Rivadara#npc" 1
ask text_box "^Box bitmap " >/dev/null
said=$(grep '^Said ' "$tmp/$name.console")
echo "$said" | grep -q '^Said Rivadara: "You came by the west road?' || fail "her greeting is not Rivadara's: $said"
echo "$said" | grep -q '#' && fail "a tag shows in a spoken line: $said"
# The greeting's words are read from the console above; the picture, for a
# person to look at, is taken as it is: the selection ring pulses under her.
shot_now greeting
kill $pid; wait $pid 2>/dev/null; pid=""
echo "PASS"
