#!/usr/bin/env bash
# Play as a player starts it: Start on the title (a click) enters the new
# game's level with the party at its start points; the world runs for ten
# seconds; Tab hands control to the next hero. The developer level picker
# then loads demo_indoor, and going to demo_outdoor and back five times
# leaves the level's memory counters (objects, entities, bitmaps) where the
# first round trip left them.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
printf 'full_party 1\n' >"$root/party.vcs"
ORRIMUND_AUTOEXEC="$root/party.vcs" start_game play
log="$tmp/play.console"
sync_game
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01" 1
t0=$(ask game_time "^Game clock: " | tr -dc 0-9)
sleep 10  # the duration measured: the world's clock must keep up with it
t1=$(ask game_time "^Game clock: " | tr -dc 0-9)
[ $((t1 - t0)) -ge 9000 ] || fail "the world ran $((t1 - t0)) ms in ten seconds"
console "party_positions"
wait_console "^Level rand-forest01, 4 members" 1
grep -q "^Member 0: Ruvizo.*(controlled)" "$log" || fail "Ruvizo is not controlled: $(grep '^Member' "$log")"
xdotool key --window "$wid" Tab
# Control passes on the turn that takes the key.
tab_taken() {
  ask party_positions "^Member 3: " >/dev/null
  ! grep "^Member" "$log" | tail -4 | grep -q "^Member 0: Ruvizo.*(controlled)"
}
poll_for 30 tab_taken || fail "Tab did not change the controlled hero: $(grep '^Member' "$log" | tail -4)"
grep "^Member" "$log" | tail -4 | grep -q "(controlled)" || fail "nobody is controlled after Tab"
import -window "$wid" "$tmp/play.png"

# ---- the level picker, back and forth -------------------------------------------------
pick() {  # $1: the level; its row clicked in the picker's list at 640x480, then Load
  console "level_picker"
  sync_game
  xdotool mousemove --window "$wid" 230 $((78 + 18 * ($(picker_row "$1") - 1))) click 1
  sleep 0.5
  xdotool mousemove --window "$wid" 265 432 click 1
}
# The level's counters after a visit: three marks a turn or more apart, of
# which the lowest heap counts (what is in use only for a moment shows in
# some of them but not in all).
marks_after_visit() {  # $1: the visit's number
  local k
  for k in 1 2 3; do
    sync_game 1
    console "memory_marks"
    wait_console "^Memory marks: " $((3 * ($1 - 1) + k))
  done
}
pick demo_indoor
wait_console "ENDING LOAD OF demo_indoor" 1
sync_game
marks_after_visit 1
for i in 1 2 3 4 5; do
  pick demo_outdoor
  wait_console "ENDING LOAD OF demo_outdoor" $i
  sync_game
  pick demo_indoor
  wait_console "ENDING LOAD OF demo_indoor" $((i + 1))
  sync_game
  marks_after_visit $((i + 1))
done
import -window "$wid" "$tmp/indoor.png"
grep "^Memory marks: " "$log" >"$tmp/marks"
# The first visit to demo_outdoor loads its watchman's figure, which stays
# with the other loaded characters; from then on every visit must leave the
# counters as the first one did. One exception: the purse there lies in a bag
# whose look (backpack or leather bag) is drawn at random on each visit, and a
# look's two textures stay cached once seen, so the bitmaps may grow once by
# two; a leak of even one bitmap a visit grows them by four or more.
# Line 4 is the first mark after the first round trip, the last line the last
# mark after the fifth.
first=$(sed -n 4p "$tmp/marks" | sed 's/ bitmaps.*//')
last=$(sed -n '$p' "$tmp/marks" | sed 's/ bitmaps.*//')
[ "$first" = "$last" ] || fail "the level's memory does not come back: $(cat "$tmp/marks")"
b0=$(sed -n 4p "$tmp/marks" | sed 's/.*bitmaps \([0-9]*\).*/\1/')
b1=$(sed -n '$p' "$tmp/marks" | sed 's/.*bitmaps \([0-9]*\).*/\1/')
[ $((b1 - b0)) -le 2 ] || fail "the level's bitmaps do not come back: $(cat "$tmp/marks")"
# The heap may hold a little more or less (the allocator's own lists), and
# the bag's second look, once drawn, keeps its model and textures cached like
# the first; not a level's worth (its level file alone is some 350 KB, and
# the four visits after the first would leak it four times).
lowest_heap() { sed -n "$1p" "$tmp/marks" | sed 's/.*heap //' | sort -n | head -1; }
h0=$(lowest_heap 4,6)
h1=$(lowest_heap 16,18)
[ $((h1 - h0)) -lt 524288 ] || fail "the heap grew by $((h1 - h0)) bytes over five visits: $(cat "$tmp/marks")"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
