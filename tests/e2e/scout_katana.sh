#!/usr/bin/env bash
# Masad's Kasdrian scout, the one of the lessons in the far corner, drops
# his Worn Katana when he falls, as a player meets it: the hero walks up,
# the party attacks him, a bag lies where he fell, and what the hero takes
# from it is the katana (still unidentified, by its worn name).
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
scout='Kasdrian Scout#$npc002'

start_game scout
pick_level masad
wait_console "ENDING LOAD OF masad"
sync_game
# A hero well above the scout, so the fight is short and his own.
console "add_xp 60000"
sync_game
console "walk_to -17 -17"
leader_reaches -17 -17 2.5 120 || fail "the leader never came near the scout: $(leader_at)"
console "party_attack \"$scout\""
wait_console "^Party of [0-9]* attacks Kasdrian Scout#\\\$npc002 at "
scout_down() {
  ask creatures "creatures\$" >/dev/null
  grep "^Creature $scout at " "$tmp/$name.console" | tail -1 | grep -q " dead "
}
poll_for 120 scout_down || fail "the scout did not fall: $(grep "^Creature $scout at " "$tmp/$name.console" | tail -1)"
sync_game
ask bags "^[0-9]* bags\$" >/dev/null
bag=$(grep "^Bag at " "$tmp/$name.console" | tail -1)
[ -n "$bag" ] || fail "no bag where the scout fell"
set -- ${bag#Bag at }
console "walk_to $1 $3"
leader_reaches "$1" "$3" 2.5 60 || fail "the leader never came to the bag at $1 $3: $(leader_at)"
console "take_bag"
ask party_items "^Inventory [0-9]* items" >/dev/null
grep -q "^Item Worn Katana" "$tmp/$name.console" ||
  fail "the scout's bag held no Worn Katana: $(grep '^Item \|^Took \|^No bag' "$tmp/$name.console" | tr '\n' ';')"
kill -TERM $pid; wait $pid; pid=""
echo "scout katana: ok"
