#!/usr/bin/env bash
# A spell's "alert" in the running game, as a player meets it on the demo
# world: a Giant Salamanka dozes at the level's west edge with its back to
# the hero, too far to notice him, and stays idle while the game runs. The
# hero casts a Fire Bolt at it (the console's cast order, as a hot-button
# click would); struck, the beast takes the caster as the one to fight (its
# AI enters combat) and comes at him: it stands nearer him than where it
# stood, and reaches him (a picture of the two).
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game joined
log="$tmp/joined.console"
# The leader alone (the other heroes would go for any monster they see),
# knowing every school.
console "max_skills 1"
wait_console "[Mm]ax_skills is TRUE"
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game
console "load_mlayout rand-forest01-idle"
sync_game
key_in space  # the layout load paused the game

beast="Giant Salamanka#[0-9]*"
beast_line() { ask creatures "creatures$" >/dev/null; grep "^Creature $beast at " "$log" | tail -1; }
# Ground distance from the caster (the leader, member 0) to the beast.
apart() {
  local h b
  h=$(leader_at); b=$(beast_line | awk '{print $5, $7}')
  echo "$h $b" | awk '{ print sqrt(($1 - $3)^2 + ($2 - $4)^2) }'
}
line=$(beast_line)
[ -n "$line" ] || fail "no beast on the level: $(tail -10 "$log")"
# Idle (AI state 1) now and still idle after whole turns of the game.
echo "$line" | grep -q " ai 1/" || fail "the beast is not idle before the bolt: $line"
sync_game 10
line=$(beast_line)
echo "$line" | grep -q " ai 1/" || fail "the beast woke before the bolt: $line"
# Nor has the hero gone for it.
grep "^Hero " "$log" | tail -1 | grep " ai 3/" && fail "the hero went for the beast before the bolt"
start=$(echo "$line" | awk '{print $5, $7}')
hp0=$(echo "$line" | awk '{print $9}')
before=$(apart)
echo "The beast dozes at $start, $before from the leader"

console "cast 25"
wait_console "^Ruvizo casts Fire Bolt at $beast\$"
# Struck, the beast fights (AI state 3) and closes in on the caster.
fights() { beast_line | grep -q " ai 3/"; }
wait_for 30 "the beast to turn on the caster: $(beast_line)" fights
struck() { awk -v h="$(beast_line | awk '{print $9}')" -v h0="$hp0" 'BEGIN { exit !(h < h0) }'; }
wait_for 30 "the bolt to strike the beast ($hp0 hit points)" struck
# How much nearer the caster the beast stands than where it dozed (the
# heroes may walk to it too, so its own steps are what count).
nearer() {
  echo "$(leader_at) $(beast_line | awk '{print $5, $7}') $start" |
    awk '{ print sqrt(($1 - $5)^2 + ($2 - $6)^2) - sqrt(($1 - $3)^2 + ($2 - $4)^2) }'
}
closer() { awk -v d="$(nearer)" 'BEGIN { exit !(d > 2.0) }'; }
wait_for 60 "the beast to come at the caster" closer
echo "The beast came $(nearer) nearer the leader; now $(apart) apart"
# The picture when it has come to blows with him.
at_hand() { awk -v d="$(apart)" 'BEGIN { exit !(d < 4.0) }'; }
wait_for 90 "the beast to reach the caster" at_hand
shot_now alerted
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
