#!/usr/bin/env bash
# Bags of several of one item in a networked game: three game processes on
# 127.0.0.1, the clients (Aria, Brand) each reaching the host (Hostess) only
# through a relay of our own (reordering, duplicates and 5-40 ms delays),
# play the demo's multiplayer level. The host's player drops a bag of 3
# tonics; Aria walks to it, opens it with the key that uses what lies
# nearest and takes it with the container screen's tick: she is told "3
# items picked up", her party holds 3 tonics more, and the bag is gone from
# every machine while the others' tonics stay as they were. Then another bag
# of 3, with Aria and Brand both beside it: both press the key while the
# host's game stands still, so that both asks reach it in one frame. One of
# them opens the bag; the other, pressing again, is told the container is in
# use; the one who opened it takes the 3 tonics, and they are his alone: the
# other's party and the host's hold none of them, and the bag is gone
# everywhere.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 5)
set -- $ports
hport=$1 aport=$2 bport=$3 ra=$4 rb=$5
for r in "a $ra 211" "b $rb 212"; do
  set -- $r
  "$bin/udp_relay" --listen "$2" --target "127.0.0.1:$hport" --seed "$3" --seconds 900 \
    --reorder 0.05 --duplicate 0.02 --delay 5-40 >"$tmp/relay_$1.out" 2>&1 &
  net_pid[relay_$1]=$!
done
net_three_play "$hport" "$aport" "$bport" "$ra" "$rb"
net_three_heroes

# The level's creatures set on the heroes; the host's player slays them, and
# the bags they leave are kept apart from the ones dropped here.
for c in 'Kasdrian Scout#$m1_scout1' 'Kasdrian Scout#$m1_scout2' 'Kasdrian Scout#$m1_scout3' 'Barbarian Fighter#boss'; do
  net_say host "net_slay \"$c\""
  net_wait host "^Slew ${c//$/\\$}"
done
for n in host alice bob; do net_until $n creatures '^Creature Barbarian Fighter#boss .* dead'; done

# hero_by NAME WHO X Z: that game's WHO stands idle within 2.0 of (X, Z).
hero_by() {
  local x z ai
  read -r x z ai <<<"$(net_hero "$1" "$2")"
  case $ai in 1/*) ;; *) return 1 ;; esac
  awk -v x="$x" -v z="$z" -v gx="$3" -v gz="$4" 'BEGIN { exit !((x - gx) ^ 2 + (z - gz) ^ 2 <= 4) }'
}
# drop_stack: the host's player drops a bag of 3 tonics where no other bag
# lies near; every machine gets it at ($bx, $bz).
drop_stack() {
  local mark n
  hostess_clear_of_bags
  mark=$(net_mark host "^Dropped bag")
  net_say host 'drop_bag "Health Tonic" 3'
  net_next host "^Dropped bag" "$mark"
  read -r bx bz _ <<<"$(bags_of host | grep -vxFf "$tmp/bags.before" | head -1)"
  [ -n "$bx" ] || fail "host: the dropped bag is not among its bags"
  for n in alice bob; do poll_for 30 bag_at $n "$bx" "$bz" || fail "$n: no bag at $bx $bz: $(bags_of $n | tr '\n' ';')"; done
}
# walk_by NAME WHO: WHO walks to the bag and stands by it.
walk_by() {
  net_say "$1" "walk_to $bx $bz"
  poll_for 60 hero_by "$1" "$2" "$bx" "$bz" || fail "$1: $2 never stood by the bag at $bx $bz: $(net_hero "$1" "$2")"
}
# take_all NAME: that game's container screen is open; its tick takes the
# bag's 3 tonics, and the bag leaves every machine.
take_all() {
  local mark n
  net_use "$1"
  shot_now "bag_stack_$1_$2"
  mark=$(net_mark "$1" "^Message: [0-9]* items\? picked up")
  click_xy 438 313
  net_next "$1" "^Message: [0-9]* items\? picked up" "$mark" 30
  grep "^Message: [0-9]* items\? picked up" "$tmp/$1/console" | tail -1 | grep -q "^Message: 3 items picked up" ||
    fail "$1: $(grep "^Message: [0-9]* items\? picked up" "$tmp/$1/console" | tail -1), not 3 items"
  for n in host alice bob; do
    poll_for 30 no_bag_at $n "$bx" "$bz" || fail "$n: the bag still lies at $bx $bz: $(bags_of $n | tr '\n' ';')"
  done
}
declare -A had=()
held() { local n; for n in host alice bob; do had[$n]=$(tonics $n); done; }
holds() {
  local n=$1 want=$2
  [ "$(tonics $n)" = "$want" ] || fail "$3: $n holds $(tonics $n) tonics, not $want"
}

# ---- a client takes a stack of 3 --------------------------------------------------
held
drop_stack
walk_by alice Aria
mark=$(net_mark alice "^Showing screen: container")
net_key alice x
net_next alice "^Showing screen: container" "$mark" 30
take_all alice one
holds alice $((${had[alice]} + 3)) "Aria's take"
holds host "${had[host]}" "Aria's take"
holds bob "${had[bob]}" "Aria's take"
echo "Aria took the stack of 3"

# ---- two clients ask for one bag in the same frame ---------------------------------
held
drop_stack
walk_by alice Aria
walk_by bob Brand
declare -A shown=()
for n in alice bob; do shown[$n]=$(net_mark $n "^Showing screen: container"); done
# The host stands still while both press the key; each client's game shows a
# turn or more after its key, by which its ask has gone out. Both asks wait
# on the host's socket and reach it in its next frame.
kill -STOP "${net_pid[host]}"
for n in alice bob; do
  net_key $n x
  net_use $n
  sync_game 2
done
kill -CONT "${net_pid[host]}"
opened() { net_more alice "^Showing screen: container" "${shown[alice]}" || net_more bob "^Showing screen: container" "${shown[bob]}"; }
poll_for 60 opened || fail "neither client's container screen opened"
if net_more alice "^Showing screen: container" "${shown[alice]}"; then winner=alice other=bob; else winner=bob other=alice; fi
# The other is told the container is in use once the host's word on it has
# reached him.
in_use=0
for _ in $(seq 1 10); do
  mark=$(net_mark $other "^Message: Container is currently in use")
  net_key $other x
  poll_for 3 net_more $other "^Message: Container is currently in use" "$mark" && { in_use=1; break; }
done
[ $in_use = 1 ] || fail "$other was never told the bag is in use: $(tail -5 "$tmp/$other/console")"
take_all $winner two
net_more $other "^Showing screen: container" "${shown[$other]}" && fail "$other's container screen opened as well"
holds $winner $((${had[$winner]} + 3)) "the take of one of two"
holds $other "${had[$other]}" "the take of one of two"
holds host "${had[host]}" "the take of one of two"
echo "$winner took the stack of 3, $other none"
net_alive host alice bob relay_a relay_b
echo "PASS"
