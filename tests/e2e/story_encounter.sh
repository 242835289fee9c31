#!/usr/bin/env bash
# The world map's encounters and Masad's tutorial, as a player meets them.
# On the synthetic world map the leader walks back and forth by console
# orders; a roll every ten seconds after the first twenty brings
# "Encounter!" and its level; that level's exit (Yes to its question) leads
# back to the map where the encounter came. On Masad the intro runs once as
# the level begins and its exit to the map stays shut while the barbarian
# lives; nearing Nath gathers the villagers (their order to label 2), the
# barbarian's trigger lets him go, the hero clicks him and fights him down,
# and then the same exit leads to the map's second entry.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
# The run waits on the game's clock (the map's rolls, the walks, the fight):
# each frame counts a quarter second (ORRIMUND_FRAME_STEP_MS), five times
# the frame cap's pace, and every wait below counts the game's clock.
export ORRIMUND_FRAME_STEP_MS=250
start_game run
leader() { ask party_positions "^Member 0: " | awk '{ print $5, $7 }'; }
near() { awk -v p="$1" -v x="$2" -v z="$3" -v r="$4" 'BEGIN { split(p, a, " "); exit !((a[1] - x) ^ 2 + (a[2] - z) ^ 2 < r * r) }'; }

# ---- walking on the map until an encounter ---------------------------------------------
pick_level worldmap1
wait_console "ENDING LOAD OF worldmap1"
sync_game
start=$SECONDS
start_ms=$(game_ms)
# The game's clock as the log last told it (asked beside the places).
clock_seen() {
  log_scan "$tmp/$name.console" "^Game clock: "
  set -- $log_match
  seen_ms=${3:-0}
}
# The walk keeps to the east, nearest the grass marker, whose encounter
# levels all have their way back at the same place (the forest's may pick
# rand-forest01, the new game's own level, which has none there). The
# leader's place is asked turn after turn, so the last answer before the
# encounter is where it came. Each roll is an even chance: the walk goes on
# for fourteen of them (one run in sixteen thousand sees none come up), as
# long as the game's clock takes to make them. Each leg lasts 5 s of the
# game's clock (or 25 of the wall's, for a game whose clock stands).
for leg in $(seq 1 144); do
  if [ $((leg % 2)) = 1 ]; then console "walk_to 12 8"; else console "walk_to 12 -8"; fi
  clock_seen
  leg_from=$seen_ms leg_wall=$((SECONDS + 25))
  # The places and the clock are asked without waiting for each answer,
  # and the log read in place: a look that started processes ten times a
  # second took the CPU the game's clock needs for its rolls.
  while [ $SECONDS -lt $leg_wall ]; do
    console_has "^loading " && break 2
    console party_positions
    console game_time
    nap 0.25
    clock_seen
    [ $((seen_ms - leg_from)) -lt 5000 ] || break
  done
  [ "$(console_count "^Encounter roll")" -lt 14 ] || break
done
grep -q "^loading " "$tmp/$name.console" ||
  fail "no encounter in $((SECONDS - start)) s of walking; the rolls: $(grep '^Encounter roll' "$tmp/$name.console" | tr '\n' ' ')"
# The game's clock at the last look before the encounter's load: no later
# than the roll that brought it.
took=$(awk -v t0="$start_ms" '/^loading / { exit } /^Game clock: / { t = $3 } END { print int((t - t0) / 1000) }' "$tmp/$name.console")
# Where the leader stood at the last look before the encounter.
last=$(awk '/^loading / { exit } /^Member 0: / { p = $5 " " $7 } END { print p }' "$tmp/$name.console")
shot encounter
level=$(grep "^loading " "$tmp/$name.console" | head -1 | awk '{ print $2 }')
# The first roll comes 20 s of the game's clock after the map's start, then
# one every 10 s. This run's count begins when it has seen the map loaded,
# which a loaded machine may do seconds late, so only a roll well before the
# first fails.
[ $took -ge 10 ] || fail "an encounter after $took s of the game's clock, before the first roll"
wait_console "ENDING LOAD OF $level"
shot "$level"

