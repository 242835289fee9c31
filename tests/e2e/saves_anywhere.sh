#!/usr/bin/env bash
# Saves made where the level scripts take the party load back. Masad, picked
# as a new game, is saved from the console and loaded. On the forest road
# (an encounter level of the world map) a bag dropped with two swords and 50
# gold, a spell on a hot button and a camera turned to the left are saved:
# the save file, read here from the save's layout, holds them; the load
# brings the bag and the view back, and the road's kit is not handed out a
# second time (the inventory holds what it held). A save under a name that
# holds "|" is refused and writes nothing.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game run
saves="$root/savegame"

not_refused() {
  local why="could not be loaded\|Unable to read header\|^Save .* refused\|^Save .* not loaded"
  if grep -q "$why" "$tmp/$name.console"; then
    fail "$1: $(grep "$why" "$tmp/$name.console" | tail -2)"
  fi
}
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
f32() { od -An -tf4 -j "$2" -N4 "$1" | tr -d ' '; }
bytes() { od -An -tu1 -j "$2" -N"$3" "$1" | tr -s ' ' | sed 's/^ //'; }
forward() { ask camera_view "^Camera forward " | awk '{ print $3, $5 }'; }
inventory() { ask party_items "^Inventory [0-9]* items" | sed 's/^Inventory //'; }

# ---- masad -------------------------------------------------------------------------------------
pick_level masad
wait_console "ENDING LOAD OF masad"
console "savegame m1"
wait_console 'Saved "m1.sav".'
console "loadgame m1"
wait_console "ENDING LOAD OF masad" 2
not_refused "the masad save did not load"

# ---- the forest road -----------------------------------------------------------------------------
pick_level rand-forest01
wait_console "ENDING LOAD OF rand-forest01"
settle
held=$(inventory)
bags0=$(ask bags "^[0-9]* bags$" | awk '{ print $1 }')
ask 'drop_bag "Short Sword" 2 50' "^Dropped bag " >/dev/null
ask bags "^[0-9]* bags$" >/dev/null
# The bag just dropped: the listed bag that holds two.
dropped=$(grep "^Bag at .* holds 2$" "$tmp/$name.console" | tail -1 | sed 's/ holds 2$//')
[ -n "$dropped" ] || fail "no dropped bag listed: $(grep '^Bag at' "$tmp/$name.console" | tail -3)"

ask "hot_button 3 5" "^Hot button 3 holds" >/dev/null
# The camera turned left, held until it has swung well round.
before=$(forward)
xdotool keydown --window "$wid" Left
for _ in $(seq 1 40); do
  sleep 0.1
  now=$(forward)
  awk -v a="$before" -v b="$now" 'BEGIN { split(a, p); split(b, q); exit !((p[1] - q[1]) ^ 2 + (p[2] - q[2]) ^ 2 > 0.5) }' && break
done
xdotool keyup --window "$wid" Left
# Until the view stands still.
turned=$(forward)
for _ in $(seq 1 30); do
  sleep 0.2
  now=$(forward)
  [ "$now" = "$turned" ] && break
  turned=$now
done
awk -v a="$before" -v b="$turned" 'BEGIN { split(a, p); split(b, q); exit !((p[1] - q[1]) ^ 2 + (p[2] - q[2]) ^ 2 > 0.2) }' ||
  fail "the camera did not turn: $before, then $turned"
console "savegame g1"
wait_console 'Saved "g1.sav".'

# ---- the save read from its layout: the last sections, from the file's end ---------------------
save="$saves/g1.sav"
size=$(stat -c %s "$save")
hot=$((size - 180))
cont=$((hot - 6660 - 26431 - 2052 - 25 - 6324))
cmra=$((cont - 40))
# Hot button 3 of the first hero: character 0, slot 2: in use, a spell, spell 5.
[ "$(bytes "$save" $((hot + 12)) 6)" = "1 0 5 0 0 0" ] || fail "hot button 3 is not in the save: $(bytes "$save" "$hot" 36)"
[ "$(od -An -c -j "$cont" -N4 "$save" | tr -d ' ')" = "CONT" ] || fail "no bag part where the layout puts it"
[ "$(u32 "$save" $((cont + 4)))" = 1 ] || fail "the save holds $(u32 "$save" $((cont + 4))) bags, not the one dropped"
[ "$(u32 "$save" $((cont + 20)))" = 2 ] || fail "the bag holds $(u32 "$save" $((cont + 20))) items, not gold and swords"
[ "$(u32 "$save" $((cont + 29)))" = 50 ] || fail "the bag's gold is $(u32 "$save" $((cont + 29))), not 50"
[ "$(u32 "$save" $((cont + 37)))" = 2 ] || fail "the bag's swords are $(u32 "$save" $((cont + 37))), not 2"
[ "$(od -An -c -j "$cmra" -N4 "$save" | tr -d ' ')" = "CMRA" ] || fail "no camera part where the layout puts it"
heading=$(f32 "$save" $((cmra + 12)))
awk -v h="$heading" 'BEGIN { exit !(h == h + 0 && h != 0) }' || fail "the camera's heading in the save is $heading"

# ---- loaded again ------------------------------------------------------------------------------------
console "loadgame g1"
wait_console "ENDING LOAD OF rand-forest01" 2
not_refused "the road's save did not load"
sync_game
lines=$(grep -c "^Bag at" "$tmp/$name.console")
[ "$(ask bags "^[0-9]* bags$" | awk '{ print $1 }')" = $((bags0 + 1)) ] ||
  fail "the level's $bags0 bags and the dropped one are not all there: $(grep '^Bag at' "$tmp/$name.console" | tail -3)"
grep "^Bag at" "$tmp/$name.console" | tail -n +$((lines + 1)) | grep -qF "$dropped holds 2" ||
  fail "the dropped bag is not back at its place whole: $(grep '^Bag at' "$tmp/$name.console" | tail -3)"
[ "$(inventory)" = "$held" ] || fail "the inventory was $held and is $(inventory) after the load"
back=$(forward)
awk -v a="$turned" -v b="$back" 'BEGIN { split(a, p); split(b, q); exit !((p[1] - q[1]) ^ 2 + (p[2] - q[2]) ^ 2 < 0.01) }' ||
  fail "the view came back as $back, not as saved ($turned)"
# The hot button, kept: saved again, it is still there.
console "savegame g2"
wait_console 'Saved "g2.sav".'
[ "$(bytes "$saves/g2.sav" $((hot + 12)) 6)" = "1 0 5 0 0 0" ] || fail "hot button 3 did not come back with the load"

# ---- a name the console would have cut ---------------------------------------------------------------
console "savegame x|y"
wait_console "Filename contains invalid characters."
[ ! -e "$saves/x.sav" ] || fail "x.sav was written for the name x|y"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
