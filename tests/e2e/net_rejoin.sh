#!/usr/bin/env bash
# Players who leave a game and join it again, without restarting their
# games. Three game processes on 127.0.0.1 play the demo's multiplayer
# level (Hostess hosts, Aria and Brand join). Aria leaves by Shift+Escape:
# her hero leaves the host's and Brand's worlds and party bars. The host
# leads the others back to the pre-game room, Aria's same game joins again,
# and the next level starts for all three, each with the three heroes.
# Then a game of two: Brand leaves by net_leave and quits; Aria leaves by
# net_leave, joins again, and the host and she play the next level. Last,
# Aria leaves while the level after starts: the host plays it alone, and
# she joins again for the one after.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 3)
set -- $ports
hport=$1
net_three_play "$1" "$2" "$3"
net_three_heroes
net_alive host alice bob

# ---- three players: Aria leaves by Shift+Escape and comes back ----
left=$(net_mark alice "^Left the networked game")
net_key alice shift+Escape
net_next alice "^Left the networked game" "$left"
net_wait host "Chat line -1: Aria has left the game\." 60
net_wait bob "Chat line -1: Aria has left the game\." 60
for n in host bob; do net_hero_gone $n Aria Hostess Brand; done
net_until host "net_players" "^Players: 2 netgame state 5"

rejoin_room 2 bob
rejoin_aria bob
net_until host "net_players" "^Players: 3 netgame state 1"
next_level host alice bob
net_three_heroes
net_alive host alice bob

# ---- two players: Brand quits, Aria leaves by net_leave and comes back ----
left=$(net_mark bob "^Left the networked game")
net_say bob "net_leave"
net_next bob "^Left the networked game" "$left"
net_wait host "Chat line -1: Brand has left the game\." 60
kill "${net_pid[bob]}"
wait "${net_pid[bob]}" 2>/dev/null
unset 'net_pid[bob]'
left=$(net_mark alice "^Left the networked game")
net_say alice "net_leave"
net_next alice "^Left the networked game" "$left"
net_until host "net_players" "^Players: 1 netgame state 5"
rejoin_room 1
rejoin_aria
net_until host "net_players" "^Players: 2 netgame state 1"
next_level host alice
for n in host alice; do
  net_until $n "party_positions" "^Level masad, 2 members"
  for who in Hostess Aria; do
    grep -q "^Member [0-9]: $who at " "$tmp/$n/console" || fail "$n: no hero for $who"
  done
done
net_shot alice rejoin_alice
net_alive host alice

# ---- Aria leaves while the next level starts, and comes back ----
rejoin_room 2 alice
started=$(net_mark alice "^Starting level masad")
hs=$(net_mark host "^Local player status 10")
net_say host "net_level 0"
net_say host "net_begin"
net_next alice "^Starting level masad" "$started" 60
left=$(net_mark alice "^Left the networked game")
net_say alice "net_leave"
net_next alice "^Left the networked game" "$left"
# The host plays the level alone.
net_next host "^Local player status 10" "$hs" 240
net_until host "net_players" "^Players: 1 netgame state 5"
rejoin_room 1
rejoin_aria
next_level host alice
net_until alice "party_positions" "^Level masad, 2 members"
net_alive host alice
echo "PASS"