# ---- its exit leads back to the map, where the encounter came ---------------------------
console "walk_to 8 0"
wait_new_area 60
shot question
click_xy $new_area_yes
wait_console "ENDING LOAD OF worldmap1" 2
sync_game
back=$(leader)
near "$back" ${last} 4 || fail "back on the map at $back, the encounter came near $last"
shot back

# ---- Masad: the intro once, the exit shut while the barbarian lives ----------------------
creature_at() { ask creatures "^Creature $1 " | awk '{ for (i = 3; i < NF; i++) if ($i == "at") { print $(i + 1), $(i + 3); exit } }'; }
pick_level masad
wait_console "ENDING LOAD OF masad"
sync_game
near "$(creature_at Nath)" 8 12 1 || fail "Nath is not at his place: $(creature_at Nath)"
console "walk_to 14 0"
leader_reaches 14 0 2 60 || fail "the leader did not reach Masad's exit: at $(leader)"
# Standing in the exit: an open exit would have started the map's load.
leader_rest
sync_game
grep -c "ENDING LOAD OF worldmap1" "$tmp/$name.console" | grep -qx 2 || fail "Masad's exit opened before the barbarian fell"
shot masad-shut
[ "$(grep -c 'Game-Pre-Intro' "$tmp/$name.console")" -le 1 ] || fail "Masad's intro ran more than once"

# ---- the villagers gather as the hero nears Nath, who talks -------------------------------
console "walk_to 4 4"
leader_reaches 4 4 1.5 60 || fail "the leader did not reach Nath: at $(leader)"
# The story's talk with Nath reaches the game, which opens his conversation:
# the demo gives him none, so the game says so and the input stays free.
wait_console "^No conversation with Nath"
gathered_now() { near "$(creature_at Nath)" 3 8 1.5 && near "$(creature_at Uvala)" 7 8 1.5; }
game_poll 15 gathered_now || fail "the villagers did not gather: Nath at $(creature_at Nath), Uvala at $(creature_at Uvala)"
shot masad-gathered

# ---- the barbarian: his intro lets him go, the hero fights him down -----------------------
console "walk_to 8 -6"
leader_reaches 8 -6 2 60 || fail "the leader did not reach the barbarian's trigger: at $(leader)"
barbarian="Barbarian Fighter#\$npc037"
# He and a first-level hero are an even match, and the run is about his fall
# opening the exit, not about who wins a close fight: the hero cannot die.
console "immortal"
wait_console "Players_immortal is TRUE"
# The hero may stand between the camera and the barbarian, and the click
# then falls on the hero: he steps aside and the player clicks again.
attacking=""
for _ in 1 2 3 4; do
  set -- $(creature_at "$barbarian")
  click_at "$1" 0.5 "$2"
  ask creatures "^Hero Ruvizo " | grep -q " target -1 " || { attacking=1; break; }
  console "walk_to $(awk -v x="$1" 'BEGIN { print x - 2.5 }') $2"
  leader_rest
done
[ -n "$attacking" ] || fail "no click on the barbarian ordered an attack: $(ask creatures "^Hero Ruvizo ")"
# The barbarian may have stood at the view's edge: a mouse left there turns
# the camera for as long as it stays, so it goes back into the view.
xdotool mousemove --window "$wid" 320 200
shot_now masad-fight  # the fight moves all the time
barbarian_down() {
  ask creatures "^Creature $barbarian " | grep -q " dead text" && return 0
  ask creatures "^Hero Ruvizo " | grep -q " dead text" && fail "the hero fell to the barbarian"
  return 1
}
game_poll 60 barbarian_down || fail "the barbarian did not fall: $(ask creatures "^Creature $barbarian ")"
shot masad-won

# ---- now the exit leads to the map, at its second entry -----------------------------------
console "walk_to 14 0"
wait_console "ENDING LOAD OF worldmap1" 3 600
sync_game
near "$(leader)" 4 4 2.5 || fail "Masad's way out did not bring the party to the map's second entry: at $(leader)"
shot masad-left
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
