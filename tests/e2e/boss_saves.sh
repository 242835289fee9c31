#!/usr/bin/env bash
# Saves in Titus's hall and the Giant Salamanka's lab load in a fresh game
# as they were made. The party
# arrives from the level picker; a save before his intro, one after it (he
# has turned on the party: a boss, type 9), one in his last stage (a fifth
# of his hit points) and one after his death scene (a dead boss, type 10,
# gone from sight) are each loaded by a new game: the console's "bosses"
# shows him at the saved type, stage, hit points (within 1%) and place
# (within 0.5), and the fight goes on from there (he strikes the party
# again; beaten, he stays beaten). The Salamanka the same in its first
# stage, its second and beaten. A save with a monster layout's creatures,
# one wounded, and a hero's level gained but not spent loads with them: the
# layout's creatures where they stood, and the portrait's "+" (the hero's
# unspent points) still there. Cost: eleven game starts, two to four minutes.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
boss=Titus
level=IkaemosBottomInt2

# "Boss Titus is type 9, stage 3, hp 96.0 of 480, at x y z" as its words.
boss_now() { ask bosses "bosses\$" >/dev/null; grep "^Boss $boss is type " "$tmp/$name.console" | tail -1; }
field() { awk -v k="$1" '{ gsub(",", ""); for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }'; }
place() { awk '{ for (i = 1; i < NF; i++) if ($i == "at") print $(i + 1), $(i + 3) }'; }
# Saves as $1 with the AI held, so that what the save holds is what the run
# read; the game is ended and the boss's line kept in $tmp/$1.boss.
save_here() {
  console "pause_ai"
  wait_console "Ai_paused is TRUE"
  sync_game
  boss_now >"$tmp/$1.boss"
  save_and_quit "$1"
}
# A fresh game loads save $1 with the AI held from the start, and the boss
# is as saved: type, hit points within 1% and place within 0.5; the AI let
# go, a boss's module takes up his saved stage.
load_fresh() {
  start_game "load-$1"
  console "pause_ai"
  wait_console "Ai_paused is TRUE"
  console "loadgame $1"
  wait_console "ENDING LOAD OF $level ="
  grep -q "could not be loaded\|not loaded\|Unable to read header" "$tmp/$name.console" &&
    fail "save $1 was refused: $(grep 'not loaded\|could not' "$tmp/$name.console" | tail -2)"
  sync_game
  local saved now
  saved=$(cat "$tmp/$1.boss")
  now=$(boss_now)
  [ -n "$now" ] || fail "$1: no $boss after the load"
  [ "$(field type <<<"$now")" = "$(field type <<<"$saved")" ] || fail "$1: the type differs: saved '$saved', loaded '$now'"
  awk -v a="$(field hp <<<"$saved")" -v b="$(field hp <<<"$now")" -v m="$(field of <<<"$saved")" \
    'BEGIN { exit !((a - b) ^ 2 <= (0.01 * m) ^ 2) }' || fail "$1: hit points differ: saved '$saved', loaded '$now'"
  awk -v a="$(place <<<"$saved")" -v b="$(place <<<"$now")" \
    'BEGIN { split(a, p); split(b, q); exit !((p[1] - q[1]) ^ 2 + (p[2] - q[2]) ^ 2 <= 0.25) }' ||
    fail "$1: the place differs: saved '$saved', loaded '$now'"
  if [[ "$saved" == *hidden* ]] && [[ "$now" != *hidden* ]]; then fail "$1: he shows again: '$now'"; fi
  # The fight goes on: his module takes up the saved stage at its first turn.
  console "pause_ai"
  wait_console "Ai_paused is FALSE"
  [ "$(field type <<<"$saved")" != 9 ] || wait_console "^Boss $boss stage $(field stage <<<"$saved")\$"
}

# ---- before his intro, after it, in his last stage, beaten --------------------------------------
start_game titus
pick_level $level
wait_console "ENDING LOAD OF $level ="
console "immortal"
wait_console "Players_immortal is TRUE"
boss_now >"$tmp/before.boss"
console "savegame before"
wait_console "Saved \"before.sav\".\|Cannot save"
console_has 'Saved "before.sav".' || fail "no save before his intro: $(tail -3 "$tmp/$name.console")"
wait_console "^Cutscene Titus-Intro plays$" 1 1800
wait_console "^Cutscene Titus-Intro stopped$" 1 1800
save_here turned
[ "$(field type <"$tmp/turned.boss")" = 9 ] || fail "he is no boss after his intro: $(cat "$tmp/turned.boss")"

load_fresh turned
console "party_attack \"Titus\""
wait_console "^Party of [0-9]* attacks Titus "
wait_console "^Titus hits " 1 1800
console "ai_study Titus"
wait_console "^Study object is Titus$"
console "health 0.2"
wait_console "^Boss Titus stage 3$"
save_here last
[ "$(field stage <"$tmp/last.boss")" = 3 ] || fail "not his last stage: $(cat "$tmp/last.boss")"

load_fresh last
log_scan "$tmp/$name.console" "^Titus hits \| hits Titus for "
blows=$log_count
console "party_attack \"Titus\""
wait_console "^Titus hits \| hits Titus for " $((blows + 1)) 1800
console "give_item \"Ring of Stone\""
wait_console "^Gave 1 Ring of Stone$"
console "ai_study Titus"
wait_console "^Study object is Titus$"
console "health 0"
wait_console "^Cutscene Titus-Death plays$" 1 1800
wait_console "^Cutscene Titus-Death stopped$" 1 1800
save_here beaten
[ "$(field type <"$tmp/beaten.boss")" = 10 ] || fail "beaten, he is no dead boss: $(cat "$tmp/beaten.boss")"

