#!/usr/bin/env bash
# What the players earn in a networked level stays theirs in the levels
# after it. Two game processes on 127.0.0.1, the client (Aria) reaching the
# host (Hostess) only through our relay (5% loss and reordering each way,
# 2% duplicates, 5-40 ms delays), play the demo's multiplayer level: the
# host's player slays the level's creatures, which gives both heroes
# experience, and each party gets tonics and gold. Then the host leads the
# group back to the pre-game room and starts the level again, twice. After
# each start every machine shows both heroes with the experience they had,
# each party holds the tonics and gold it had, and at the end each player
# file, read back from disk, holds the same experience, tonics and gold.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 3)
set -- $ports
hport=$1 aport=$2 rport=$3
"$bin/udp_relay" --listen "$rport" --target "127.0.0.1:$hport" --seed 113 --seconds 900 \
  --drop 0.05 --reorder 0.05 --duplicate 0.02 --delay 5-40 >"$tmp/relay.out" 2>&1 &
net_pid[relay]=$!

net_two_play "$hport" "$aport" Bazaar "$rport"

# goods_of NAME: that game's party as "tonics gold" (a line the console ends
# without a newline, such as add_gold's, may run into the first item's).
goods_of() {
  local before
  before=$(net_mark "$1" '^Inventory ')
  net_say "$1" party_items
  net_next "$1" '^Inventory ' "$before" 30
  awk '/Item Health Tonic x[0-9]*$/ { t = substr($NF, 2) + 0 } /^Inventory / { last = t; t = 0; g = $4 } END { print last + 0, g + 0 }' \
    "$tmp/$1/console"
}
# file_of NAME WHO: WHO's player file as that game reads it from disk, as
# "experience tonics gold".
file_of() {
  local before
  before=$(net_mark "$1" '^Player file .*: [0-9]* items, ')
  net_say "$1" "plr_items $2"
  net_next "$1" '^Player file .*: [0-9]* items, ' "$before" 30
  awk '/^Player file .*: level [0-9]*, experience / { x = $NF }
    /^Player file item Health Tonic x/ { t = substr($NF, 2) + 0 }
    /^Player file .*: [0-9]* items, / { lx = x; lt = t; t = 0; g = $(NF - 1) }
    END { print lx + 0, lt + 0, g + 0 }' "$tmp/$1/console"
}
# agreed: both machines show both heroes with experience, and alike.
agreed() {
  local who
  for who in Hostess Aria; do
    xp[host:$who]=$(net_xp host $who)
    xp[alice:$who]=$(net_xp alice $who)
    [ "${xp[host:$who]}" -gt 0 ] && [ "${xp[host:$who]}" = "${xp[alice:$who]}" ] || return 1
  done
}
declare -A xp=()

# The host's player clears the level: both heroes stand within reach of the
# boss when it falls and share what it is worth.
for c in 'Kasdrian Scout#$m1_scout1' 'Kasdrian Scout#$m1_scout2' 'Kasdrian Scout#$m1_scout3' 'Barbarian Fighter#boss'; do
  net_say host "net_slay \"$c\""
  net_wait host "^Slew ${c//$/\\$}"
done
poll_for 60 agreed || fail "the heroes' experience: host ${xp[host:Hostess]} ${xp[host:Aria]}, alice ${xp[alice:Hostess]} ${xp[alice:Aria]}"
net_say host 'give_item "Health Tonic" 2'
net_wait host "^Gave 2 Health Tonic"
net_say host "add_gold 40"
net_wait host "^Added 40 gold"
net_say alice 'give_item "Health Tonic" 4'
net_wait alice "^Gave 4 Health Tonic"
net_say alice "add_gold 75"
net_wait alice "^Added 75 gold"
xp_h=${xp[host:Hostess]} xp_a=${xp[host:Aria]}
goods_h=$(goods_of host) goods_a=$(goods_of alice)
echo "before: Hostess xp $xp_h, tonics and gold $goods_h; Aria xp $xp_a, tonics and gold $goods_a"

for change in 1 2; do
  rejoin_room 2 alice
  next_level host alice
  for who in Hostess Aria; do
    want=$([ $who = Hostess ] && echo "$xp_h" || echo "$xp_a")
    for n in host alice; do
      got=$(net_xp $n $who)
      [ "$got" = "$want" ] || fail "level change $change: $n shows $who with experience $got, not $want"
    done
  done
  [ "$(goods_of host)" = "$goods_h" ] || fail "level change $change: Hostess's tonics and gold went from $goods_h to $(goods_of host)"
  [ "$(goods_of alice)" = "$goods_a" ] || fail "level change $change: Aria's tonics and gold went from $goods_a to $(goods_of alice)"
  echo "level change $change: experience, tonics and gold kept on both machines"
done
[ "$(file_of host Hostess)" = "$xp_h $goods_h" ] || fail "Hostess's player file holds $(file_of host Hostess), not $xp_h $goods_h"
[ "$(file_of alice Aria)" = "$xp_a $goods_a" ] || fail "Aria's player file holds $(file_of alice Aria), not $xp_a $goods_a"
net_shot alice level_keep_alice
net_alive host alice relay
echo "PASS"
