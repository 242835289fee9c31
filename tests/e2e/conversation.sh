#!/usr/bin/env bash
# A conversation as a player meets it in demo_outdoor: the leader walked
# near the watchman, a click on the watchman opens the conversation text box with his greeting; "more" shows
# the topics on offer; picking "The road east" shows his answer and offers
# "The old gate"; after the farewell, talking to him again offers "The road
# east" from the start, as his greeting made it one of his opening topics.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game run
# ---- demo_outdoor from the level picker (the second level in name order) ------------
open_demo_outdoor
walk_to_watchman

# ---- the first conversation -----------------------------------------------------------
talk_to Watchman 1
shot greeting
read_on
shot choices
list=$(offered)
echo "$list" | grep -q '^Choice The road east at' || fail "the road east is not offered: $list"
echo "$list" | grep -q '^Choice "Farewell." at' || fail "no farewell: $list"
click_line "Choice The road east"
shot answer
read_on
list=$(offered)
echo "$list" | grep -q '^Choice The old gate at' || fail "the answer did not add the old gate: $list"
echo "$list" | grep -q '^Choice The road east at' && fail "the road east is still offered after its answer: $list"
click_line 'Choice "Farewell."'
# A loaded machine may take a few frames more to close it.
wait_for 30 "the farewell to close the box" text_box_closed

# ---- talking again: the road east is one of his opening topics now ---------------------
# The talk brought the leader up to the watchman, where he hides him from the
# camera: he steps back to where he stood before (ordered from the console,
# as the camera now looks from wherever the talk left it).
console "walk_to 0.5 3"
leader_reaches 0.5 3 0.8 30 || true
sync_game
talk_to Watchman 2
read_on
list=$(offered)
echo "$list" | grep -q '^Choice The road east at' || fail "the road east is not offered the second time: $list"
echo "$list" | grep -q '^Choice The old gate at' && fail "the old gate (added, not initial) is offered again: $list"
shot again
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
