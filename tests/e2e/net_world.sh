#!/usr/bin/env bash
# Two game processes on 127.0.0.1 share one level's world: a host
# (Hostess) and a client (Aria) begin the demo's multiplayer level and reach
# status 10. The client uses a closed door as a click on it does: the host
# opens it and the door stands open on both machines. The client types a
# chat line in its window (Enter, the text, Enter): the line shows on both
# machines, and both windows are pictured with it on the screen.
. "${BASH_SOURCE%/*}/lib.sh"
. "${BASH_SOURCE%/*}/net_lib.bash"

ports=$(net_ports 2)
set -- $ports
hport=$1 aport=$2

net_launch host "$hport" ""
net_launch alice "$aport" ""
net_ready host
net_ready alice

net_say host "net_character Hostess 0"
net_wait host "^Multiplayer character Hostess, hero 0"
net_say alice "net_character Aria 1"
net_wait alice "^Multiplayer character Aria, hero 1"

net_say host "net_host Meadow - 2"
net_wait host "^Hosting \"Meadow\" for 2 players on port $hport"
net_found alice "net_query 127.0.0.1 $hport" "^Found game \"Meadow\" at IP: 127.0.0.1 $hport"
net_say alice "net_join 0"
net_wait alice "^Joined \"Meadow\" as player"
net_wait host "Aria has entered the game\."
net_until host "net_players" "^Player 1: Aria .* status 3"

net_say host "net_level 0"
net_wait host "^Game level 0"
net_say host "net_begin"
for n in host alice; do net_wait $n "^========== ENDING LOAD OF masad" 120; done
for n in host alice; do net_wait $n "^Local player status 10" 120; done
net_alive host alice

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
net_alive host alice
echo "PASS"
