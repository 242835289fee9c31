#!/usr/bin/env bash
# A player dropped while the level starts. Three game processes on
# 127.0.0.1 (Hostess hosts, Aria and Brand join) wait in the game's room;
# Brand's game stops (SIGSTOP: it hears nothing and says nothing more) just
# before the host begins the demo's multiplayer level. The host and Aria
# load it, with creatures made for three players; the host waits for Brand
# until his connection times out (20 s by net_timeout), drops him and goes
# on. The host and Aria play the level without Brand's hero, and every
# creature has the same maximum of hit points on both machines: that of a
# game of the two players left.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 3)
set -- $ports
bob_waits() {
  net_launch bob "$3" ""
  net_ready bob
  net_say bob "net_character Brand 2"
  net_wait bob "^Multiplayer character Brand, hero 2"
  net_found bob "net_query 127.0.0.1 $1" "^Found game \"Meadow\" at IP: 127.0.0.1 $1"
  net_say bob "net_join 0"
  net_wait bob "^Joined \"Meadow\" as player"
}
net_launch host "$1" ""
net_launch alice "$2" ""
net_ready host
net_ready alice
net_say host "net_character Hostess 0"
net_wait host "^Multiplayer character Hostess, hero 0"
net_say alice "net_character Aria 1"
net_wait alice "^Multiplayer character Aria, hero 1"
net_say host "net_host Meadow - 3"
net_wait host "^Hosting \"Meadow\" for 3 players on port $1"
net_found alice "net_query 127.0.0.1 $1" "^Found game \"Meadow\" at IP: 127.0.0.1 $1"
net_say alice "net_join 0"
net_wait alice "^Joined \"Meadow\" as player"
bob_waits "$@"
net_until host "net_players" "^Player 2: Brand .* status 3"
net_until host "net_players" "^Player 1: Aria .* status 3"
net_say host "net_timeout 20"
net_wait host "^Network time-out 20 s"

# Brand's game stops; the level begins.
kill -STOP "${net_pid[bob]}"
net_say host "net_level 0"
net_wait host "^Game level 0"
net_say host "net_begin"
for n in host alice; do net_wait $n "^========== ENDING LOAD OF masad" 120; done
net_wait host "^Player 2 left the game" 120
kill -KILL "${net_pid[bob]}"
wait "${net_pid[bob]}" 2>/dev/null
unset 'net_pid[bob]'
net_wait alice "Chat line -1: Brand was dropped from the game\." 60
for n in host alice; do net_wait $n "^Local player status 10" 120; done
net_alive host alice
# Brand's hero, made when the level loaded, is gone from both worlds and
# party bars.
for n in host alice; do net_hero_gone $n Brand Hostess Aria; done

# creature_hps NAME: that game's creatures, one "name maximum" a line,
# sorted (the hit points themselves may be struck down at any moment).
creature_hps() {
  local start
  start=$(wc -l <"$tmp/$1/console")
  net_say "$1" creature_hp
  poll_for 30 net_after "$1" "$start" '^[0-9]* living creatures$' || fail "$1: no answer on its creatures"
  tail -n +"$((start + 1))" "$tmp/$1/console" | sed -n 's/^Creature \(.*\) hp [0-9-]* of \([0-9-]*\)$/\1 \2/p' | sort
}
host_hps=$(creature_hps host)
alice_hps=$(creature_hps alice)
[ -n "$host_hps" ] || fail "the host lists no creatures"
[ "$host_hps" = "$alice_hps" ] ||
  fail "the creatures' hit points differ between host and Aria: $(diff <(echo "$host_hps") <(echo "$alice_hps") | head -20)"
echo "$host_hps"
echo "PASS"
