#!/usr/bin/env bash
# The ending's temple, picked from the level picker, played through its
# three forms by the console as far as the fight needs: after the two
# intros Evil Zhorek casts at the party from the temple floor; at 0.7 of his
# health he rises, glides to a balcony and stays at its height, and at 0.5
# he comes down to the floor again; brought down he plays
# "Machival-Trans1". Evil Ruvizo at 0.7 of his health enters stage 1, walks
# to "$tele_03" and raises his first minion, who stands alive among the
# creatures; brought down he plays "Machival-Trans2" and his minions leave
# the fight; Machival then fights, casts and teleports to one of the six
# "$tele" points within 80 s of the game's clock; brought down he plays
# "Machival-Death", the temple still refuses a save, and at "$end2trig" the
# first ending runs to the credits. The heroes are immortal: the demo's
# first-level party would fall before the forms do.
# With STORY_ENDING_RUN=second the party leaves instead: the leader walks
# by clicks to the temple's way out behind the party's arrival, where the
# three who left rejoin and the second ending's two scenes run to the
# credits.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/first_ten_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game ending
log="$tmp/ending.console"
# The lines of the last whole listing of kind $1 ("creatures", "effects")
# in the log: each listing ends with its count.
last_listing() {
  awk -v end="^[0-9]* $1\$" '$0 ~ end { last = block; block = ""; next } { block = block $0 "\n" } END { printf "%s", last }' "$log"
}
# The last line of the creature listing for $1.
creature_line() { ask creatures "^Creature $1 " ; }
# His height: the middle of the three numbers after "at".
height_of() { awk '{ for (i = 3; i < NF; i++) if ($i == "at") { print $(i + 2); exit } }'; }
# Whether Evil Zhorek's height lies between $1 and $2; with a third
# argument, also that he stands (not mid-leap, when he is out of reach and
# listed as dead).
zhorek_between() {
  local line
  line=$(creature_line 'Evil Zhorek')
  [ -z "${3:-}" ] || case "$line" in *" dead text "*) return 1 ;; esac
  awk -v y="$(echo "$line" | height_of)" -v lo="$1" -v hi="$2" 'BEGIN { exit !(y >= lo && y <= hi) }'
}
# One of his spells (85 to 91) in play while he stands on the floor: both
# asked in one turn, as the spell flies.
zhorek_casts_from_floor() {
  console effects
  ask creatures "^[0-9]* creatures$" >/dev/null
  last_listing effects | grep -qE '^Effect .* spell (8[5-9]|9[01]) at ' || return 1
  zhorek_between -0.2 0.3
}
near() { awk -v p="$1" -v x="$2" -v z="$3" -v r="$4" 'BEGIN { split(p, a, " "); exit !((a[1] - x) ^ 2 + (a[2] - z) ^ 2 < r * r) }'; }
# A minion of his listed alive (the listing ends each block with its count).
minion_alive() {
  ask creatures "^[0-9]* creatures$" >/dev/null
  last_listing creatures | grep -E '^Creature (Blackfire Elemental|Poison Elemental|Blood Elemental|Blade of Zhorek)(#[0-9]+)? ' | grep -qv ' dead text '
}
# Machival's spells (59, 91, 100 to 102, and 103 that 101 may become) among
# the effects in play.
machival_casts() {
  ask effects "^[0-9]* effects$" >/dev/null
  last_listing effects | grep -qE '^Effect .* spell (59|91|10[0-3]) at '
}
game_clock() { ask game_time "^Game clock: " | awk '{ print $3 }'; }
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
console_has "^Cutscene Nar-TempleAct4 stopped" || fail "Nar-TempleAct4 did not play before Machival-intro"

# Evil Zhorek casts from the floor at the party coming on.
console 'party_attack "Evil Zhorek"'
wait_console "^Party of [0-9]* attacks Evil Zhorek "
poll_for 90 zhorek_casts_from_floor || fail "Evil Zhorek cast nothing from the floor: $(creature_line 'Evil Zhorek')"
# At 0.7 of his health he rises (a picture in the air), glides to a balcony
# 4.0 above the floor and stays there.
ask 'ai_study "Evil Zhorek"' "^Study object is Evil Zhorek" >/dev/null
ask "health 0.7" "^Health: " >/dev/null
poll_for 60 zhorek_between 1.0 8.0 || fail "Evil Zhorek did not rise: $(creature_line 'Evil Zhorek')"
# The picture once he is well above the heroes' heads, at a balcony's
# height.
poll_for 60 zhorek_between 3.0 8.0 || fail "Evil Zhorek did not rise to a balcony's height: $(creature_line 'Evil Zhorek')"
shot_now zhorek_in_air
poll_for 90 zhorek_between 3.9 4.1 standing || fail "Evil Zhorek did not land on a balcony: $(creature_line 'Evil Zhorek')"
sync_game 10
zhorek_between 3.9 4.1 standing || fail "Evil Zhorek left the balcony's height: $(creature_line 'Evil Zhorek')"
# The fight goes on below him: the picture as it stands.
shot_now zhorek_on_balcony
# At 0.5 he comes down to the floor again.
ask "health 0.5" "^Health: " >/dev/null
poll_for 90 zhorek_between -0.1 0.1 standing || fail "Evil Zhorek did not come down: $(creature_line 'Evil Zhorek')"
# Evil Ruvizo, still out of the fight, is brought to 0.7 of his health, so
# that his first stage is what he meets as the script sends him in.
ask 'ai_study "Evil Ruvizo"' "^Study object is Evil Ruvizo" >/dev/null
ask "health 0.7" "^Health: " >/dev/null
fell "Evil Zhorek" Machival-Trans1

