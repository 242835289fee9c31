#!/usr/bin/env bash
# Two game processes on 127.0.0.1 trade in the demo's multiplayer level: a
# client (Aria) asks the host's player (Hostess) to trade, the idle host
# accepts by itself and the trade screen opens on both machines; Aria
# offers a dagger, Hostess 100 gold, Hostess confirms (her screen shows
# her ready mark) and Aria confirms. Afterwards each party holds what it
# held before, less what it gave and with what it got, once. With
# trade_relay set (net_trade_relay.sh) the client reaches the host only
# through our relay, which drops 10% of the datagrams each way, reorders
# 10%, duplicates 2% and delays them.
. "${BASH_SOURCE%/*}/lib.sh"
. "${BASH_SOURCE%/*}/net_lib.bash"

ports=$(net_ports 3)
set -- $ports
hport=$1 aport=$2 gport=$1
if [ -n "${trade_relay:-}" ]; then
  gport=$3
  "$bin/udp_relay" --listen "$gport" --target "127.0.0.1:$hport" --seed 71 --seconds 400 \
    --drop 0.10 --reorder 0.10 --duplicate 0.02 --delay 5-40 >"$tmp/relay.out" 2>&1 &
  net_pid[relay]=$!
fi

net_two_play "$hport" "$aport" Bazaar "$gport"

net_say host "add_gold 500"
net_wait host "^Added 500 gold"
net_say alice "give_item Dagger 1"
net_wait alice "^Gave 1 Dagger"

# party_items NAME TAG: the party's daggers and gold as "daggers gold".
holdings() {
  local before
  before=$(grep -c '^Inventory ' "$tmp/$1/console")
  net_say "$1" "party_items"
  poll_for 30 net_more "$1" '^Inventory ' "$before" || fail "$1: no inventory listing"
  awk '/^Item Dagger x/ { d = substr($3, 2) } /^Inventory / { g = $4; last_d = d + 0; d = 0 } END { print last_d, g }' \
    "$tmp/$1/console"
}
read -r host_d0 host_g0 <<<"$(holdings host)"
read -r alice_d0 alice_g0 <<<"$(holdings alice)"
[ "$alice_d0" -ge 1 ] || fail "alice holds no dagger to offer"

net_say alice "trade_ask Hostess"
net_wait alice "^Asked Hostess to trade"
net_wait host "^Trade screen open"
net_wait alice "^Trade screen open"
net_say alice "trade_offer Dagger 1"
net_say host "trade_offer Gold 100"
net_until alice "trade_status" "^Partner offers [0-9]* x100$"
net_until host "trade_status" "^Partner offers [0-9]* x1$"
net_say host "trade_ok"
net_until alice "trade_status" "^Trade state 4,"
net_shot host "trade_ready_host${trade_relay:+_relay}"
net_say alice "trade_ok"
net_wait alice "^Trade ended"
net_wait host "^Trade ended"

read -r host_d1 host_g1 <<<"$(holdings host)"
read -r alice_d1 alice_g1 <<<"$(holdings alice)"
[ "$alice_d1" -eq $((alice_d0 - 1)) ] || fail "alice's daggers went from $alice_d0 to $alice_d1"
[ "$host_d1" -eq $((host_d0 + 1)) ] || fail "the host's daggers went from $host_d0 to $host_d1"
[ "$alice_g1" -eq $((alice_g0 + 100)) ] || fail "alice's gold went from $alice_g0 to $alice_g1"
[ "$host_g1" -eq $((host_g0 - 100)) ] || fail "the host's gold went from $host_g0 to $host_g1"
net_alive host alice
echo "PASS"
