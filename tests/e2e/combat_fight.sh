#!/usr/bin/env bash
# A fight from a console order, as a player sees it: the whole party on the
# demo level with its grubs; the party is ordered to attack the nearest
# grub, every hero closes to a place beside it and blows are exchanged both
# ways as initiative falls (the console logs each hit) until the grub falls; "+40 xp" floats
# over it (the game is paused on that frame for the picture), the heroes
# gain experience, and a bag with its gold and a tonic lies where it fell.
# Taking all from the bag fills the party's inventory.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
log() { cat "$tmp/fight.console"; }
# The "+40 xp" floats for two seconds of the game's clock, and the run must
# pause the game within them: each frame counts 50 ms (ORRIMUND_FRAME_STEP_MS),
# the wall's pace at the frame cap, so that a loaded machine's slow frames
# stretch those two seconds on the wall's clock as they stretch the run's
# own steps, instead of passing while the run waits for the CPU.
export ORRIMUND_FRAME_STEP_MS=50

start_game fight
console "full_party 1"
wait_console "[Ff]ull_party is TRUE"
enter_forest_with_layout

# The forest's zones have no fog of their own: the camera's set gives it,
# near 35 and far 50 once the fight is on (the explore set's is 20 and 30).
fog_now() { ask "? set_fog" "^Fog is currently at far" | awk '{ print $6, $10 }'; }
echo "The fog before the fight: $(fog_now)"
console "party_attack"
wait_console "^Party of 4 attacks Grub#[0-9]* at "
fight_fog() { [ "$(fog_now)" = "50.000 35.000" ]; }
game_poll 60 fight_fog || fail "the fight's fog did not come: far and near $(fog_now)"
# The nearest grub: which one depends on how the pack closed in.
g=$(grep -m1 "^Party of 4 attacks " "$tmp/fight.console" | awk '{ print $5 }')
game_poll 90 console_has "hits $g for [0-9]*, \(0\|-[0-9]*\) left" || fail "the grub did not fall: $(grep ' hits ' "$tmp/fight.console" | tail -5)"
key_in space  # pause on the frame the experience floats
# Paused when the game clock stands still from one turn to the next; the
# picture is then of a frame drawn while it stood.
clock_stands() {
  local a b
  a=$(ask game_time "^Game clock: ")
  sync_game 2
  b=$(ask game_time "^Game clock: ")
  [ "$a" = "$b" ]
}
wait_for 30 "the game to pause over the fallen grub" clock_stands
shot_now xp
# The heroes are read where they stand as the grub falls, while the game
# stands still: played on, a slow machine saw the rest of the pack fall too
# and the heroes walk back to their places by the hero in control before
# the run had read them once.
ask creatures "^3 creatures" >/dev/null
key_in space

grep -q "^[A-Za-z]* hits $g for " "$tmp/fight.console" || fail "no hero struck the grub: $(log)"
# The grub strikes back when it wins an exchange; four heroes at once can
# beat it before it does, so its blows are reported, not required.
echo "The grub struck $(grep -c "^$g hits [A-Za-z]* for " "$tmp/fight.console") blows"
# The floating text is drawn in its own green.
green=$(convert "$tmp/xp.png" txt:- | grep -ci "#32B432")
[ "$green" -ge 20 ] || fail "no \"+N xp\" over the grub ($green pixels of its colour)"

grep -q "^Creature $g at .* dead text \"+40 xp\"" "$tmp/fight.console" ||
  fail "the grub is not dead with its experience text: $(grep $g "$tmp/fight.console" | tail -1)"
