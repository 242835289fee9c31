#!/usr/bin/env bash
# A host and a client on 127.0.0.1 with a lossy path between them: the
# client reaches the host only through our relay, which drops 10% of the
# datagrams each way, reorders 10%, duplicates 2% and delays them. The
# client still finds the game, joins it with its password, and both load
# the level the host chooses and report status 5.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 3)
set -- $ports
hport=$1 cport=$2 rport=$3

"$bin/udp_relay" --listen "$rport" --target "127.0.0.1:$hport" --seed 71 --seconds 300 \
  --drop 0.10 --reorder 0.10 --duplicate 0.02 --delay 5-40 >"$tmp/relay.out" 2>&1 &
net_pid[relay]=$!

net_launch host "$hport" ""
net_launch carol "$cport" ""
net_ready host
net_ready carol

net_say host "net_host Marsh reeds 2"
net_wait host "^Hosting \"Marsh\" for 2 players on port $hport"

# The query may be lost on the way there or back: asked again until found.
net_found carol "net_query 127.0.0.1 $rport" "^Found game \"Marsh\" at IP: 127.0.0.1 $rport"
net_say carol "net_join 0 reeds"
# A lost request or acceptance is sent again after 7 s.
net_wait carol "^Joined \"Marsh\" as player 1" 60
net_until host "net_players" "^Player 1: .* status 3" 

net_say host "net_level 0"
net_wait host "^Game level 0"
net_say host "net_begin"
net_wait host "^Starting level masad with masad_m1"
net_wait carol "^Starting level masad with masad_m1" 60
net_wait host "^Local player status 5" 90
net_wait carol "^Local player status 5" 90
net_alive host carol relay
net_shot carol masad_through_relay
echo "PASS"
