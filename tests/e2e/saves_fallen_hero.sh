#!/usr/bin/env bash
# A player's save with a fallen hero, as he makes it and loads it: in a new
# game with the whole party Ruvizo falls; F3, the new save picked and its
# description typed straight away (no click into the box first) and Save
# write orrimund0.sav carrying the text as typed. A fresh game loads it from
# the title's Continue list: four members, Ruvizo among them lying fallen
# where he fell, holding what he held, at the level he had. A copy of the save as an older
# build with smaller talk tables wrote it (its conversation section 600
# bytes shorter) stays in the load list, marked; Load on it and `loadgame`
# name the section that differs, and the file is never removed.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
save_file="$root/savegame/orrimund0.sav"
positions() {
  ask party_positions "^Level [^,]*, [0-9]* members" >/dev/null
  awk '/^Member / { block = block $0 "\n" } /^Level .*, [0-9]+ members/ { last = block; block = "" }
    END { printf "%s", last }' "$tmp/$name.console" >"$tmp/$1.members"
}
# Ruvizo's level, by a fresh listing of the party's points.
ruvizo_level() {
  ask party_points "^[0-9]* members$" >/dev/null
  grep -E '^Member [0-9]+ Ruvizo level [0-9]+ has ' "$tmp/$name.console" | tail -1 | sed 's/.* level \([0-9]*\) has .*/\1/'
}
ruvizo_fallen() {
  positions fallen
  grep -q '^Member [0-9]*: Ruvizo at .* hp 0\b' "$tmp/fallen.members" &&
    ! grep -q '^Member [0-9]*: Ruvizo .*(controlled)' "$tmp/fallen.members"
}

# ---- a new game; Ruvizo falls ------------------------------------------------------------
start_game first
console "full_party 1"
wait_console "[Ff]ull_party is TRUE"
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game
positions start
grep -q '^Member [0-9]*: Ruvizo .* holding ' "$tmp/start.members" ||
  fail "Ruvizo holds nothing at the start: $(cat "$tmp/start.members")"
held=$(sed -n 's/^Member [0-9]*: Ruvizo .* holding //p' "$tmp/start.members")
# Stage 6 of the story raises every hero to level 11, a level a hero made
# afresh does not have.
printf 'gamestage 6\r\ngamestage\r\n' >"$tmp/story.vcs"
console "script \"$tmp/story.vcs\""
wait_console "^Game stage is 6"
ruvizo_level | grep -qx 11 || fail "stage 6 left Ruvizo at level $(ruvizo_level)"
ask 'ai_study "Ruvizo"' "^Study object is " >/dev/null
ask "health 0" "^Health: " >/dev/null
wait_for 120 "Ruvizo to fall and another hero to take control" ruvizo_fallen
fell_at=$(sed -n 's/^Member [0-9]*: Ruvizo at \([-0-9.]*\) [-0-9.]* \([-0-9.]*\) .*/\1 \2/p' "$tmp/fallen.members")

# ---- F3: the new save, its description typed at once, Save --------------------------------
key_screen F3 "save and load"
xdotool mousemove --window "$wid" 100 110 sleep 0.3 click 1 sleep 0.4
sync_game
xdotool type --window "$wid" --delay 60 "Ruvizo fell"
xdotool key --window "$wid" Return
sync_game
shot described
click_xy 434 243
poll_for 60 test -s "$save_file" || fail "Save wrote no orrimund0.sav: $(ls "$root/savegame" 2>&1)"
description=$(dd if="$save_file" bs=1 skip=176 count=256 2>/dev/null | tr -d '\000')
[ "$description" = "Ruvizo fell" ] || fail "the save's description is '$description', typed 'Ruvizo fell'"
kill $pid; wait $pid 2>/dev/null; pid=""

