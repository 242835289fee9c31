#!/usr/bin/env bash
# Leaving and joining again over a lossy path: Aria's game reaches the host
# only through our relay (5% loss and reordering each way, 2% duplicates,
# 5-40 ms delays). The two play the demo's multiplayer level; Aria leaves
# (first by Shift+Escape, then by net_leave), her hero leaves the host's
# world and party bar, the host leads back to the pre-game room, and Aria's
# same game joins again and plays the next level with the host each time.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 3)
set -- $ports
hport=$1 aport=$2 rport=$3
"$bin/udp_relay" --listen "$rport" --target "127.0.0.1:$hport" --seed 97 --seconds 540 \
  --drop 0.05 --reorder 0.05 --duplicate 0.02 --delay 5-40 >"$tmp/relay.out" 2>&1 &
net_pid[relay]=$!

net_two_play "$hport" "$aport" Meadow "$rport"

for how in shift+Escape net_leave; do
  left=$(net_mark alice "^Left the networked game")
  gone=$(net_mark host "Chat line -1: Aria has left the game\.")
  if [ "$how" = net_leave ]; then net_say alice net_leave; else net_key alice "$how"; fi
  net_next alice "^Left the networked game" "$left"
  net_next host "Chat line -1: Aria has left the game\." "$gone" 60
  net_hero_gone host Aria Hostess
  net_until host "net_players" "^Players: 1 netgame state 5"

  shown=$(net_mark host "^Showing screen: level select")
  net_say host "net_room"
  net_next host "^Showing screen: level select" "$shown" 90
  net_until host "net_players" "^Players: 1 netgame state 1"

  # Aria's game, with nothing left of the game it left, finds it again
  # through the relay and joins.
  net_until alice "net_players" "^Reliable connections: 0"
  found=$(net_mark alice "^Found game \"Meadow\" at IP: 127.0.0.1 $rport")
  for _ in $(seq 1 20); do
    net_say alice "net_query 127.0.0.1 $rport"
    poll_for 2 net_more alice "^Found game \"Meadow\" at IP: 127.0.0.1 $rport" "$found" && break
  done
  net_more alice "^Found game \"Meadow\" at IP: 127.0.0.1 $rport" "$found" || fail "alice: the game is not found again"
  joined=$(net_mark alice "^Joined \"Meadow\" as player")
  net_say alice "net_join 0"
  net_next alice "^Joined \"Meadow\" as player" "$joined" 90
  net_until host "net_players" "^Player [0-9]: Aria .* status 3"

  hs=$(net_mark host "^Local player status 10")
  as=$(net_mark alice "^Local player status 10")
  net_say host "net_level 0"
  net_say host "net_begin"
  net_next host "^Local player status 10" "$hs" 240
  net_next alice "^Local player status 10" "$as" 240
  for n in host alice; do
    net_until $n "party_positions" "^Level masad, 2 members"
  done
  net_alive host alice relay
done
net_shot alice rejoin_relay_alice
echo "PASS"
