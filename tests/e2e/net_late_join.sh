#!/usr/bin/env bash
# A player who comes late: the host (Hostess) and Aria play the demo's
# multiplayer level when a third game (Brand) asks to join. The host
# refuses it with "Game has already started.". The host leads everyone back
# to the game's pre-game room (as a level exit to no multiplayer level
# does); Brand's join is taken there, and the next level starts for all
# three, each reaching status 10 with the three heroes.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 3)
set -- $ports
hport=$1 aport=$2 bport=$3

# Brand finds the game while it waits for its players (a host answers the
# query only then, as the game list would have listed it) and asks to join
# once the level runs.
bob_finds() {
  net_launch bob "$bport" ""
  net_ready bob
  net_say bob "net_character Brand 2"
  net_wait bob "^Multiplayer character Brand, hero 2"
  net_found bob "net_query 127.0.0.1 $hport" "^Found game \"Latecomers\" at IP: 127.0.0.1 $hport"
}
net_before_begin=bob_finds net_max_players=3
net_two_play "$hport" "$aport" Latecomers

# During play: refused.
net_say bob "net_join 0"
net_wait bob "^Join failure: code 5: Game has already started\.$" 90
net_has bob "^Joined \"Latecomers\"" && fail "bob joined a game under way"
net_until host "net_players" "^Players: 2 netgame state 5"

# Back in the pre-game room, the same request is taken.
net_say host "net_room"
net_wait host "^Led back to the pre-game room"
for n in host alice; do net_wait $n "^Showing screen: level select" 90; done
net_until host "net_players" "^Players: 2 netgame state 1"
net_say bob "net_join 0"
net_wait bob "^Joined \"Latecomers\" as player 2" 90
net_wait host "Brand has entered the game\." 60
net_wait alice "Brand has entered the game\." 60
net_wait bob "Hostess has entered the game\." 60
net_wait bob "Aria has entered the game\." 60
net_until host "net_players" "^Player 2: Brand .* status 3"
net_until host "net_players" "^Player 1: Aria .* status 3"

# The next level, for all three.
before=$(grep -c "^Local player status 10" "$tmp/host/console")
abefore=$(grep -c "^Local player status 10" "$tmp/alice/console")
net_say host "net_level 0"
net_wait host "^Game level 0"
net_say host "net_begin"
net_more_wait() { poll_for 240 net_more "$1" "^Local player status 10" "$2" || fail "$1: never played the next level: $(tail -15 "$tmp/$1/console")"; }
net_more_wait host "$before"
net_more_wait alice "$abefore"
net_wait bob "^Local player status 10" 240
net_three_heroes
net_shot bob late_bob
net_alive host alice bob
echo "PASS"
