#!/usr/bin/env bash
# The tentacle beasts of demo_pool. Four stand in the pool; `tentacles`
# puts Ruvizo in control at "$npc034" on its edge with Rivud beside him
# (the other two heroes out of the fight), and three of the beasts go under
# while one stays up and swipes at the heroes in its reach: each swipe
# strikes, in the one blow, every hero its reach takes in. Each beast put at
# 0 hit points through ai_study plays its death and is gone: the one up at
# once, the others as `tentacle_test` brings them up in turn.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game pool
log="$tmp/pool.console"
console "full_party 1"
wait_console "[Ff]ull_party is TRUE"
pick_level demo_pool
wait_console "ENDING LOAD OF demo_pool"
sync_game
# The run is about the beasts' blows, not who outlasts whom.
console immortal
wait_console "Players_immortal is TRUE"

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
up=""
for n in 1 2 3 4; do grep -q "^Tentacle$n dives$" "$log" || up=Tentacle$n; done
[ -n "$up" ] || fail "none stayed up: $(grep 'dives$' "$log")"
ask tentacle_dump "^Tentacle4 flags " >/dev/null
for n in 1 2 3 4; do
  flags=$(grep "^Tentacle$n flags " "$log" | tail -1 | awk '{ print $3 }')
  if [ "Tentacle$n" = "$up" ]; then
    [ "$flags" = 0 ] || fail "$up, up, has flags $flags"
  else
    [ $((flags & 1)) = 1 ] || fail "Tentacle$n did not go under: flags $flags"
  fi
done
reach=$(grep "^$up flags " "$log" | tail -1 | sed 's/.* reach \([0-9.]*\) .*/\1/')

# The heroes in the reach of the one up, in the ground plane, as they stand
# now (Rivud, whom the party's AI leads, comes and goes).
in_reach() {
  ask creatures "creatures$" >/dev/null
  local b h
  b=$(grep "^Creature $up at " "$log" | tail -1)
  for h in Ruvizo Rivud; do
    grep "^Hero $h at " "$log" | tail -1 |
      awk -v b="$b" -v r="$reach" -v h="$h" '{ split(b, p, " "); dx = $4 - p[4]; dz = $6 - p[6];
        if (dx * dx + dz * dz < r * r) print h }'
  done | sort | tr '\n' ' '
}
# Whether one blow struck all of them: the lines of one swipe follow each
# other in the log, one a hero.
swept() {
  local want
  want=$(in_reach)
  [ -n "$want" ] || return 1
  awk -v up="$up" -v want="$want" '
    function check(   i, all) { if (n) { all = 1; for (i in w) if (!(w[i] in got)) all = 0; if (all) found = 1 }
                                n = 0; delete got }
    BEGIN { split(want, w, " ") }
    $1 == up && $2 == "hits" { got[$3] = 1; n++; next }
    { check() }
    END { check(); exit !found }' "$log"
}
wait_console "^$up hits " 1 1200
poll_for 120 swept || fail "no swipe of $up struck every hero in its reach ($(in_reach)): $(grep "^$up hits " "$log" | tail -6)"
grep "^$up hits " "$log" | tail -4
shot_now fighting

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
