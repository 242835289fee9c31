#!/usr/bin/env bash
# Titus in the bottom hall of Ikaemos, loaded from the level picker as a
# player picks it: his intro plays as the party arrives and its end lets him
# go. The party takes him on; set from the console to a fifth of his hit
# points he enters stage 3 and the rock eruption bursts from the ground
# round him ("Titus-RockErrupt.VFX" among the effects in play). With the
# Ring of Stone in the party's hands, at 0 his death scene plays, he is
# gone, and a save holds "trapped_titus". The heroes are immortal: the
# demo's first-level party would fall before he does.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game titus
log="$tmp/titus.console"
# Until the eruption shows, his hit points are set back to a fifth: the
# party would beat him before it comes, 25 s into stage 3.
erupting() {
  ask effects "effects\$" >/dev/null
  grep -q "^Effect Titus-RockErrupt.VFX " "$log" && return 0
  ask "health 0.2" "^Health: " >/dev/null
  return 1
}

pick_level IkaemosBottomInt2
wait_console "ENDING LOAD OF IkaemosBottomInt2"
console "immortal"
wait_console "Players_immortal is TRUE"
wait_console "^Cutscene Titus-Intro plays$" 1 1800
wait_console "^Cutscene Titus-Intro stopped$" 1 1800
# He fights as soon as he is free: the picture never settles.
shot_now start

console "party_attack \"Titus\""
wait_console "^Party of [0-9]* attacks Titus "
wait_console "^Titus hits " 1 1800

# In stage 3 the eruption bursts once a hero stands within 5 of him.
console "ai_study Titus"
wait_console "^Study object is Titus$"
console "health 0.2"
wait_console "^Boss Titus stage 3$"
poll_for 240 erupting || fail "no rock eruption in stage 3: $(grep '^Effect ' "$log" | tail -3)"
shot_now burst

# Beaten with the Ring of Stone in hand: his death scene, and he is gone.
console "give_item \"Ring of Stone\""
wait_console "^Gave 1 Ring of Stone$"
console "health 0"
wait_console "^Cutscene Titus-Death plays$" 1 1800
wait_console "^Cutscene Titus-Death stopped$" 1 1800
shot gone 20000

save_and_quit titus
[ "$(save_flag "$root/savegame/titus.sav" IkaemosBottomInt2 trapped_titus)" = 1 ] || fail "trapped_titus is not set in the save"
echo "PASS"
