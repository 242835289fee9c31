#!/usr/bin/env bash
# The catacombs played from the console: the level picker loads the
# synthetic catacombs, whose intro flag is set as it begins (the demo has no
# intro cutscene). Clicks on the two balls use them; with both used the
# skull door, whose trigger lies within reach of the start, sinks open. The
# two right king tombs open the central tomb for the 2000 experience bonus.
# A walk order takes the leader to Carados' trigger, which lets him go; the
# party fights him down, and with the Ring of Light given the ring's flag is
# set. A save from the console holds each flag, read back here from the save
# image's layout.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game run

pick_level Catacombs
wait_console "ENDING LOAD OF Catacombs"
shot start
xp0=$(ask "creatures" "^Hero Ruvizo " | sed 's/.* xp \([0-9]*\) .*/\1/')

# ---- the balls, then the skull door -------------------------------------------------------
door=$(set -- $(screen_of 0 2 11); echo "4x4+$(($1 - 2))+$(($2 - 2))")
before=$(mean_of "$tmp/start.png" "$door")
click_at -1.5 0.5 4
click_at 1.5 0.5 4
shot door
after=$(mean_of "$tmp/door.png" "$door")
awk -v a="$before" -v b="$after" 'BEGIN { exit !(a - b > 0.05 || b - a > 0.05) }' ||
  fail "the skull door did not open ($before, then $after)"

# ---- the two kings' tombs open the central one, with the bonus -------------------------
click_at -4 0.5 4
click_at 4 0.5 4
xp1=$(ask "creatures" "^Hero Ruvizo " | sed 's/.* xp \([0-9]*\) .*/\1/')
[ $((xp1 - xp0)) -ge 600 ] || fail "no experience for the kings' tombs: $xp0, then $xp1"

# ---- Carados: his trigger, the fight, the ring --------------------------------------------
console "walk_to 0 -11"
wait_console "^Walk order for Ruvizo"
leader_reaches 0 -12 4 || fail "the leader did not reach Carados' trigger: at $(leader_at)"
# Freed, he comes for the party at once, which fights back by itself: the
# scene is never still for its picture, and on a slow machine he may have
# fallen before the order is taken, and then there is no creature left to
# attack.
sync_game
shot_now carados
console "party_attack"
wait_console "^Party of [0-9] attacks Carados\|^No creature to attack"
# His 280 hit points make a long fight, and one order may not carry the
# party through it: on a loaded machine Carados once stood at 7 hit points,
# idle and without a target, with nobody fighting him. As a player clicks
# on him again, the party is sent at him again every 10 s; a miss shows
# where the heroes and his script stood.
party_sent=$SECONDS
carados_dead() {
  ask creatures "^Creature Carados " | grep -q " dead text" && return 0
  party_sent_again "Carados"
  return 1
}
poll_for 240 carados_dead || {
  console script_characters
  sync_game
  fail "Carados did not fall: $(grep '^Creature Carados' "$tmp/$name.console" | tail -1); $(grep '^Hero ' "$tmp/$name.console" | tail -3 | tr '\n' ';') $(grep '^Script character Carados' "$tmp/$name.console" | tail -1)"
}
sync_game
console "give_item \"Ring of Light\""
shot ring
save_and_quit cat

# ---- the flags in the save ------------------------------------------------------------------
save="$root/savegame/cat.sav"
for f in catacombs_flag_intro_played ball1_used ball2_used maindoor_open CATACOMBS_FLAG_ODRIN_COMMENT main_crypt_open \
  carados_cutscene catacombs_boss_dead got_ring_of_light; do
  [ "$(save_flag "$save" Catacombs "$f")" = 1 ] || fail "$f is not set in the save"
done
# Set only where the party stood, and nobody stood there.
for f in catacombs_flag_statues_comment catacombs_flag_bones_comment; do
  [ "$(save_flag "$save" Catacombs "$f")" = 0 ] || fail "$f is set in the save"
done
echo "PASS"
