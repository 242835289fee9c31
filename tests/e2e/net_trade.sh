#!/usr/bin/env bash
# Two game processes on 127.0.0.1 trade in the demo's multiplayer level, by
# the players' mouse and keys: the host's hero (Hostess) stands within 5.0
# of the client's (Aria), where the level starts them; the client clicks her, the idle host accepts by itself and
# the trade screen opens on both machines. Aria drags her dagger onto her
# offer; Hostess drags her gold row onto hers, which opens the gold box,
# types 100 and Enter; Hostess presses OK (her screen shows her ready mark)
# and Aria presses OK. Afterwards each party holds what it held before, less
# what it gave and with what it got, once. With trade_relay set
# (net_trade_relay.sh) the client reaches the host only through our relay,
# which drops 10% of the datagrams each way, reorders 10%, duplicates 2% and
# delays them.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 3)
set -- $ports
hport=$1 aport=$2 gport=$1
if [ -n "${trade_relay:-}" ]; then
  gport=$3
  "$bin/udp_relay" --listen "$gport" --target "127.0.0.1:$hport" --seed 71 --seconds 500 \
    --drop 0.10 --reorder 0.10 --duplicate 0.02 --delay 5-40 >"$tmp/relay.out" 2>&1 &
  net_pid[relay]=$!
fi
sfx=${trade_relay:+_relay}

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

# The level's creatures set on the heroes from the start, and a hero in a
# fight is too busy to trade: the host clears the field first.
for c in 'Kasdrian Scout#$m1_scout1' 'Kasdrian Scout#$m1_scout2' 'Kasdrian Scout#$m1_scout3' 'Barbarian Fighter#boss'; do
  net_say host "net_slay \"$c\""
  net_wait host "^Slew ${c//$/\\$}"
done
for n in host alice; do
  net_until $n creatures '^Creature Kasdrian Scout#\$m1_scout3 .* dead'
  net_until $n creatures '^Creature Barbarian Fighter#boss .* dead'
done

# ---- the two heroes within 5.0 ----------------------------------------------------
# The level puts the players' heroes 1.5 apart at its start; the client
# sees Hostess there once the fight is over and both stand idle.
hero_at() { ask creatures "^Hero $1 at " | awk '{ print $4, $5, $6 }'; }
net_use alice
idle() { ask creatures "^Hero $1 at " | grep -q " ai 1/"; }
poll_for 60 idle Aria || fail "alice: Aria never stood idle: $(hero_at Aria)"
poll_for 60 idle Hostess || fail "alice: Hostess never stood idle: $(hero_at Hostess)"
read -r ax ay az <<<"$(hero_at Aria)"
read -r hx hy hz <<<"$(hero_at Hostess)"
awk -v x="$hx" -v z="$hz" -v ax="$ax" -v az="$az" 'BEGIN { exit !((x - ax) ^ 2 + (z - az) ^ 2 < 25) }' ||
  fail "alice: Hostess stands at $hx $hz, not within 5.0 of Aria at $ax $az"

# ---- the client clicks the host's hero ---------------------------------------------
# What the mouse is over is looked for every third turn: a point is judged
# after a few turns with the mouse there. Her body from the knees to the
# head is tried until the pointer shows the trade code (11).
seen=""
found=""
for at in "0 0.9" "0 1.2" "0 0.6" "0.15 0.9" "-0.15 0.9" "0 1.5" "0.15 1.2" "-0.15 1.2" "0 0.4"; do
  set -- $at
  set -- $(screen_of "$(awk -v x="$hx" -v d="$1" 'BEGIN { print x + d }')" "$(awk -v y="$hy" -v u="$2" 'BEGIN { print y + u }')" "$hz" behind)
  [ "$1" != behind ] || fail "alice: the camera faces away from Hostess"
  xdotool mousemove --window "$wid" "$1" "$2"
  sync_game 4
  pick=$(ask pick_state "^Pick code ")
  seen="$seen; ($1 $2): $pick"
  case "$pick" in "Pick code 11 "*) found="$1 $2"; break ;; esac
