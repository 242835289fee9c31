#!/usr/bin/env bash
# A hero who has fallen goes with the party and the world map raises him, as
# a player finds it: in a new game with the whole party Rivud falls in the
# start forest (the console takes his hit points, as a blow would); the
# leader walks round the pen and out by the forest's way west. On the map
# Rivud is a member still, standing with his full hit points and holding
# what he held; saved there by F3 and loaded in a fresh game, he is still
# standing.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/first_ten_lib.bash" || exit 1

export ORRIMUND_FRAME_STEP_MS=250
root="$tmp/demo"
write_demo "$root"
mkdir -p "$root/savegame"
save_file="$root/savegame/orrimund0.sav"
# Rivud's line of the newest party listing.
rivud() {
  ask party_positions "^Level [^,]*, [0-9]* members" >/dev/null
  awk '/^Member / { block = block $0 "\n" } /^Level .*, [0-9]+ members/ { last = block; block = "" }
    END { printf "%s", last }' "$tmp/$name.console" | grep '^Member [0-9]*: Rivud at '
}
rivud_fallen() { rivud | grep -q ' hp 0\b'; }
members() { ask party_positions "^Level [^,]*, [0-9]* members" | sed 's/.*, \([0-9]*\) members/\1/'; }

start_plain first
console "full_party 1"
wait_console "[Ff]ull_party is TRUE"
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game
for _ in 1 2 3 4 5 6; do
  poll_for 10 popup_open || break
  popup_button OK
done
[ "$(members)" = 4 ] || fail "the new game's party is not of four: $(members)"
held=$(rivud | sed -n 's/.* holding //p')
[ -n "$held" ] || fail "Rivud holds nothing at the start: $(rivud)"
full=$(rivud | awk '{ print $9 }')
ask 'ai_study "Rivud"' "^Study object is " >/dev/null
ask "health 0" "^Health: " >/dev/null
wait_for 120 "Rivud to fall" rivud_fallen
keep rivud-fallen

# Out of the forest as a player goes, Rivud lying where he fell.
walk_to_point -12 8 1.5 || fail "the leader did not come round the pen: at $(leader_at)"
walk_to_point -22 8 0.5 exit_popup || fail "no question at the forest's way west: at $(leader_at)"
loads_after worldmap1 popup_button Yes
sync_game
keep on-map
[ "$(members)" = 4 ] || fail "the party came onto the map as $(members): $(grep '^Member ' "$tmp/$name.console" | tail -4 | tr '\n' ';')"
line=$(rivud)
[ -n "$line" ] || fail "Rivud is not in the party on the map"
echo "$line" | awk -v f="$full" '{ exit !($9 == f) }' || fail "Rivud is not raised whole on the map (of $full): $line"
echo "$line" | grep -q " holding $held\$" || fail "Rivud held $held and holds: $line"
ask creatures "creatures$" >/dev/null
grep "^Hero Rivud at " "$tmp/$name.console" | tail -1 | grep -qv ' dead ' || fail "Rivud is listed dead on the map"

# Saved on the map and loaded in a fresh game: still standing.
f3_save "$save_file"
kill -TERM $pid; wait $pid; pid=""
start_plain second
to_screen "save and load" click_xy 450 278
loads_after worldmap1 first_save_then_button
sync_game
line=$(rivud)
echo "$line" | awk -v f="$full" '{ exit !($9 == f) }' || fail "Rivud came back from the save as: $line"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