# Each hero still standing has closed in, on this grub or on another of the
# pack that he fought (a hero struck in melee turns on his attacker), and has
# his share of the experience (within 20 of the grub: 40 shared).
foes_of() {  # the grub followed and every grub the hero struck or was struck by, a position each
  { echo "$g"; grep -o "^$1 hits Grub#[0-9]*" "$tmp/fight.console" | awk '{print $3}'
    grep -o "^Grub#[0-9]* hits $1 " "$tmp/fight.console" | awk '{print $1}'; } | sort -u |
    while read -r c; do grep "^Creature $c at " "$tmp/fight.console" | tail -1 | awk '{print $4, $6}'; done
}
closed_in() {  # hero x z
  foes_of "$1" | awk -v x="$2" -v z="$3" '{ if ((x-$1)^2 + (z-$2)^2 < 4.0^2) near = 1 } END { exit !near }'
}
# A hero still on his way when the others finish the grub is given half a
# minute of the game's own time to arrive: a loaded machine plays the game
# slower than the wall clock runs (a frame's time counts only up to a
# quarter second), so the wait is counted on the game clock, under a
# generous wall deadline. A hero counts as arrived once any reading finds
# him beside a foe: when the last of the pack falls the heroes go back to
# their places by the hero in control, as they should, and a hero who was
# in his fight at one reading may be back in his place at the next.
arrived=" "
note_arrivals() {  # fails while a hero standing in the last reading has not yet been seen beside a foe
  local away=0
  grep '^Hero ' "$tmp/fight.console" | tail -4 | grep -v ' dead text ' >"$tmp/heroes"
  while read -r _ who _ x _ z _; do
    case $arrived in *" $who "*) continue ;; esac
    if closed_in "$who" "$x" "$z"; then arrived="$arrived$who "; else away=1; fi
  done <"$tmp/heroes"
  return $away
}
note_arrivals || true  # the reading taken as the grub fell
game_clock() { ask game_time "^Game clock: " | awk '{ print $3 }'; }
arrive_until=$(($(game_clock) + 30000))
arrived_or_late() {
  ask creatures "^3 creatures" >/dev/null
  note_arrivals && return 0
  # The AI's own account of a hero still away (its orders, its path), once,
  # for the failure below to show.
  [ -n "${dumped:-}" ] || { console ai_dump; dumped=1; }
  [ "$(game_clock)" -ge "$arrive_until" ]
}
poll_for 300 arrived_or_late || fail "the game's clock stood while the heroes closed in: $(grep '^Game clock: ' "$tmp/fight.console" | tail -1)"
grep '^Hero ' "$tmp/fight.console" | tail -4 | grep -v ' dead text ' >"$tmp/heroes"
[ "$(wc -l <"$tmp/heroes")" -ge 2 ] || fail "the grub beat the party: $(grep '^Hero ' "$tmp/fight.console" | tail -4)"
# The experience rules on the demo's tables: each hero began the new game at
# level 1 with that level's experience; each grub that fell gave its type's
# "$Experience Gained:" x 2 (a layout's grub is of its type's level), shared
# (truncated) among the heroes standing at that moment, all within 20 of it
# in this fight. The hit log gives the order in which grubs and heroes fell;
# a grub shares as its death ends, so only those the last listing shows dead
# (the listing the heroes' experience comes from) have shared yet.
start_xp=$(awk '$1 == 1 { print $2; exit }' "$root/data/tables/experience.tbl")
grub_xp=$(sed -n 's/^\$Experience Gained: *\([0-9]*\).*/\1/p' "$root/data/tables/characterinfo/grub.tbl")
[ -n "$start_xp" ] && [ -n "$grub_xp" ] || fail "no experience values in the demo's tables"
[ $((grub_xp * 2)) -eq 40 ] || fail "the grub's table gives $((grub_xp * 2)) xp where \"+40 xp\" floated"
shared=$(grep '^Creature ' "$tmp/fight.console" | tail -3 | grep ' dead text ' | awk '{ printf " %s ", $2 }')
gained=$(awk -v total=$((grub_xp * 2)) -v shared="$shared" '
  / hits [A-Za-z#0-9]* for -?[0-9]*, -?[0-9]* left/ {
    for (i = 1; i <= NF; i++) if ($i == "hits") v = $(i + 1)
    left = $0; sub(/ left.*/, "", left); sub(/.*, /, "", left)
    if (left + 0 > 0 || v in fell) next
    fell[v] = 1
    if (v !~ /^Grub#/) standing--
    else if (index(shared, " " v " ")) gained += int(total / standing)
  }
  BEGIN { standing = 4 }
  END { print gained + 0 }' "$tmp/fight.console")
want=$((start_xp + gained))
while read -r _ who _ x _ z _ _ _ xp _; do
  case $arrived in *" $who "*) ;; *) fail "$who did not close in: at $x $z, his foes at $(foes_of "$who" | tr '\n' ';') $(grep -A4 "^$who at " "$tmp/fight.console" | head -5)"; ;; esac
  [ "$xp" -eq "$want" ] || fail "$who has $xp xp, not $start_xp and his shares of the fallen grubs ($want): $(cat "$tmp/heroes")"
done <"$tmp/heroes"

console "bags"
wait_console "bags$"
grep -q "^Bag at .* holds 2$" "$tmp/fight.console" || fail "no bag of two where the grub fell: $(grep -i bag "$tmp/fight.console")"
console "party_items"
wait_console "^Inventory "
before=$(grep "^Inventory " "$tmp/fight.console" | tail -1)
console "take_bag"
wait_console "^Took 2 from the bag"
console "party_items"
wait_console "^Inventory " 2
after=$(grep "^Inventory " "$tmp/fight.console" | tail -1)
grep -q "^Item Health Tonic x" "$tmp/fight.console" || fail "no tonic in the inventory: $(log | tail -8)"
g0=$(echo "$before" | awk '{print $(NF-1)}')
g1=$(echo "$after" | awk '{print $(NF-1)}')
[ "$g1" -gt "$g0" ] || fail "no gold from the bag: $before / $after"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
