#!/usr/bin/env bash
# The lobby's game screens with two game processes side by side on one
# display, a chat server (ngircd), the test tracker and real X input: each
# player goes from the title through the character screen into the chat
# room and on to the game list. The host creates a game for two players
# with a password and begins into the pre-game room; the client's Refresh
# lists the game with its columns, Join opens the password popup, a wrong
# password shows "Incorrect password." and the right one joins. A line typed
# in the room on either machine shows on both; the host double-clicks the
# demo's multiplayer level and both play it.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/lobby_lib.bash" || exit 1

declare -A gpid=() gwid=()
chat_pid="" tracker_pid=""
stop_all() {
  local p
  for p in "${gpid[@]}" $chat_pid $tracker_pid; do kill "$p" 2>/dev/null; done
  for p in "${gpid[@]}" $chat_pid $tracker_pid; do wait "$p" 2>/dev/null; done
}
trap stop_all EXIT

free_port() {  # $1: tcp or udp
  local p
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 30000))
    ss -"${1:0:1}"ln 2>/dev/null | grep -q ":$p " || { echo $p; return 0; }
  done
  fail "no free $1 port"
}
chat_port=$(free_port tcp)
tport=$(free_port udp)
hport=$(free_port udp)
cport=$(free_port udp)
[ "$hport" != "$cport" ] && [ "$tport" != "$hport" ] && [ "$tport" != "$cport" ] || fail "two ports alike"

# The chat server: the players must stand in a channel to reach the list.
chat_server_start "$chat_port" $'Welcome.\n'

"$bin/test_tracker" --port "$tport" --seconds 500 >"$tmp/tracker.out" 2>&1 &
tracker_pid=$!
wait_for 30 "the tracker to listen" grep -q "^test_tracker: listening on port $tport" "$tmp/tracker.out"

# launch NAME PORT: a game with its own root, settings, console pipe and log.
launch() {
  local n=$1 d="$tmp/$1"
  rm -rf "$d"; mkdir -p "$d/config"
  write_demo "$d/root"
  # The entries in the order the file is read.
  printf 'GameTracker: "127.0.0.1"\nChatTracker: "127.0.0.1"\nTrackerPort: %d\nBroadcastAddress: "127.255.255.255"\nBroadcastPort: %d\nChatPort: %d\n' \
    "$tport" "$hport" "$chat_port" >"$d/root/multi.cfg"
  rm -f "$tmp/$n.fifo"; mkfifo "$tmp/$n.fifo"
  : >"$tmp/$n.console"
  XDG_CONFIG_HOME="$d/config" ORRIMUND_ROOT="$d/root" ORRIMUND_CONSOLE_FIFO="$tmp/$n.fifo" \
    ORRIMUND_CONSOLE_LOG="$tmp/$n.console" "$bin/orrimund" -opengl -port "$2" >"$tmp/$n.out" 2>&1 &
  gpid[$n]=$!
}
# use NAME: the lib's helpers (console, ask, click_xy, shot) act on that
# game, whose window is raised over the other's: the two stand where the
# game puts them, one over the other, and a click lands in the top one.
use() {
  name=$1; pid=${gpid[$1]}; fifo="$tmp/$1.fifo"; wid=${gwid[$1]:-}; root="$tmp/$1/root"
  if [ -n "$wid" ]; then
    xdotool windowraise "$wid"
    sync_game 1
  fi
}
window_up() {
  kill -0 "$pid" 2>/dev/null || fail "$name: the program ended: $(tail -20 "$tmp/$name.out")"
  grep -q '^SYSTEM INIT TIME : ' "$tmp/$name.out" || return 1
  # The new window is the one no earlier game of the run owns.
  local w
  wid=""
  for w in $(xdotool search --onlyvisible --name '^Orrimund Demo$' 2>/dev/null); do
    [[ " ${gwid[*]} " == *" $w "* ]] || wid=$w
  done
  [ -n "$wid" ]
}
ready() {
  use "$1"
  wait_for 120 "$1: the window" window_up
  gwid[$1]=$wid
  console "Ignore_tutorial on"
  wait_console "Ignore_tutorial is TRUE"
}

launch host "$hport"
ready host

# to_room NAME CHARACTER: from the title, M, a new character of the first
# hero, Select, and the chat room standing in a channel.
in_channel() { ask lobby_status "^Lobby state " | grep -q '^Lobby state 11 status: ".*" channel$'; }
to_room() {
  use "$1"
  key_screen m "multiplayer create"
  shot "${1}_characters"
  click_xy 400 86
  xdotool type --window "$wid" --delay 60 "$2"
  sync_game
  click_xy 523 158
  shot "${1}_named"
  click_xy 380 404
  wait_for 30 "$1: the player file" test -s "$root/players/$2.plr"
  click_xy 230 404
  poll_for 60 in_channel || fail "$1: the chat room did not join a channel: $(ask lobby_status '^Lobby state ')"
}
to_room host aria
shot host_chat

