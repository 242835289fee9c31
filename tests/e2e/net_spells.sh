#!/usr/bin/env bash
# Spells and summons between two game processes on 127.0.0.1: the host's
# hero casts a fire bolt at a creature, and both machines list the creature
# with the same hit points, struck; the client's hero casts Summon Golem,
# and both list the golem in the world, standing in the same place; moved
# in one world alone, the copies end where the client has it.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 2)
set -- $ports
net_two_play "$1" "$2" Meadow
# One scout is left to be struck; the others would join in.
for c in 'Kasdrian Scout#$m1_scout2' 'Kasdrian Scout#$m1_scout3' 'Barbarian Fighter#boss'; do
  net_say host "net_slay \"$c\""
  net_wait host "^Slew ${c//$/\\$}"
done
scout='Kasdrian Scout#$m1_scout1'
# entry NAME WHO: the line of WHO (or of the first whose name begins so) in a new `creatures` answer of that game
# ("Hero ..." or "Creature ..."), empty when it lists none.
entry() {
  local start
  start=$(wc -l <"$tmp/$1/console")
  net_say "$1" creatures
  poll_for 30 net_after "$1" "$start" '^[0-9]* creatures$' || fail "$1: no answer on its creatures"
  tail -n +"$((start + 1))" "$tmp/$1/console" | grep -E '^(Hero|Creature) ' |
    awk -v n="$2" 'index($0, n) == index($0, " ") + 1 { print; exit }'
}
place_of() { sed -n 's/.* at \([-0-9.]*\) [-0-9.]* \([-0-9.]*\) hp .*/\1 \2/p' <<<"$1"; }
hp_of() { sed -n 's/.* hp \([0-9-]*\) .*/\1/p' <<<"$1"; }
# Both machines list WHO with the same hit points, below FULL.
same_hp() {
  local h a
  h=$(entry host "$1") a=$(entry alice "$1")
  net_seen="host: $h; alice: $a"
  [ -n "$h" ] && [ -n "$a" ] && [ "$(hp_of "$h")" = "$(hp_of "$a")" ] && [ "$(hp_of "$h")" -lt "$2" ]
}
# Both machines list WHO within 0.5 of each other, as the pattern says.
both_list() {
  local h a
  h=$(entry host "$1") a=$(entry alice "$1")
  net_seen="host: $h; alice: $a"
  grep -q -- "$2" <<<"$h" && grep -q -- "$2" <<<"$a" || return 1
  awk -v p="$(place_of "$h")" -v q="$(place_of "$a")" \
    'BEGIN { split(p, u); split(q, v); exit !((u[1] - v[1]) ^ 2 + (u[2] - v[2]) ^ 2 <= 0.25) }'
}

full=$(hp_of "$(entry host "$scout")")
[ -n "$full" ] || fail "host: no $scout"
# A bolt may miss (one in ten): the hero casts again, at most four times.
struck=0
for _ in 1 2 3 4; do
  mark=$(net_mark host "^Hostess casts Fire Bolt at ")
  net_say host "cast 25 \"$scout\""
  net_next host "^Hostess casts Fire Bolt at " "$mark"
  poll_for 20 same_hp "$scout" "$full" && { struck=1; break; }
done
[ $struck = 1 ] || fail "the fire bolt's damage differs or none: $net_seen"
echo "struck: $net_seen"
# The golem fights in its summoner's group, which would send it at the
# scout: slain first, it leaves the summon nobody to fight.
net_say host "net_slay \"$scout\""
slain() {
  local h a e
  h=$(entry host "$scout") a=$(entry alice "$scout")
  net_seen="host: $h; alice: $a"
  for e in "$h" "$a"; do [ -z "$e" ] || grep -q " hp \(0\|-\)" <<<"$e" || return 1; done
}
poll_for 30 slain || fail "the scout was not slain on both machines: $net_seen"

net_say alice "cast 38"
net_wait alice "^Aria casts Summon Golem at Aria"
poll_for 60 both_list "Golem#" " hp [1-9]" || fail "the golem is not in both worlds alike: $net_seen"
echo "summoned: $net_seen"

# A summon pushed elsewhere in one world alone ends where its summoner's
# machine has it once it rests: moved on the client that summoned it, it
# goes back to stand by its summoner there and the host's copy follows;
# moved on the host, the copy is set back.
golem=$(entry alice "Golem#")
name=${golem#* } name=${name%% at *}
read -r gx gz <<<"$(place_of "$golem")"
nx=$(awk -v x="$gx" 'BEGIN { print x + 1.5 }')
# rest_alike NAME: the host lists NAME at rest, and its summoner's machine
# idle or standing by its summoner, within 0.5 of each other.
rest_alike() {
  local h a
  h=$(entry host "$1") a=$(entry alice "$1")
  net_seen="host: $h; alice: $a"
  grep -q " ai 1/" <<<"$h" && grep -q " ai \(1/\|2/5 \)" <<<"$a" || return 1
  awk -v p="$(place_of "$h")" -v q="$(place_of "$a")" \
    'BEGIN { split(p, u); split(q, v); exit !((u[1] - v[1]) ^ 2 + (u[2] - v[2]) ^ 2 <= 0.25) }'
}
mark=$(net_mark alice "^Placed ")
net_say alice "entity_place \"$name\" $nx $gz"
net_next alice "^Placed " "$mark"
poll_for 30 rest_alike "$name" || fail "the host's golem did not follow its summoner's: $net_seen"
mark=$(net_mark host "^Placed ")
net_say host "entity_place \"$name\" $(awk -v x="$gx" 'BEGIN { print x - 1.5 }') $gz"
net_next host "^Placed " "$mark"
poll_for 30 rest_alike "$name" || fail "the host's golem was not set back: $net_seen"
echo "set back at rest: $net_seen"

net_alive host alice
echo "PASS"
