#!/usr/bin/env bash
# Three game processes on 127.0.0.1 play the demo's multiplayer level
# together: each picks a multiplayer character of its own (Hostess, Aria,
# Brand), the two clients join the host's game, and the host begins. Every
# machine goes through the player data and handle exchange to status 10,
# knows the other two by name ("... has entered the game."), and has three
# heroes, each named after its player, the others' at the places their own
# machines gave them. The host's hero and a client's attack one scout, which
# dies once everywhere with the same hit points left. The level's boss dies
# on the host and every machine counts the level complete. A client leaves
# with Shift+Escape: the others post "Aria has left the game.", her hero
# leaves their worlds and party bars, and they play on with two.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 3)
set -- $ports
hport=$1 aport=$2 bport=$3

net_three_play "$hport" "$aport" "$bport"
net_alive host alice bob

# Every machine has the three heroes, named after their players.
net_three_heroes
# The host's hero stands on the client where the host put it.
pos_of() { grep "^Member [0-9]: $2 at " "$tmp/$1/console" | tail -1 | awk '{print $5, $7}'; }
# Two looks taken one after the other: a hero walking into a fight is
# somewhere else at each, and the two are asked again until they agree.
same_place() {
  read -r hx hz <<<"$(pos_of host Hostess)"
  read -r ax az <<<"$(pos_of alice Hostess)"
  awk -v a="$hx" -v b="$hz" -v c="$ax" -v d="$az" 'BEGIN { dx = a - c; dz = b - d; exit !(dx * dx + dz * dz <= 0.25) }' &&
    return 0
  echo "note: the host's hero at $hx $hz on the host and $ax $az on alice; asked again"
  net_until host "party_positions" "^Level masad, 3 members"
  net_until alice "party_positions" "^Level masad, 3 members"
  return 1
}
poll_for 60 same_place || fail "the host's hero stands at $hx $hz on the host and $ax $az on alice"
net_shot alice play_alice

# The host's hero and Aria's attack the same scout: it dies once on every
# machine, with the same hit points left on each.
# A level-1 hero scratches a scout: the host leaves it a few hit points
# (its own record of them; the blow that kills it carries them to all).
net_say host 'ai_study "Kasdrian Scout#$m1_scout1"'
net_wait host '^Study object is Kasdrian Scout#\$m1_scout1'
net_say host 'health 0.03'
net_wait host '^Health: '
net_say host 'party_attack "Kasdrian Scout#$m1_scout1"'
net_wait host '^Party of 1 attacks Kasdrian Scout#\$m1_scout1'
net_say alice 'party_attack "Kasdrian Scout#$m1_scout1"'
net_wait alice '^Party of 1 attacks Kasdrian Scout#\$m1_scout1'
scout_dead='^Creature Kasdrian Scout#\$m1_scout1 at .* target -\?[0-9]* dead'
for n in host alice bob; do
  for i in $(seq 1 180); do
    net_say $n creatures
    poll_for 1 net_has $n "$scout_dead" && break
  done
  net_has $n "$scout_dead" || fail "$n: the scout never died: $(grep '^Creature Kasdrian Scout#.m1_scout1' "$tmp/$n/console" | tail -3)"
done
hp_of() { grep "$scout_dead" "$tmp/$1/console" | tail -1 | sed 's/.* hp \([-0-9.]*\) .*/\1/'; }
for n in alice bob; do
  [ "$(hp_of $n)" = "$(hp_of host)" ] || fail "the scout died with $(hp_of host) hit points on the host and $(hp_of $n) on $n"
done
# One blow on the host left it without hit points, and no machine has it
# alive again after its death.
kills=$(grep -c 'hits Kasdrian Scout#\$m1_scout1 for [0-9]*, \(-[0-9.]*\|0\) left' "$tmp/host/console")
[ "$kills" -eq 1 ] || fail "the host saw $kills killing blows on the scout"
for n in host alice bob; do
  net_until $n creatures '^[0-9]* creatures$'
  grep '^Creature Kasdrian Scout#\$m1_scout1 ' "$tmp/$n/console" | tail -1 | grep -q ' dead text' ||
    fail "$n: the scout lives again: $(grep '^Creature Kasdrian Scout#.m1_scout1 ' "$tmp/$n/console" | tail -1)"
done
grep -q "Party of 1 attacks" "$tmp/bob/console" && fail "bob ordered an attack"

# The level's boss dies on the host: row 0 is complete on every machine.
net_wait host "^Level watch: row 0, Barbarian Fighter#boss watched"
net_say host 'net_slay "Barbarian Fighter#boss"'
net_wait host "^Slew Barbarian Fighter#boss"
for n in host alice bob; do net_wait $n "^Level row 0 completed"; done

# Aria leaves; the others hear of it, lose her hero and go on.
net_key alice shift+Escape
net_wait alice "^Left the networked game"
net_wait host "Aria has left the game\."
net_wait bob "Aria has left the game\."
net_until host "net_players" "^Players: 2 netgame state 5"
for n in host bob; do net_hero_gone $n Aria Hostess Brand; done
net_shot bob left_bob
net_alive host bob
echo "PASS"
