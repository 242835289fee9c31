#!/usr/bin/env bash
# The ending's temple, picked from the level picker, played through its
# three forms by the console as far as the fight needs: Evil Zhorek brought
# down plays "Machival-Trans1"; Evil Ruvizo at 0.7 of his health enters
# stage 1, walks to "$tele_03" and raises his first minion, who stands
# alive among the creatures; brought down he plays "Machival-Trans2" and
# his minions leave the fight; Machival then fights, casts and teleports to
# one of the six "$tele" points within 75 s; brought down he plays
# "Machival-Death", and a save holds "mach_killed". The heroes are
# immortal: the demo's first-level party would fall before the forms do.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game ending
log="$tmp/ending.console"
# The last line of the creature listing for $1: "x z" and whether it is dead.
creature_line() { ask creatures "^Creature $1 " ; }
at_of() { awk '{ for (i = 3; i < NF; i++) if ($i == "at") { print $(i + 1), $(i + 3); exit } }'; }
near() { awk -v p="$1" -v x="$2" -v z="$3" -v r="$4" 'BEGIN { split(p, a, " "); exit !((a[1] - x) ^ 2 + (a[2] - z) ^ 2 < r * r) }'; }
ruvizo_at_tele_03() { near "$(creature_line 'Evil Ruvizo' | at_of)" -8 8 2.0; }
# A minion of his listed alive (the listing ends each block with its count).
minion_alive() {
  ask creatures "^[0-9]* creatures$" >/dev/null
  awk '/^[0-9]* creatures$/ { last = block; block = ""; next } /^Creature / { block = block $0 "\n" } END { printf "%s", last }' "$log" |
    grep -E '^Creature (Blackfire Elemental|Poison Elemental|Blood Elemental|Blade of Zhorek)(#[0-9]+)? ' | grep -qv ' dead text '
}
fell() {
  ask "ai_study \"$1\"" "^Study object is $1" >/dev/null
  ask "health 0" "^Health: 0.000" >/dev/null
  wait_console "^Cutscene $2 stopped"
}

pick_level TempleInt2
wait_console "ENDING LOAD OF TempleInt2"
wait_console "^Cutscene Machival-intro stopped"
console immortal
wait_console "Players_immortal is TRUE"
fell "Evil Zhorek" Machival-Trans1

# Evil Ruvizo's first stage: he walks to its place and raises a minion.
ask 'ai_study "Evil Ruvizo"' "^Study object is Evil Ruvizo" >/dev/null
ask "health 0.7" "^Health: " >/dev/null
wait_console "^Boss Evil Ruvizo stage 1$"
poll_for 120 ruvizo_at_tele_03 || fail "Evil Ruvizo did not reach \$tele_03: $(creature_line 'Evil Ruvizo')"
poll_for 120 minion_alive || fail "no minion was raised: $(grep -E '^Creature (Blackfire|Poison|Blood|Blade)' "$log" | tail -4)"
shot_now minion
fell "Evil Ruvizo" Machival-Trans2
minion_alive && fail "a minion is still in the fight after Machival-Trans2"

# Machival fights: he casts at the party and teleports to a "$tele" point.
console "party_attack Machival"
wait_console "^Party of [0-9]* attacks Machival "
wait_console '^Machival teleports to \$tele_0[1-6]$' 1 1500
shot_now teleported
fell Machival Machival-Death
sync_game
console "savegame ending"
wait_console 'Saved "ending.sav".'
kill -TERM $pid; wait $pid; pid=""
[ "$(save_flag "$root/savegame/ending.sav" TempleInt2 mach_killed)" = 1 ] || fail "mach_killed is not set in the save"
echo "PASS"