# ---- a fresh game loads it from the title ----------------------------------------------------
start_game second
click_xy 450 278
xdotool mousemove --window "$wid" 100 110 sleep 0.3 click 1 sleep 0.4 mousemove --window "$wid" 434 243 sleep 0.3 click 1
wait_console "ENDING LOAD OF rand-forest01"
sync_game
positions loaded
[ "$(grep -c '^Member ' "$tmp/loaded.members")" = 4 ] ||
  fail "the party of four came back as: $(cat "$tmp/loaded.members")"
line=$(grep '^Member [0-9]*: Ruvizo at ' "$tmp/loaded.members")
[ -n "$line" ] || fail "Ruvizo is not in the loaded party: $(cat "$tmp/loaded.members")"
echo "$line" | grep -q ' hp 0\b' || fail "Ruvizo came back standing: $line"
echo "$line" | grep -q " holding $held\$" || fail "Ruvizo held $held at the save: $line"
level=$(ruvizo_level)
[ "$level" = 11 ] || fail "Ruvizo fell at level 11 and came back at level $level"
at=$(echo "$line" | sed -n 's/^Member [0-9]*: Ruvizo at \([-0-9.]*\) [-0-9.]* \([-0-9.]*\) .*/\1 \2/p')
awk -v a="$at" -v b="$fell_at" 'BEGIN { split(a, p); split(b, q); exit !((p[1] - q[1]) ^ 2 + (p[2] - q[2]) ^ 2 < 0.01) }' ||
  fail "Ruvizo fell at $fell_at and lies at $at after the load"

# ---- an older build's save: listed, marked, never removed ------------------------------------
# The header's third size word (at 440) is the conversation section's.
size=$(od -An -tu4 -j 440 -N 4 "$save_file" | tr -d ' ')
older=$((size > 600 ? size - 600 : size / 2))
cut=$(($(stat -c %s "$save_file") - (size - older)))
head -c "$cut" "$save_file" >"$root/savegame/older.sav"
printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((older & 255)) $((older >> 8 & 255)) $((older >> 16 & 255)) $((older >> 24)))" |
  dd of="$root/savegame/older.sav" bs=1 seek=440 conv=notrunc 2>/dev/null
cp "$root/savegame/older.sav" "$tmp/older.copy"
console "loadgame older"
wait_console "Save older.sav not loaded: it was saved by a game with other tables: its conversation section is $older bytes, this game expects $size"
key_screen F4 "save and load"
sync_game
shot listed
# Both saves are listed: text in the list's first two rows, none in its third.
for row in 105:1 119:1 133:0; do
  m=$(convert "$tmp/listed.png" -crop "150x11+28+${row%:*}" -threshold 40% -format '%[fx:mean]' info:)
  awk -v m="$m" -v lit="${row#*:}" 'BEGIN { exit !(lit ? m > 0.1 : m < 0.02) }' ||
    fail "the list's row at ${row%:*} is not as two saves make it ($m)"
done
# Load on the older save says why it cannot, in a popup, and loads nothing;
# the rows' order is the folder's, so the other row is tried when the first
# was this build's save.
loads=$(console_count "ENDING LOAD OF rand-forest01")
said=""
for y in 110 124; do
  xdotool mousemove --window "$wid" 100 $y sleep 0.3 click 1 sleep 0.4 mousemove --window "$wid" 434 243 sleep 0.3 click 1
  sync_game
  said=$(ask popup_state "^Popup \(closed\|[^:]*: \)")
  [[ $said == "Popup Cannot load: "* ]] && break
  [ $y = 110 ] || fail "Load on neither row gave the older save's refusal: $said"
  loads=$((loads + 1))
  wait_console "ENDING LOAD OF rand-forest01" $loads
  sync_game
  key_screen F4 "save and load"
done
[ "$said" = "Popup Cannot load: This save cannot be loaded: it was saved by a game with other tables: its conversation section is $older bytes, this game expects $size." ] ||
  fail "the popup does not say why: $said"
key_in Return
cmp -s "$root/savegame/older.sav" "$tmp/older.copy" || fail "the older save was changed or removed"
kill $pid; wait $pid 2>/dev/null; pid=""
echo "PASS"