load_fresh beaten
sync_game 20
now=$(boss_now)
[ "$(field type <<<"$now")" = 10 ] && [[ "$now" == *hidden* ]] || fail "beaten, he came back: '$now'"
console_has "^Cutscene Titus-Intro plays$" && fail "his intro played again after his death"
kill -TERM $pid; wait $pid; pid=""

load_fresh before
kill -TERM $pid; wait $pid; pid=""

# ---- the Giant Salamanka: in its first stage, in its second, beaten --------------------------------
boss="Giant Salamanka"
level=KhosaniLab
start_game sal
pick_level $level
wait_console "ENDING LOAD OF $level ="
sync_game
console "immortal"
wait_console "Players_immortal is TRUE"
expect_line "^Walk order for Ruvizo" console "walk_to -20 -20"
wait_console "^Cutscene GiantSalamanka-Intro plays$" 1 1800
wait_console "^Cutscene GiantSalamanka-Intro stopped$" 1 1200
save_here sal1
[ "$(field type <"$tmp/sal1.boss")" = 9 ] || fail "the Salamanka is no boss after its intro: $(cat "$tmp/sal1.boss")"

# Set to $1 of its hit points, its scene $2 plays to its end and the game
# is saved as $3.
wound_and_save() {
  ask "ai_study \"Giant Salamanka\"" "^Study object is Giant Salamanka" >/dev/null
  ask "health $1" "^Health: " >/dev/null
  wait_console "^Cutscene GiantSalamanka-$2 stopped\$" 1 1200
  [ "$2" != Trans1 ] || wait_console "^Boss Giant Salamanka stage 2$"
  save_here "$3"
}
load_fresh sal1
wound_and_save 0.6 Trans1 sal2
[ "$(field stage <"$tmp/sal2.boss")" = 2 ] || fail "the Salamanka is not in its second stage: $(cat "$tmp/sal2.boss")"

load_fresh sal2
wound_and_save 0 Death sal3
[ "$(field type <"$tmp/sal3.boss")" = 10 ] || fail "beaten, the Salamanka is no dead boss: $(cat "$tmp/sal3.boss")"

load_fresh sal3
sync_game 20
console_has "^Cutscene GiantSalamanka-Death plays$" && fail "its death played again after the load"
[ "$(field type <<<"$(boss_now)")" = 10 ] || fail "beaten, the Salamanka came back: $(boss_now)"
kill -TERM $pid; wait $pid; pid=""

# ---- a monster layout's creatures and a level gained -------------------------------------------
# The grubs as "name x z hp", one a line.
grubs() {
  local from
  from=$(wc -l <"$tmp/$name.console")
  ask creatures "creatures\$" >/dev/null
  tail -n +"$((from + 1))" "$tmp/$name.console" | awk '$1 == "Creature" && $2 ~ /^Grub#/ { print $2, $4, $6, $8 }' | sort
}
points() { ask party_points "members\$" >/dev/null; grep "^Member 0 " "$tmp/$name.console" | tail -1; }
start_game layout
enter_forest_with_layout
console "add_xp 5000"
sync_game
console "pause_ai"
wait_console "Ai_paused is TRUE"
g=$(grubs | head -1 | awk '{ print $1 }')
[ -n "$g" ] || fail "no grubs of the layout: $(grep '^Creature' "$tmp/$name.console" | tail -3)"
console "ai_study \"$g\""
wait_console "^Study object is $g\$"
ask "health 0.5" "^Health: " >/dev/null
grubs >"$tmp/grubs.saved"
points >"$tmp/points.saved"
grep -q " has [1-9][0-9]* stat points" "$tmp/points.saved" || fail "no points to spend after a level: $(cat "$tmp/points.saved")"
save_and_quit layout

start_game layout-load
console "pause_ai"
wait_console "Ai_paused is TRUE"
console "loadgame layout"
wait_console "ENDING LOAD OF rand-forest01"
console_has "no match in the level\|not loaded\|could not be loaded" &&
  fail "the layout's save lost creatures: $(grep 'no match\|not loaded' "$tmp/$name.console" | tail -3)"
grubs >"$tmp/grubs.loaded"
points >"$tmp/points.loaded"
[ "$(sed 's/^Member 0 //' "$tmp/points.loaded")" = "$(sed 's/^Member 0 //' "$tmp/points.saved")" ] ||
  fail "the points to spend differ: saved '$(cat "$tmp/points.saved")', loaded '$(cat "$tmp/points.loaded")'"
[ "$(wc -l <"$tmp/grubs.loaded")" = "$(wc -l <"$tmp/grubs.saved")" ] ||
  fail "the grubs differ: saved $(cat "$tmp/grubs.saved" | tr '\n' ';') loaded $(cat "$tmp/grubs.loaded" | tr '\n' ';')"
join "$tmp/grubs.saved" "$tmp/grubs.loaded" | awk '
  { if (($2 - $5) ^ 2 + ($3 - $6) ^ 2 > 0.25 || ($4 - $7) ^ 2 > 1) { print; bad = 1 } }
  END { exit bad }' || fail "a grub is not as saved: $(join "$tmp/grubs.saved" "$tmp/grubs.loaded" | tr '\n' ';')"
echo "PASS"
