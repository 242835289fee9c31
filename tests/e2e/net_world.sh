#!/usr/bin/env bash
# Two game processes on 127.0.0.1 share one level's world: a host
# (Hostess) and a client (Aria) begin the demo's multiplayer level and reach
# status 10. The client uses a closed door as a click on it does: the host
# opens it and the door stands open on both machines. The client types a
# chat line in its window (Enter, the text, Enter): the line shows on both
# machines, and both windows are pictured with it on the screen. Then each
# player's hero walks (walk_to), and once it stands the other machine shows
# it standing within 0.5 of the same place; a copy set 2 away on the
# client's machine alone is set back at rest within seconds.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 2)
set -- $ports
hport=$1 aport=$2

net_two_play "$hport" "$aport" Meadow

# The door stands shut on both machines; the client's use opens it on the
# host, whose word opens it on the client.
door=invis-door01
for n in host alice; do net_until $n "door_state $door" "^Door $door is closed"; done
net_say alice "door_use $door"
net_wait alice "^Used door $door"
net_until host "door_state $door" "^Door $door is open"
net_until alice "door_state $door" "^Door $door is open"

# A line typed in the client's window reaches both machines: the client's
# window takes the keyboard, so that no key reaches the host's game.
net_key alice Return
net_type alice "hello meadow"
net_key alice Return
net_wait alice "^Chat line 1: hello meadow" 60
net_wait host "^Chat line 1: hello meadow" 60
for n in host alice; do ! net_has $n "^Chat line 0: " || fail "$n: the host's game took keys typed for the client"; done
net_shot alice chat_alice
net_shot host chat_host

# Each player's walk shows on the other machine: the host's hero walks
# away from the start, then the client's to stand beside it, and each
# machine shows the other's hero standing where its owner's machine put
# it, in view of its own. The level's creatures would draw the heroes into
# a fight on the way: they go first.
for c in 'Kasdrian Scout#$m1_scout1' 'Kasdrian Scout#$m1_scout2' 'Kasdrian Scout#$m1_scout3' 'Barbarian Fighter#boss'; do
  net_say host "net_slay \"$c\""
  net_wait host "^Slew ${c//$/\\$}"
done
net_walk_seen host Hostess -1 4 alice
net_walk_seen alice Aria 1 4 host
# Neither walk moved the other player's hero on either machine.
for n in host alice; do
  poll_for 30 net_standing $n Hostess -1 4 || fail "$n: Hostess moved on to $net_seen"
  poll_for 30 net_standing $n Aria 1 4 || fail "$n: Aria stands at $net_seen"
done
# A copy left standing elsewhere, as a fight's pushes leave one: Aria's
# machine sets the host's hero 2 away, and the host's word at rest sets it
# back where the host has it, at rest.
read -r hx hz _ <<<"$(net_hero host Hostess)"
net_say alice "entity_place \"Hostess\" $(awk -v x="$hx" 'BEGIN { print x + 2 }') $hz"
net_wait alice "^Placed Hostess at "
poll_for 30 net_standing alice Hostess "$hx" "$hz" || fail "alice: Hostess's copy stays at $net_seen, not at $hx $hz"
net_shot alice walk_alice
net_shot host walk_host
net_alive host alice
echo "PASS"
