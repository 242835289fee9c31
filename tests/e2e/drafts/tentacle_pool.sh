#!/usr/bin/env bash
# The tentacle beasts of demo_pool. Four stand in the pool; `tentacles`
# puts Ruvizo in control at "$npc034" on its edge with Rivud beside him
# (the other two heroes out of the fight), and three of the beasts go under
# while one stays up and swipes at the heroes in its reach. Each beast put
# at 0 hit points through ai_study plays its death and is gone: the one up
# at once, the others as `tentacle_test` brings them up in turn.
# A draft, not yet registered: it passes up to the dives, but in the running
# game the beast that stays up turns to face Ruvizo and swings without a
# "hits" line in two minutes; moved beside lib.sh once its blows land.
. "${BASH_SOURCE%/*}/../lib.sh"

root="$tmp/demo"
write_demo "$root"
start_game pool
log="$tmp/pool.console"
console "full_party 1"
wait_console "[Ff]ull_party is TRUE"
pick_level demo_pool
wait_console "ENDING LOAD OF demo_pool"
sync_game

ask creatures "creatures$" >/dev/null
[ "$(grep -c '^Creature Tentacle[1-4] at ' "$log")" -ge 4 ] || fail "not four beasts in the pool: $(grep '^Creature' "$log")"
shot before

console tentacles
wait_console "^Tentacles round Ruvizo at "
set -- $(grep "^Tentacles round Ruvizo at " "$log" | tail -1)
awk -v x="$5" -v z="$7" 'BEGIN { exit !(x * x + (z - 1) ^ 2 < 0.01) }' || fail "Ruvizo is not at \$npc034: $*"
[ "$(controlled)" = Ruvizo ] || fail "Ruvizo is not in control: $(controlled)"

# Seven seconds on, three go under with a splash; one stays up.
wait_console "^Tentacle[1-4] dives$" 3 900
sleep 1
[ "$(grep -c '^Tentacle[1-4] dives$' "$log")" -eq 3 ] || fail "not three dives: $(grep 'dives$' "$log")"
up=""
for n in 1 2 3 4; do grep -q "^Tentacle$n dives$" "$log" || up=Tentacle$n; done
[ -n "$up" ] || fail "none stayed up"

# The one up strikes the heroes within its reach: each blow is a line.
wait_console "^$up hits " 1 1200
grep "^$up hits " "$log" | head -3
shot fighting

# At 0 hit points the one up plays its death and is gone.
ask "ai_study $up" "^Study object is " >/dev/null
ask "health 0" "^Health: " >/dev/null
wait_console "^$up is gone$" 1 600
# The others, put at 0 under water, die as the quick cycle brings each up.
for n in 1 2 3 4; do
  [ "Tentacle$n" = "$up" ] && continue
  ask "ai_study Tentacle$n" "^Study object is Tentacle$n" >/dev/null
  ask "health 0" "^Health: " >/dev/null
done
console tentacle_test
wait_console "^Tentacle[1-4] is gone$" 4 1800
ask creatures "creatures$" >/dev/null
settle
shot after
echo "PASS"
