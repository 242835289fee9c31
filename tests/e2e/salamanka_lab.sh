#!/usr/bin/env bash
# The Giant Salamanka in the Khosani lab, loaded from the level picker as a
# player picks it. Gate A stands open and gate B shut as the party comes in;
# at "$salstart" gate A shuts, the beast's intro plays, and it fights from
# its first place, "$boss1". Set from the console below two thirds of its
# hit points, its first change plays and it fights on from "$boss2"; below
# a third the second, and "$boss3". At 0 its death plays, the story's line
# "Ruvizo acquired Summon Red Minotaur!" shows at the bottom of the view
# (no conversation is open), it is gone, gate B stands open in the picture,
# and a save holds "got_ring_of_fire". The heroes are immortal: the demo's
# first-level party would fall before it.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game sal
log="$tmp/sal.console"
# The beast's line of `creatures`: "Creature Giant Salamanka at x y z ...".
beast() { ask creatures "creatures\$" >/dev/null; grep "^Creature Giant Salamanka at " "$log" | tail -1; }
# Whether the beast stands within 3 of ground point ($1, $2): it steps
# about as it fights, and its three places lie 6 and more apart.
beast_near() {
  local b
  b=$(beast)
  [ -n "$b" ] || return 1
  awk -v px="$1" -v pz="$2" '{ exit !(($5 - px) ^ 2 + ($7 - pz) ^ 2 < 9) }' <<<"$b"
}
declare -A Seen
before() { Seen[$1]=$(console_count "$1"); }
wait_new() { wait_console "$1" $((${Seen[$1]:-0} + 1)) "${2:-1200}"; }

pick_level KhosaniLab
wait_console "ENDING LOAD OF KhosaniLab"
sync_game
console "immortal"
wait_console "Players_immortal is TRUE"
[ "$(door BOSS-GateA-Door01)" = open ] || fail "gate A is not open as the party comes in"
[ "$(door BOSS-GateB-Door01)" = closed ] || fail "gate B is not shut before the fight"
beast_near -22 -22 || fail "the Salamanka does not wait at \$boss1: $(beast)"

# ---- at "$salstart" gate A shuts and the intro starts the fight ---------------------------------
expect_line "^Walk order for Ruvizo" console "walk_to -20 -20"
wait_console "^Cutscene GiantSalamanka-Intro plays$" 1 1800
[ "$(door BOSS-GateA-Door01)" = closed ] || fail "gate A did not shut behind the party"
wait_console "^Cutscene GiantSalamanka-Intro stopped$" 1 1200
console "party_attack \"Giant Salamanka\""
wait_console "^Party of [0-9]* attacks Giant Salamanka"
wait_console "^Giant Salamanka hits " 1 1800
# On a loaded machine the heroes' own blows may take her below two thirds
# before her first blow is seen: she is then on her way to $boss2, as the
# game means her to be.
beast_near -22 -22 || console_has "^Cutscene GiantSalamanka-Trans1 plays\$" ||
  fail "the Salamanka does not fight at \$boss1: $(beast)"
shot_now boss1

# ---- its changes follow its hit points -----------------------------------------------------------
# At `health $1` its change $2 plays, and it fights on in stage $3 from its
# place there, ground point ($4, $5).
# The heroes fight on through a change scene, and on a slow machine their
# blows can fell the beast inside its last change: then its death scene
# follows that one, as the game means it to, and the run goes on from there.
felled_in_change=""
change_at() {
  if [ "$3" = 2 ] && console_has "^Cutscene GiantSalamanka-Trans1 plays\$"; then
    echo "The heroes' blows took the Salamanka into her change 1 before the console did"
  else
    before "^Boss Giant Salamanka stage $3\$"
    ask "health $1" "^Health: " >/dev/null
  fi
  wait_console "^Cutscene GiantSalamanka-Trans$2 plays\$" 1 1200
  wait_console "^Cutscene GiantSalamanka-Trans$2 stopped\$" 1 1200
  poll_for 120 stage_or_death "$3" ||
    fail "waited 120 s for '^Boss Giant Salamanka stage $3\$' in the console log: $(tail -20 "$tmp/$name.console")"
  if [ "$3" = 3 ] && console_has "^Cutscene GiantSalamanka-Death plays\$"; then
    echo "The heroes felled the Salamanka inside her change $2: her death scene followed it"
    felled_in_change=1
    return
  fi
  beast_near "$4" "$5" || fail "the Salamanka does not stand at \$boss$3 in stage $3: $(beast)"
}
stage_or_death() {
  console_has "^Boss Giant Salamanka stage $1\$" $((${Seen["^Boss Giant Salamanka stage $1\$"]:-0} + 1)) ||
    { [ "$1" = 3 ] && console_has "^Cutscene GiantSalamanka-Death plays\$"; }
}
ask "ai_study \"Giant Salamanka\"" "^Study object is Giant Salamanka" >/dev/null
change_at 0.6 1 2 -16 -22.5
shot_now boss2
change_at 0.3 2 3 -22.5 -16

# ---- its death: gone, gate B open ---------------------------------------------------------------
[ -n "$felled_in_change" ] || ask "health 0" "^Health: " >/dev/null
wait_console "^Cutscene GiantSalamanka-Death plays$" 1 1200
wait_console "^Cutscene GiantSalamanka-Death stopped$" 1 1200
wait_console "^Ruvizo acquired Summon Red Minotaur!$"
shot_now minotaur
# In the speaker panel's colour for copied lines (150, 80, 80), on its band
# above the HUD bar.
line_pixels=$(convert "$tmp/minotaur.png" -crop 360x30+16+380 +repage \
  -fx 'abs(r-150/255)<0.08 && abs(g-80/255)<0.08 && abs(b-80/255)<0.08 ? 1 : 0' -format '%[fx:mean*w*h]' info: |
  awk '{ print int($1) }')
[ "$line_pixels" -gt 20 ] || fail "the ring's line does not show above the HUD bar ($line_pixels pixels)"
gate_b_open() { [ "$(door BOSS-GateB-Door01)" = open ]; }
poll_for 60 gate_b_open || fail "gate B did not open at the Salamanka's death"
b=$(beast)
[ -z "$b" ] || grep -q " dead " <<<"$b" || fail "the Salamanka is still about: $b"
shot gone
save_and_quit sal
[ "$(save_flag "$root/savegame/sal.sav" KhosaniLab got_ring_of_fire)" = 1 ] || fail "got_ring_of_fire is not set in the save"
[ "$(save_flag "$root/savegame/sal.sav" KhosaniLab salstart)" = 1 ] || fail "salstart is not set in the save"
echo "PASS"
