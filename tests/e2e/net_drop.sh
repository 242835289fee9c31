#!/usr/bin/env bash
# Three game processes on 127.0.0.1 play the demo's multiplayer level
# (Hostess hosts, Aria and Brand join) and reach status 10. Brand's game is
# killed outright (SIGKILL: no word to anyone). The host hears nothing more
# from it and, after the reliable layer's time-out (100 s, shortened to 20 s
# here by the console's net_timeout; the layer's unit test keeps the
# hundred seconds), drops Brand:
# it posts "Brand has dropped from the game." and tells Aria, who posts
# "Brand was dropped from the game.". Brand's hero leaves both worlds and
# party bars; theirs stay. The two play on: a door Aria uses
# opens on both machines, and a line Aria types shows on both.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 3)
set -- $ports
net_three_play "$1" "$2" "$3"
net_alive host alice bob
net_say host "net_timeout 20"
net_wait host "^Network time-out 20 s"

door=invis-door01
for n in host alice; do net_until $n "door_state $door" "^Door $door is closed"; done

# Brand's machine vanishes without a word.
kill -KILL "${net_pid[bob]}"
wait "${net_pid[bob]}" 2>/dev/null
unset 'net_pid[bob]'
killed_ms=$(now_ms)

# Until the time-out the host keeps Brand and goes on; then it drops him.
net_wait host "^Player 2 left the game" 120
waited=$((($(now_ms) - killed_ms) / 1000))
[ "$waited" -ge 15 ] || fail "the host dropped Brand $waited s after his game ended, before the time-out"
net_wait host "Chat line -1: Brand has dropped from the game\." 30
net_wait alice "Chat line -1: Brand was dropped from the game\." 60
net_until host "net_players" "^Players: 2 netgame state 5"
for n in host alice; do net_hero_gone $n Brand Hostess Aria; done
net_alive host alice

# The two go on: Aria's door opens on both machines, and her line shows on
# both.
net_say alice "door_use $door"
net_wait alice "^Used door $door"
net_until host "door_state $door" "^Door $door is open"
net_until alice "door_state $door" "^Door $door is open"
net_key alice Return
net_type alice "still here"
net_key alice Return
net_wait alice "^Chat line 1: still here" 60
net_wait host "^Chat line 1: still here" 60
net_shot host drop_host
net_alive host alice
echo "PASS"
