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

# rejoin_room COUNT NAME...: the host leads the games named back to the
# pre-game room, where it has COUNT players.
rejoin_room() {
  local count=$1 n
  shift
  declare -A shown=()
  local led
  led=$(net_mark host "^Led back to the pre-game room")
  for n in host "$@"; do shown[$n]=$(net_mark $n "^Showing screen: level select"); done
  net_say host "net_room"
  net_next host "^Led back to the pre-game room" "$led"
  for n in host "$@"; do net_next $n "^Showing screen: level select" "${shown[$n]}" 90; done
  net_until host "net_players" "^Players: $count netgame state 1"
}
# rejoin_aria PLAYERS...: Aria's game, out of the game, finds it and joins
# again; the host and every other player hear of her, and she of them.
rejoin_aria() {
  local n before
  before=$(grep -c "^Joined \"Meadow\" as player" "$tmp/alice/console")
  net_until alice "net_players" "^Reliable connections: 0"
  # The list of games went with the game left: the host is asked anew.
  found=$(net_mark alice "^Found game \"Meadow\"")
  for _ in $(seq 1 20); do
    net_say alice "net_query 127.0.0.1 $hport"
    poll_for 2 net_more alice "^Found game \"Meadow\" at IP: 127.0.0.1 $hport" "$found" && break
  done
  net_more alice "^Found game \"Meadow\"" "$found" || fail "alice: the game is not found again"
  net_say alice "net_join 0"
  poll_for 90 net_more alice "^Joined \"Meadow\" as player" "$before" ||
    fail "alice: never joined again: $(tail -15 "$tmp/alice/console")"
  net_until host "net_players" "^Player [0-9]: Aria .* status 3"
  for n in "$@"; do net_until $n "net_players" "^Player [0-9]: Aria .* status 3"; done
}
# next_level PLAYERS...: the host begins level 0 again and every game named
# (the host among them) plays it at status 10.
next_level() {
  local n
  declare -A before=()
  for n in "$@"; do before[$n]=$(grep -c "^Local player status 10" "$tmp/$n/console"); done
  net_say host "net_level 0"
  net_wait host "^Game level 0"
  net_say host "net_begin"
  for n in "$@"; do
    poll_for 240 net_more "$n" "^Local player status 10" "${before[$n]}" ||
      fail "$n: never played the next level: $(tail -15 "$tmp/$n/console")"
  done
}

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