# The host: Game list, Create, a password and two players, Begin.
use host
to_screen "game list" click_xy 490 410
to_screen "create game" click_xy 510 420
shot host_create_default
click_xy 130 340
xdotool type --window "$wid" --delay 60 "secret"
xdotool key --window "$wid" Return
click_xy 127 147
click_xy 127 147
shot host_create
to_screen "level select" click_xy 515 425
wait_console '^Local player status 3'
wait_for 30 "the tracker to register the host's game" \
  grep -q "^test_tracker: registered \"aria's Game\" .* at 127.0.0.1:$hport$" "$tmp/tracker.out"
room_lists() { ask room_status "^Room: " | grep -q "^Room: 14 levels, game level 0, begin shown"; }
poll_for 30 room_lists || fail "host: the room: $(ask room_status '^Room: ')"
shot host_room

# The client: from the title to the chat room, the game list, Refresh
# until the game shows with its columns.
launch client "$cport"
ready client
to_room client bram
to_screen "game list" click_xy 490 410
row_shows() { ask game_list_status "^Game list: " >/dev/null; grep -q "^Game row 0: aria's Game | Masad Village | 1/2 | Easy | 1-5$" "$tmp/client.console"; }
listed=0
for _ in $(seq 1 10); do
  click_xy 50 420
  poll_for 5 row_shows && { listed=1; break; }
done
[ $listed = 1 ] || fail "client: the game never showed: $(grep '^Game ' "$tmp/client.console" | tail -5)"
click_xy 100 106
shot client_list
popup_is() { ask game_list_status "^Game list: " | grep -q "password popup $1"; }
click_xy 435 420
poll_for 30 popup_is open || fail "client: Join did not open the password popup"
shot client_password
xdotool type --window "$wid" --delay 60 "wrong"
xdotool key --window "$wid" Return
wait_console '^Join failure: code 4: Incorrect password.$'
sync_game
shot client_incorrect
xdotool key --window "$wid" Escape
sync_game
popup_is open || fail "client: the password popup closed with the refusal"
xdotool type --window "$wid" --delay 60 "secret"
to_screen "level select" xdotool key --window "$wid" Return
wait_console '^Joined "aria'"'"'s Game" as player 1'

# The host sees Bram in the room, waiting for the level.
use host
bram_in() { ask room_status "^Room player: " >/dev/null; grep -q "^Room player: bram$" "$tmp/host.console"; }
poll_for 60 bram_in || fail "host: Bram never showed in the room"
ready_players() { ask net_players "^Player 1: " | grep -q "status 3"; }
poll_for 60 ready_players || fail "host: the client never waited for the level"

# A line typed on either machine shows on both.
said() { ask room_status "^Room: " >/dev/null; grep -q "^Room line [0-9]: \[$2\] $3$" "$tmp/$1.console"; }
use client
click_xy 100 195
xdotool type --window "$wid" --delay 60 "hello from bram"
xdotool key --window "$wid" Return
use host
poll_for 30 said host bram "hello from bram" || fail "host: no line from Bram: $(grep '^Room line' "$tmp/host.console" | tail -5)"
click_xy 100 195
xdotool type --window "$wid" --delay 60 "welcome bram"
xdotool key --window "$wid" Return
use client
poll_for 30 said client bram "hello from bram" || fail "client: its own line is not shown"
poll_for 30 said client aria "welcome bram" || fail "client: no line from the host: $(grep '^Room line' "$tmp/client.console" | tail -5)"
shot client_room
use host
poll_for 30 said host aria "welcome bram" || fail "host: its own line is not shown"
shot host_room_talk

# The host double-clicks Masad Village, the first level of the list.
xdotool mousemove --window "$wid" 60 264
sync_game 2
xdotool click --repeat 2 --delay 120 1
for n in host client; do
  use $n
  wait_console "^Starting level masad with masad_m1"
  wait_console "^First gameplay frame of masad" 1 1200
done
# The village's people walk and the party settles in: the picture is taken
# as it is, until it shows the level lit.
lit_now() { shot_now "$1" && world_lit "$tmp/$1.png"; }
for n in host client; do
  use $n
  poll_for 60 lit_now "${n}_masad" || fail "$n: no lit level in the picture ${n}_masad"
done
stop_all