# Evil Ruvizo's first stage: he walks to its place and raises a minion.
wait_console "^Boss Evil Ruvizo stage 1$"
# He stands at the place only until he turns on his target again: the
# line his walk ends with says where it ended.
wait_console '^Dark Ruvizo ends his walk to \$tele_03 at '
near "$(grep '^Dark Ruvizo ends his walk to \$tele_03 at ' "$log" | head -1 | awk '{ print $(NF - 1), $NF }')" -8 8 1.0 ||
  fail "Evil Ruvizo's walk ended short of \$tele_03: $(grep '^Dark Ruvizo ends his walk' "$log" | head -1)"
poll_for 120 minion_alive || fail "no minion was raised: $(grep -E '^Creature (Blackfire|Poison|Blood|Blade)' "$log" | tail -4)"
shot_now minion
fell "Evil Ruvizo" Machival-Trans2
minion_alive && fail "a minion is still in the fight after Machival-Trans2"

# Machival fights: he casts at the party and teleports to a "$tele" point.
console "party_attack Machival"
wait_console "^Party of [0-9]* attacks Machival "
fight_from=$(game_clock)
poll_for 120 machival_casts || fail "Machival cast nothing: $(creature_line Machival)"
# Within 80 s of the game's clock (below): the wall's deadline is the
# loaded machine's, the clock's the fight's.
# The clock is asked over and over while he fights, so the log holds the
# game's own clock line just after his teleport line, a frame or so later:
# a clock asked once the run has seen the line would add the run's own
# delay to his time.
clock_after_teleport() {
  awk '/^Machival teleports to \$tele_0[1-6]$/ { seen = 1; next } seen && /^Game clock: / { print $3; exit }' "$log"
}
# Four heroes can fell him before his teleport timer runs out (on a
# loaded machine he casts seldom): while the run waits, his hit points are
# set back to full whenever they fall below half, read every few looks so
# that the clock lines stay close after his teleport line.
ask 'ai_study "Machival"' "^Study object is Machival$" >/dev/null
looks=0
teleported() {
  console game_time
  [ -n "$(clock_after_teleport)" ] && return 0
  if [ $((looks += 1)) -ge 8 ]; then
    looks=0
    creatures
    health_kept_above "Creature Machival" 3000 1.0
  fi
  return 1
}
poll_for 300 teleported || fail "Machival did not teleport to a \$tele point: $(tail -5 "$log")"
teleport_at=$(clock_after_teleport)
# His teleport timer, 70 s, starts when he first finds a target; a
# teleport it calls for waits for a cast in progress to end, and the line
# comes as he arrives, after his out move: 75.2 and 75.6 s were seen on a
# loaded machine. Within 80 s of the clock, then.
[ $((teleport_at - fight_from)) -le 80000 ] ||
  fail "Machival teleported $((teleport_at - fight_from)) ms of the game's clock into the fight, not within 80 s"
shot_now teleported
fell Machival Machival-Death
# The temple allows no saving once its intro has played: the save is
# refused, and what "mach_killed" opens shows it set: at "$end2trig" the
# three who left at his fall join again and the first ending's two scenes
# run to the credits.
ask "savegame ending" "^Cannot save in this area\.$" >/dev/null
[ -e "$root/savegame/ending.sav" ] && fail "a save was written in the temple after its intro"
if [ "${STORY_ENDING_RUN:-first}" = second ]; then
  ending=End2 scenes="End2-LeaveTemple End2-Montage"
  # The way out lies behind where the party came in: the leader walks there
  # as a player does, once the death scene has let go of the screen.
  left() { console_has "^Cutscene End2-LeaveTemple plays\$" || console_has "^Showing screen: credits\$"; }
  walk_to_point 0 -18 1.5 || fail "the leader did not come back to the temple's doors: at $(leader_at)"
  walk_to_point 0 -22 0.5 left || fail "the way out did not end the story: the leader at $(leader_at)"
else
  ending=End1 scenes="End1-EnterForge End1-Montage"
  console "walk_to -20 -20"
  wait_console "^Walk order for "
fi
wait_console "^Showing screen: credits$" 1 1800
for scene in $scenes; do
  console_has "^Cutscene $scene plays\$" || fail "the ending went to the credits without its scene $scene"
done
other=End2
[ "$ending" = End2 ] && other=End1
console_has "^Cutscene $other-" && fail "the other ending's scenes played too: $(grep "^Cutscene $other-" "$log" | head -2)"
for who in Zazuru Rivud Rivadara; do
  console_has "^Message: $who has joined the party!" 2 || fail "$who did not join the party again at the ending"
done
shot_now ending
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
