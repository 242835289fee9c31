#!/usr/bin/env bash
# Names in the editor on the outdoor demo level, typed as a designer types
# them: patrol_east's name erased with Backspace and left with Enter is
# refused with a message and the point keeps its name (the input shows it
# again); a double quote typed into it is refused with a message; the
# Watchman's name takes no typing in level scripts (the input shows his
# name again and says why). The save then writes patrol_east, the
# Watchman and his entries whole, Ctrl+L reads the table back, and the
# Watchman walks on to patrol_east and waits there; so he does in a fresh
# game that loads the level from the saved table.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/editor_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
writable_copy "$root/data/scripts"
table="$root/data/scripts/demo_outdoor_demoscript.tbl"
start_game run
open_demo_outdoor
key_in F11
wait_console "^Editor opened"
key_in space
wait_console "^Editor pause on"

# "Next >" (in the main bar at (435, 22)) until the newest selection line
# matches $1: the ring of the mode's objects, at most $2 steps.
select_by_next() {
  local i before
  for ((i = 0; i < $2; i++)); do
    grep -E "^Editor selected " "$tmp/$name.console" | tail -1 | grep -q -- "$1" && return 0
    before=$(console_count "^Editor selected ")
    click_xy 462 $((bar + 30))
    wait_console "^Editor selected " $((before + 1))
  done
  grep -E "^Editor selected " "$tmp/$name.console" | tail -1 | grep -q -- "$1" ||
    fail "\"Next >\" never selected $1: $(grep '^Editor selected ' "$tmp/$name.console" | tail -3)"
}

# ---- patrol_east erased and left with Enter: refused, the name kept -------------------------
choose_mode 1 Navpoint
select_by_next "^Editor selected navpoint patrol_east$" 20
click_xy 50 $((bar + 11))
key_in End
# The game takes one key a turn and holds a few more: the keys go in runs.
for _ in 1 2 3; do
  for _ in 1 2 3 4; do xdotool key --window "$wid" BackSpace; done
  sync_game
done
wait_console '^Editor name refused: Unable to assign name to navpoint -- a navpoint needs a name; it keeps "patrol_east"\.$'
shot erased
xdotool type --window "$wid" '"'
wait_console '^Editor name refused: A name or message cannot hold a double quote: the tables have no way to write one\.$'
shot quote_typed
key_in Return
shot left_with_enter
# The point under its old name is still the one selected: "Next >" and
# "< Prev" bring the ring back to it by that name.
click_xy 462 $((bar + 30))
click_xy 402 $((bar + 30))
wait_console "^Editor selected navpoint patrol_east$" 2

# ---- the Watchman's name takes no typing in level scripts ----------------------------------
choose_mode 0 Creature
# A click on the empty sky lets the point go; "Next >" then walks the creatures.
click_xy 320 30
select_by_next "^Editor selected Watchman, 6 script entries$" 10
click_xy 50 $((bar + 11))
key_in End
xdotool type --window "$wid" --delay 120 XY
sync_game
wait_console '^Editor name refused: Unable to rename creature -- only cutscene scripts change names; it keeps "Watchman"\.$'
shot creature_typed
key_in Return
ask script_characters "^Script character Watchman at " >/dev/null

# ---- the save writes the point, the Watchman and his entries; Ctrl+L reads them back ---------
save_scripts demo_outdoor_demoscript.tbl
tr -d '\r' <"$table" >"$tmp/saved.tbl"
grep -q '^\$Name:[[:space:]]*"patrol_east"$' "$tmp/saved.tbl" || fail "the saved table lost patrol_east: $(grep '^\$Name:' "$tmp/saved.tbl")"
grep -q '^\$Name:[[:space:]]*"Watchman"$' "$tmp/saved.tbl" || fail "the saved table lost the Watchman"
[ "$(grep -c '^+Action:[[:space:]]*"\(walk to\|wait at\)"[[:space:]]*"patrol_east"' "$tmp/saved.tbl")" = 2 ] ||
  fail "the Watchman's entries do not name patrol_east: $(grep '^+Action:' "$tmp/saved.tbl")"
! grep -q '""' "$tmp/saved.tbl" || fail "the saved table names nothing somewhere: $(grep -n '""' "$tmp/saved.tbl")"
load_scripts
! console_has "^Editor load refused: " || fail "the editor's own table was refused: $(grep '^Editor load refused' "$tmp/$name.console")"
# The load lets the world run: the Watchman walks to patrol_east (entry 1)
# and waits there (entry 2).
at_east() {
  ask script_characters "^Script character Watchman at " | awk '{ exit !($9 == 2 && $5 > 4 && $5 < 6) }'
}
poll_for 90 at_east || fail "the Watchman never waits at patrol_east: $(grep '^Script character Watchman' "$tmp/$name.console" | tail -3)"
! console_has "^Unable to start script entry" || fail "a script entry could not start: $(grep '^Unable to start' "$tmp/$name.console")"
shot watchman_waits
kill -TERM $pid; wait $pid; pid=""

# ---- a fresh game reads the saved table at the level's load: the Watchman is made -------------
start_game fresh
open_demo_outdoor
ask script_characters "^Script character Watchman at " >/dev/null
! console_has "not made" || fail "the saved table left a creature unmade: $(grep 'not made' "$tmp/$name.console")"
poll_for 90 at_east || fail "the Watchman never waits at patrol_east in a fresh game"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
