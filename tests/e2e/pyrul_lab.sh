#!/usr/bin/env bash
# Pyrul in the Khosani lab's second hall, loaded from the level picker as a
# player picks it: gate A stands open behind the party; at "$salstart" it
# shuts, his intro plays and he fights. One sweep of his strikes two heroes
# at once (two "Pyrul hits" lines of one blow, one after the other, naming
# two heroes). Set from the console to half and a fifth of his hit points
# he enters stages 2 and 3; at 0 his death scene plays, he is gone from the
# picture and gate B stands open; beyond it the party leaves for the world
# map, where a save holds "trapped_pyrul". The heroes
# are immortal: the demo's first-level party would fall before he does.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game pyrul
log="$tmp/pyrul.console"
pyrul_at() { ask creatures "creatures\$" >/dev/null; grep "^Creature Pyrul at " "$log" | tail -1 | awk '{ print $4, $5, $6 }'; }
# The redness of a 24x24 box of picture $1 about the screen point of world
# point ($2, $3, $4).
redness_at() {
  local p=$1
  set -- $(screen_of "$2" "$3" "$4")
  redness_of "$p" "24x24+$(($1 - 12))+$(($2 - 12))"
}
# Two "Pyrul hits" lines in a row naming two different heroes: one sweep.
one_sweep_struck_two() {
  awk '/^Pyrul hits / { if (last != "" && $3 != last) { found = 1; exit } last = $3; next } { last = "" }
       END { exit !found }' "$log"
}

pick_level KhosaniLab2
wait_console "ENDING LOAD OF KhosaniLab2"
sync_game
console "immortal"
wait_console "Players_immortal is TRUE"
shot start
[ "$(door BOSS-GateA-Door01)" = open ] || fail "gate A is not open as the party comes in"
[ "$(door BOSS-GateB-Door01)" = closed ] || fail "gate B is not shut before the fight"

# At "$salstart" gate A shuts behind the party and his intro plays; its
# end starts his fight.
console "walk_to 0 -10"
wait_console "^Walk order for "
wait_console "^Cutscene Pyrul-Intro plays$" 1 1800
[ "$(door BOSS-GateA-Door01)" = closed ] || fail "gate A did not shut behind the party"
wait_console "^Cutscene Pyrul-Intro stopped$" 1 1800

# He comes at the party; one sweep of an arm strikes two heroes. Four
# heroes can fell him before a sweep finds two of them (on a loaded machine
# his sweeps come seldom): his hit points are set back while the run waits,
# and the party is sent at him again every 10 s, as a player clicks again.
console "ai_study Pyrul"
wait_console "^Study object is Pyrul$"
console "party_attack \"Pyrul\""
wait_console "^Party of [0-9]* attacks Pyrul "
party_sent=$SECONDS
pressed() {
  one_sweep_struck_two && return 0
  creatures
  health_kept_above "Creature Pyrul" 900 1.0
  party_sent_again "Pyrul"
  return 1
}
poll_for 240 pressed ||
  fail "no sweep struck two heroes: $(grep '^Pyrul hits ' "$log" | tail -6)"
shot_now sweep

# His stages follow his hit points.
console "health 0.5"
wait_console "^Boss Pyrul stage 2$"
# Four heroes beat his last fifth within seconds, sooner than a loaded
# machine's run sees his stage 3 and holds the AI for his picture: the
# blows do no harm from here to his fall (death off), and his fifth is
# set until the stage shows.
ask "death off" "^Debug_death is FALSE" >/dev/null
third_stage() {
  ask "health 0.2" "^Health: " >/dev/null
  grep -q "^Boss Pyrul stage 3$" "$log"
}
poll_for 60 third_stage || fail "Pyrul did not reach his stage 3 at a fifth of his hit points"

