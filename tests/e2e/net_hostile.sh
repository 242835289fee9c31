#!/usr/bin/env bash
# A hostile peer at a running host: while an honest client joins, datagrams
# from many ports pour in on channels 0, 1 and 3 and on junk channels -
# truncated, over-long and malformed records, forged acknowledgements of a
# connection, connection requests from every port, join requests whose name
# or password never ends. The host keeps running, the honest join completes,
# and the host holds a reliable connection for the joiner alone.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 2)
set -- $ports
hport=$1 aport=$2

net_launch host "$hport" ""
net_launch alice "$aport" "BroadcastAddress: \"127.255.255.255\"
BroadcastPort: $hport"
net_ready host
net_ready alice
net_say host "net_host Meadow secret 4"
net_wait host "^Hosting \"Meadow\" for 4 players on port $hport"

# Each send opens a socket of its own, so every datagram comes from another
# port. printf's \x escapes make the bytes; NUL bytes included.
to_host() { printf "$1" 2>/dev/null >"/dev/udp/127.0.0.1/$hport"; }
names=$(printf 'n%.0s' $(seq 1 200))
zeros=$(printf '\\x00%.0s' $(seq 1 24))
shapes=(
  '\x00' '\x00\x02' '\x00\x02\xc8\x00n' '\x01' '\x01\x03' '\x01\x01\x00\x00\x00\xfa\x00\x00\x00\x00\x00\x01\x02'
  '\x03' '\x03\x09\x09\x09' '\x05abc' '\xff'
  "\\x00\\x02\\xe0\\x00$names$zeros"                                   # a join request whose name never ends
  "\\x00\\x02\\x39\\x00Rook\\x00${names:0:40}$zeros"                   # nor its password
  '\x00\x0b\x08\x00\x01\x00\x00\x00\x03\x00\x00\x00'                    # a status for player 1
  '\x01\x00\x00\x42\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'        # a forged ACK of 0x0142
  '\x01\x00\x00\x42\x01'                                                # the same, cut short
  '\x01\x06\x00\xbd\xfe\x00\x00\x00\x00\x00\x00'                        # a CONFIRM nobody asked for
  '\x01\x03\x00\x43\x01\x00\x00\x00\x00\x00\x00'                        # a CONNECT with the wrong word
)
connect='\x01\x03\x00\x42\x01\x00\x00\x00\x00\x00\x00'
# Bounded in count and time; it ends by itself.
barrage() {
  local until=$(($(now_ms) + 60000)) i
  for ((i = 0; i < 400; i++)); do
    [ "$(now_ms)" -lt $until ] || break
    to_host "${shapes[RANDOM % ${#shapes[@]}]}"
    to_host "$connect"
    head -c $((RANDOM % 900)) /dev/urandom 2>/dev/null >"/dev/udp/127.0.0.1/$hport"
    head -c 900 /dev/zero 2>/dev/null >"/dev/udp/127.0.0.1/$hport"
  done
  echo done >"$tmp/barrage.done"
}
barrage &
net_pid[barrage]=$!

net_found alice "net_browse" "^Found game \"Meadow\" at IP: 127.0.0.1 $hport"
net_say alice "net_join 0 secret"
net_wait alice "^Joined \"Meadow\" as player 1"
net_wait host "^Accepted .* as player 1 (IP: 127.0.0.1 $aport)"
net_until host "net_players" "^Player 1: .* IP: 127.0.0.1 $aport status 3"
wait_file "$tmp/barrage.done" 90
# Once the barrage is over, the host lists its own player and the joiner and
# holds one reliable connection: the joiner's.
net_say host "net_players"
net_until host "net_players" "^Reliable connections: "
last=$(grep -E "^(Players|Reliable connections): " "$tmp/host/console" | tail -2 | tr '\n' ' ')
[ "$last" = "Players: 2 netgame state 1 Reliable connections: 1 " ] ||
  fail "after the barrage the host holds: $last"
net_alive host alice
echo "PASS"
