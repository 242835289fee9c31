#!/usr/bin/env bash
# An ordinary creature that fights from afar, as a player meets it in the
# new game's first level: the Velmoran archer of the layout
# "rand-forest01-archer" sees the party from the open ground east of the
# start, stops within his bow's reach and shoots (his fight in the missile
# sub-state, 3/16) from more than a blow's reach; his arrows fly to the
# hero, who is hurt.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game archer
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game
console "load_mlayout rand-forest01-archer"
sync_game
key_in space  # the layout load paused the game
archer() { ask creatures "^Creature Velmoran Archer[^ ]* at "; }
hero_hp() { ask creatures "^Hero Ruvizo at " | hp_in; }
set -- $(archer)
[ "$4" = at ] || fail "no archer in the layout: $(tail -3 "$tmp/$name.console")"
hp0=$(hero_hp)
shooting() { archer | grep -q " ai 3/16 "; }
wait_for 120 "the archer to shoot" shooting
# Where both stand as he shoots: apart by more than a blow's reach.
set -- $(archer)
ax=$5 az=$7
set -- $(ask party_positions "^Member 0: ")
awk -v ax="$ax" -v az="$az" -v hx="$5" -v hz="$7" 'BEGIN { exit !((ax - hx) ^ 2 + (az - hz) ^ 2 > 16) }' ||
  fail "the archer shot from beside the hero: at $ax $az, the hero at $5 $7"
# An arrow (spell 55) in flight, and the hero hurt.
arrow_flies() {
  ask effects "^[0-9]* effects$" >/dev/null
  grep -aq "^Effect [^ ]* kind [0-9]* spell 55 " "$tmp/$name.console"
}
wait_for 60 "an arrow in flight" arrow_flies
shot_now arrow
hurt() { [ "$(hero_hp)" -lt "$hp0" ]; }
wait_for 60 "the hero to be hurt" hurt
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