# Where he stands as he falls, and how red the picture is there, while he
# still stands: the party would beat his last fifth within seconds, before a
# slow machine has its picture, so the AI is held for it (and the camera
# with it) and his fifth given back at each try, as the hero in control
# strikes on. His place and the camera are asked before the picture and
# again after it, and the picture counts only when neither moved between
# (he stood within 0.3 and his screen point within 4 pixels) and he stood
# alive at both.
px="" pz=""
alive_at() { grep "^Creature Pyrul at " "$log" | tail -1 | awk '!/ dead text / && $8 > 0 { print $4, $5, $6 }'; }
still_picture() {
  local a b
  ask "health 0.2" "^Health: " >/dev/null
  pyrul_at >/dev/null
  set -- $(alive_at)
  [ $# -eq 3 ] || fail "Pyrul fell before his picture: $(grep '^Creature Pyrul' "$log" | tail -1)"
  px=$1 pz=$3
  a=$(screen_of "$px" 1.2 "$pz")
  shot_now before_death
  pyrul_at >/dev/null
  set -- $(alive_at)
  [ $# -eq 3 ] || fail "Pyrul fell during his picture: $(grep '^Creature Pyrul' "$log" | tail -1)"
  b=$(screen_of "$px" 1.2 "$pz")
  awk -v x="$1" -v z="$3" -v px="$px" -v pz="$pz" -v a="$a" -v b="$b" 'BEGIN {
    split(a, p, " "); split(b, q, " ")
    exit !((x - px)^2 + (z - pz)^2 < 0.09 && (p[1] - q[1])^2 + (p[2] - q[2])^2 < 16) }' || return 1
  set -- $a
  before=$(redness_of "$tmp/before_death.png" "24x24+$(($1 - 12))+$(($2 - 12))")
}
ask "pause_ai on" "^Ai_paused is TRUE" >/dev/null
poll_for 60 still_picture || fail "Pyrul and the camera never stood still for a picture: $(line 'Creature Pyrul')"
ask "pause_ai off" "^Ai_paused is FALSE" >/dev/null

# At 0 his death scene plays; he is gone and gate B opens.
ask "death on" "^Debug_death is TRUE" >/dev/null
console "health 0"
wait_console "^Cutscene Pyrul-Death plays$"
wait_console "^Cutscene Pyrul-Death stopped$" 1 1800
[ "$(door BOSS-GateB-Door01)" = open ] || fail "gate B did not open at his death"
# The sparks of the last blows may still play where he fell: the picture is
# taken again, for a while, until they are over.
faded() {
  after=$(redness_at "$tmp/gone.png" "$px" 1.2 "$pz")
  awk -v b="$before" -v a="$after" 'BEGIN { exit !(b - a > 0.08) }'
}
deadline=$(($(now_ms) + 30000))
until shot gone 20000; faded; do
  [ "$(now_ms)" -lt $deadline ] || fail "Pyrul still shows where he fell at $px $pz: redness $before before, $after after"
done

# The hall allows no saving once his fight has begun: the party leaves by
# gate B for the world map and saves there. After the fight the others
# stand where they fought (the party's orders to attack him hold them), so
# each is ordered through the gate before the leader walks out: the way
# out takes only a party that keeps together.
console "walk_to 0 10"
wait_console "^Walk order for " 2
for who in "Zazuru -1.5" "Rivud 0" "Rivadara 1.5"; do
  set -- $who
  ask "ai_order $1 walk $2 0 9" "^$1 takes the order" >/dev/null
done
# Each counts once seen through: one that has arrived may already be on
# his way back to his place behind the leader while the last comes.
came_through=" "
through_gate() {
  local m
  ask party_positions "^Level " >/dev/null
  for m in $(grep '^Member ' "$log" | tail -4 | awk '$7 > 7 { print $3 }'); do
    [[ $came_through == *" $m "* ]] || came_through="$came_through$m "
  done
  [ "$(wc -w <<<"$came_through")" -ge 4 ]
}
poll_for 180 through_gate || fail "the party did not come through gate B: $(grep '^Member ' "$log" | tail -4)"
# The game lets the party out only with every member within 10 of the
# leader, and one who came through may still turn back on an order of his
# own from the fight: the leader walks on once all four stand together
# beyond the gate at once, a straggler sent after him every few seconds.
sent=0
together() {
  local who x z lx lz far=""
  ask party_positions "^Level " >/dev/null
  set -- $(grep '^Member 0: ' "$log" | tail -1)
  lx=$5 lz=$7
  while read -r who x z; do
    awk -v x="$x" -v z="$z" -v lx="$lx" -v lz="$lz" 'BEGIN { exit !(z > 7 && (x - lx)^2 + (z - lz)^2 < 16) }' ||
      far="$far $who"
  done < <(grep '^Member [123]: ' "$log" | tail -3 | awk '{ print $3, $5, $7 }')
  [ -z "$far" ] && return 0
  if [ $(($(now_ms) - sent)) -gt 5000 ]; then
    for who in $far; do
      ask "ai_order $who walk $lx 0 $lz" "^$who \(takes\|refuses\) the order" >/dev/null
    done
    sent=$(now_ms)
  fi
  return 1
}
poll_for 180 together || fail "the party did not gather beyond gate B: $(grep '^Member ' "$log" | tail -4)"
# A leader hemmed in by the gathered party may stop short of the way out;
# a player clicks there again.
reach_way_out() {
  console "walk_to 0 14"
  wait_console "^Walk order for " $((orders += 1))
  leader_reaches 0 14 1.6 60
}
orders=2
reach_way_out || reach_way_out || fail "the leader did not reach the way out: $(grep '^Member' "$log" | tail -4 | tr '\n' ' ')"
# A straggler that turned back on his own is ordered on again; when he
# turned back so late that the exit refused the party, the leader, stepped
# back, walks in again once all stand together.
gather_and_go() {
  together || return 1
  [ -n "$exit_refused" ] || return 0
  exit_refused=""
  console "walk_to 0 14"
}
wait_new_area 120 gather_and_go
shot question
click_xy $new_area_yes
poll_for 180 console_has "ENDING LOAD OF worldmap1" || {
  ask creatures "creatures\$" >/dev/null
  shot_now stuck
  fail "the party never left by gate B: $(grep -E '^(Hero|Creature) ' "$log" | tail -5)"
}
sync_game
save_and_quit pyrul
[ "$(save_flag "$root/savegame/pyrul.sav" KhosaniLab2 trapped_pyrul)" = 1 ] || fail "trapped_pyrul is not set in the save"
[ "$(save_flag "$root/savegame/pyrul.sav" KhosaniLab2 pyrulstart)" = 1 ] || fail "pyrulstart is not set in the save"
echo "PASS"
