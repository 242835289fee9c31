#!/usr/bin/env bash
# Three game processes on 127.0.0.1 and the test tracker: a host makes a
# game for two players with a password and registers it at the tracker; one
# client finds it through the loopback broadcast, is refused for a wrong
# password ("Incorrect password.") and joins with the right one; a third,
# which asks no local network, finds it through the tracker and is refused
# because the game is full ("Game is full."). The host chooses the demo's
# multiplayer level and begins: host and client both load Masad and report
# status 5.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 4)
set -- $ports
hport=$1 aport=$2 bport=$3 tport=$4

"$bin/test_tracker" --port "$tport" --seconds 300 >"$tmp/tracker.out" 2>&1 &
net_pid[tracker]=$!
wait_for 30 "the tracker to listen" grep -q "^test_tracker: listening on port $tport" "$tmp/tracker.out"

net_launch host "$hport" "GameTracker: \"127.0.0.1\"
TrackerPort: $tport"
net_launch alice "$aport" "BroadcastAddress: \"127.255.255.255\"
BroadcastPort: $hport"
net_launch bob "$bport" "GameTracker: \"127.0.0.1\"
+nobroadcast
TrackerPort: $tport"
net_ready host
net_ready alice
net_ready bob

net_say host "net_host Meadow secret 2"
net_wait host "^Hosting \"Meadow\" for 2 players on port $hport"
net_wait host "^Local player status 3"
wait_for 30 "the tracker to register the host's game" \
  grep -q "^test_tracker: registered \"Meadow\" .* at 127.0.0.1:$hport$" "$tmp/tracker.out"

# The client finds the game through the broadcast on the loopback network.
net_found alice "net_browse" "^Found game \"Meadow\" at IP: 127.0.0.1 $hport"
net_say alice "net_games"
net_wait alice "^Game 0: \"Meadow\" IP: 127.0.0.1 $hport players 1 of 2"

net_say alice "net_join 0 wrong"
net_wait alice "^Join failure: code 4: Incorrect password.$"
net_say alice "net_join 0 secret"
net_wait alice "^Joined \"Meadow\" as player 1"
net_wait alice "^Local player status 3"
net_wait host "^Accepted .* as player 1 (IP: 127.0.0.1 $aport)"

# The host counts the client as waiting for the level before anyone else
# may be refused for a full game.
net_until host "net_players" "^Player 1: .* IP: 127.0.0.1 $aport status 3"

# The tracker lists the game for bob, whose machine then asks the host.
net_found bob "net_browse" "^Found game \"Meadow\" at IP: 127.0.0.1 $hport"
grep -q "^test_tracker: query for" "$tmp/tracker.out" || fail "bob found the game without asking the tracker"
net_say bob "net_join 0 secret"
net_wait bob "^Join failure: code 3: Game is full.$"

net_say host "net_level 0"
net_wait host "^Game level 0"
net_say host "net_begin"
net_wait host "^Starting level masad with masad_m1"
net_wait alice "^Starting level masad with masad_m1"
net_wait host "^========== ENDING LOAD OF masad" 90
net_wait alice "^========== ENDING LOAD OF masad" 90
net_wait host "^Local player status 5"
net_wait alice "^Local player status 5"
net_wait host "^First gameplay frame of masad"
net_wait alice "^First gameplay frame of masad"
net_alive host alice bob
net_shot host masad_host
net_shot alice masad_alice
# The traffic figures stand in white at the top left of a networked game's
# picture: three lines of text from (5, 10).
for n in masad_host masad_alice; do
  white=$(convert "$tmp/$n.png" -crop 150x40+5+8 -fx 'r > 0.9 && g > 0.9 && b > 0.9 ? 1 : 0' -format '%[fx:int(mean * w * h)]' info:)
  [ "$white" -gt 60 ] || fail "$n: no traffic figures at the top left ($white white pixels)"
done
echo "PASS"