done
[ -n "$found" ] || fail "alice: the mouse never showed the trade over Hostess:$seen"
shot_now "trade_point_alice$sfx"
xdotool click 1
net_wait alice "^Trade screen open" 90
net_wait host "^Trade screen open" 90

# screen_at WHAT: the screen point of a line of the trade screen in use,
# as "x y".
screen_at() { ask trade_screen "^Trade $1 at " | sed 's/.* at \([0-9]*\) \([0-9]*\).*/\1 \2/'; }

# ---- Aria drags her dagger onto her offer -----------------------------------------------
net_use alice
read -r dx dy <<<"$(screen_at "inventory row [0-9]*: Dagger x1")"
read -r ox oy <<<"$(screen_at "offer list")"
drag "$dx" "$dy" "$((dx + 5))" "$((dy - 20))" "$ox" "$oy"
ask trade_screen "^Trade inventory row [0-9]*: Dagger " | grep -q " x0 at " ||
  fail "alice: the dagger row was not offered: $(grep '^Trade ' "$tmp/alice/console" | tail -5)"
net_until host "trade_status" "^Partner offers [0-9]* x1$"
shot "trade_offer_alice$sfx"

# ---- Hostess offers 100 gold through the gold box -------------------------------------------
net_use host
read -r gx gy <<<"$(screen_at "inventory row 0: Gold x[0-9]*")"
read -r ox oy <<<"$(screen_at "offer list")"
drag "$gx" "$gy" "$((gx + 5))" "$((gy - 20))" "$ox" "$oy"
ask trade_screen "^Trade marks: " | grep -q "gold box open" ||
  fail "host: the gold row opened no gold box: $(grep '^Trade ' "$tmp/host/console" | tail -5)"
net_type host "100"
sync_game
ask trade_screen "^Trade marks: " | grep -q "amount 100$" ||
  fail "host: the gold box does not read 100: $(grep '^Trade marks' "$tmp/host/console" | tail -1)"
shot "trade_gold_box_host$sfx"
net_key host Return
sync_game
ask trade_screen "^Trade marks: " | grep -q "gold box closed" || fail "host: Enter left the gold box open"
net_until alice "trade_status" "^Partner offers [0-9]* x100$"

# ---- both press OK ---------------------------------------------------------------------------
net_use host
read -r kx ky <<<"$(screen_at OK)"
click_xy "$kx" "$ky"
ask trade_screen "^Trade marks: " | grep -q "^Trade marks: local ready" ||
  fail "host: OK showed no ready mark: $(grep '^Trade marks' "$tmp/host/console" | tail -1)"
net_until alice "trade_status" "^Trade state 4,"
# The host's ready mark, with both offers and the gold held out.
shot "trade_ready_host$sfx"
net_use alice
ask trade_screen "^Trade marks: " | grep -q "partner ready" ||
  fail "alice: the host's ready mark is not shown: $(grep '^Trade marks' "$tmp/alice/console" | tail -1)"
shot "trade_partner_ready_alice$sfx"
read -r kx ky <<<"$(screen_at OK)"
click_xy "$kx" "$ky"
net_wait alice "^Trade ended" 90
net_wait host "^Trade ended" 90
for n in host alice; do
  net_use $n
  ask trade_screen "^Trade screen closed" >/dev/null
done

read -r host_d1 host_g1 <<<"$(holdings host)"
read -r alice_d1 alice_g1 <<<"$(holdings alice)"
[ "$alice_d1" -eq $((alice_d0 - 1)) ] || fail "alice's daggers went from $alice_d0 to $alice_d1"
[ "$host_d1" -eq $((host_d0 + 1)) ] || fail "the host's daggers went from $host_d0 to $host_d1"
[ "$alice_g1" -eq $((alice_g0 + 100)) ] || fail "alice's gold went from $alice_g0 to $alice_g1"
[ "$host_g1" -eq $((host_g0 - 100)) ] || fail "the host's gold went from $host_g0 to $host_g1"
net_alive host alice
echo "PASS"
