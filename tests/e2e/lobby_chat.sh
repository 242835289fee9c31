#!/usr/bin/env bash
# The online lobby with a chat server of the run's own (ngircd on a free
# high port of 127.0.0.1): from the title M shows the multiplayer character
# screen; a typed name, a hero and Create make a player file; Select leads
# to the chat room, which connects, lists the channels, joins the first and
# shows the message of the day, with each channel's value from the run's
# game tracker; the banner list and its picture come from
# the run's web server (lighttpd) into multicache, the banner shows and a
# click on it runs the run's opener with the link. A second user (a small client of the run on
# bash's /dev/tcp) sees the line typed into the game's input line; the game
# shows that user's channel line, a private line, an action and a nick
# change. The chat server then stops under the game: the status line shows
# the error, the game goes on answering, and Exit returns to the character
# screen.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/lobby_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
rm -rf "$tmp/chat"
port=$(lobby_free_tcp_port) && [ -n "$port" ] || fail "no free TCP port"
chat_pid="" bram_pid="" tracker_pid=""
stop_all() {
  # Bram's feeder outlives his subshell; left running it would hold the
  # run's output open and keep the test from ending.
  [ -s "$tmp/chat/bram.feeder" ] && kill "$(cat "$tmp/chat/bram.feeder")" 2>/dev/null
  [ -n "$bram_pid" ] && kill "$bram_pid" 2>/dev/null
  kill "$chat_pid" 2>/dev/null
  wait "$chat_pid" 2>/dev/null
  [ -n "${web_pid:-}" ] && kill "$web_pid" 2>/dev/null && wait "$web_pid" 2>/dev/null
  [ -n "$tracker_pid" ] && kill "$tracker_pid" 2>/dev/null
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
}
trap stop_all EXIT
chat_server_start "$port" $'Welcome to the Orrimund test lobby.\nBe kind to each other.\n'

# The banner folder on a web server of the run's own.
web_port=""
for _ in $(seq 1 50); do
  p=$((20000 + RANDOM % 30000))
  [ "$p" != "$port" ] && ! ss -tln 2>/dev/null | grep -q ":$p " && { web_port=$p; break; }
done
[ -n "$web_port" ] || fail "no free TCP port for the web server"
mkdir -p "$tmp/web/www/banners"
cp "$root/data/interface/pc/colourwheel.pcx" "$tmp/web/www/banners/wheel.pcx"
printf '$Base_url: "http://127.0.0.1/banners/"\n$Pcx_name: "wheel.pcx"\n+Link: "http://orrimund.invalid/news"\n#End\n' \
  >"$tmp/web/www/banners/new_lbybanners.cfg"
printf 'server.document-root = "%s"\nserver.port = %d\nserver.bind = "127.0.0.1"\nserver.errorlog = "%s"\n' \
  "$tmp/web/www" "$web_port" "$tmp/web/error.log" >"$tmp/web/lighttpd.conf"
/usr/sbin/lighttpd -D -f "$tmp/web/lighttpd.conf" >"$tmp/web/out" 2>&1 &
web_pid=$!
web_up() { (exec 9<>/dev/tcp/127.0.0.1/$web_port) 2>/dev/null; }
wait_for 20 "the web server" web_up
printf '#!/bin/sh\nprintf "%%s|%%s\\n" "$#" "$1" >"%s"\n' "$tmp/opened.txt" >"$tmp/opener.sh"
chmod +x "$tmp/opener.sh"
rm -f "$tmp/opened.txt"
export ORRIMUND_URL_OPENER="$tmp/opener.sh"

# The game tracker gives each chat channel a value of its own.
tport=""
for _ in $(seq 1 50); do
  p=$((20000 + RANDOM % 30000))
  ss -uln 2>/dev/null | grep -q ":$p " || { tport=$p; break; }
done
[ -n "$tport" ] || fail "no free UDP port for the tracker"
# The game's own UDP socket on a port of its own: without -port every game
# takes the same one, and in a run beside other games it may be taken.
gport=""
for _ in $(seq 1 50); do
  p=$((20000 + RANDOM % 30000))
  [ "$p" != "$tport" ] && ! ss -uln 2>/dev/null | grep -q ":$p " && { gport=$p; break; }
done
[ -n "$gport" ] || fail "no free UDP port for the game"
"$bin/test_tracker" --port "$tport" --seconds 500 --channel '#lobby=17' --channel '&SERVER=3' >"$tmp/tracker.out" 2>&1 &
tracker_pid=$!
wait_for 30 "the tracker to listen" grep -q "^test_tracker: listening on port $tport" "$tmp/tracker.out"

printf 'GameTracker: "127.0.0.1"\nChatTracker: "127.0.0.1"\nTrackerPort: %d\nChatPort: %d\nHttpPort: %d\nBannerFolder: "http://127.0.0.1/banners"\n' \
  "$tport" "$port" "$web_port" >"$root/multi.cfg"
export XDG_CONFIG_HOME="$tmp/config"
rm -rf "$XDG_CONFIG_HOME"
start_game lobby -port "$gport"
shot title
xdotool key --window "$wid" m
shot characters
cmp -s "$tmp/title.png" "$tmp/characters.png" && fail "M did not leave the title"
ask lobby_status "^Lobby state " | grep -q "^Lobby state 10 " || fail "M did not lead to the character screen"

# A name, the first hero, Create.
click_xy 400 86
xdotool type --window "$wid" --delay 60 "Aria"
sync_game
click_xy 523 158
click_xy 380 404
wait_for 30 "the player file" test -s "$root/players/Aria.plr"
shot created
click_xy 230 404
# The room joins the first channel listed: the server's own "&SERVER".
lobby_in() { ask lobby_status "^Lobby state " | grep -q '^Lobby state 11 status: ".*" channel$'; }
poll_for 60 lobby_in || fail "the chat room did not join a channel: $(ask lobby_status '^Lobby state ')"
# The values come in the tracker's answers, after the list.
lobby_valued() {
  ask lobby_status "^Lobby state " >/dev/null
  grep -q "^Lobby channel #lobby users [0-9]* value 17 topic The main room" "$tmp/lobby.console" &&
    grep -q "^Lobby channel &SERVER users [0-9]* value 3 " "$tmp/lobby.console"
}
poll_for 60 lobby_valued || fail "the channel list lacks the tracker's values: $(grep '^Lobby channel' "$tmp/lobby.console" | tail -4)"
grep -q "^Lobby line 2:  Welcome to the Orrimund test lobby." "$tmp/lobby.console" || fail "no message of the day"
banner_shown() { ask lobby_status "^Lobby banner " | grep -q "^Lobby banner wheel.pcx bitmap [0-9]"; }
poll_for 60 banner_shown || fail "no banner: $(ask lobby_status '^Lobby banner ')"
cmp -s "$root/multicache/wheel.pcx" "$tmp/web/www/banners/wheel.pcx" || fail "the banner's picture did not arrive whole"
shot chat
click_xy 140 30
wait_for 30 "the opener" test -s "$tmp/opened.txt"
[ "$(cat "$tmp/opened.txt")" = "1|http://orrimund.invalid/news" ] || fail "the opener got $(cat "$tmp/opened.txt")"
# The second row of the channel list, then Join channel.
click_xy 400 136
click_xy 229 123
lobby_in_main() { ask lobby_status "^Lobby state " | grep -q '"The main room" channel'; }
poll_for 60 lobby_in_main || fail "Join channel did not take the room to #lobby: $(ask lobby_status '^Lobby state ')"

# Bram joins and listens.
: >"$tmp/chat/bram.in"
rm -f "$tmp/chat/bram.feeder"
(
  exec 3<>/dev/tcp/127.0.0.1/$port
  printf 'NICK Bram\r\nUSER b b b :Bram\r\nJOIN #lobby\r\n' >&3
  tail -f "$tmp/chat/bram.in" >&3 &
  echo $! >"$tmp/chat/bram.feeder"
  cat <&3 >"$tmp/chat/bram.out"
) &
bram_pid=$!
bram_joined() { grep -q " JOIN :#lobby" "$tmp/chat/bram.out" 2>/dev/null && grep -q " 366 " "$tmp/chat/bram.out"; }
wait_for 30 "Bram in #lobby" bram_joined
xdotool type --window "$wid" --delay 60 "hello from the game"
xdotool key --window "$wid" Return
bram_heard() { grep -q "PRIVMSG #lobby :hello from the game" "$tmp/chat/bram.out"; }
wait_for 30 "Bram hearing the game's line" bram_heard
printf 'PRIVMSG #lobby :hi Aria\r\nPRIVMSG Aria :psst\r\nPRIVMSG #lobby :\001ACTION waves\001\r\nNICK Bramble\r\n' >>"$tmp/chat/bram.in"
lines_seen() {
  ask lobby_status "^Lobby state " >/dev/null
  grep -q "^Lobby line 0: \[Bram\] hi Aria" "$tmp/lobby.console" &&
    grep -q "^Lobby line 5: <Bram> psst" "$tmp/lobby.console" &&
    grep -q "^Lobby line 4: \* Bram waves" "$tmp/lobby.console" &&
    grep -q "^Lobby line 3: \*\*\* Bram is now known as Bramble" "$tmp/lobby.console"
}
poll_for 60 lines_seen || fail "the game did not show Bram's lines: $(grep '^Lobby line' "$tmp/lobby.console" | tail -12)"
shot talk

# The chat server stops under the game.
kill "$chat_pid"; wait "$chat_pid" 2>/dev/null; chat_pid=""
lobby_failed() { ask lobby_status "^Lobby state " | grep -q '^Lobby state 11 status: Error: [0-9]'; }
poll_for 60 lobby_failed || fail "the status line shows no error after the server stopped: $(ask lobby_status '^Lobby state ')"
shot server_gone
# Still answering, frames later, and still the one error.
sync_game
lobby_failed || fail "the error did not stay: $(ask lobby_status '^Lobby state ')"

# Exit: back to the character screen.
click_xy 590 452
exited() { ask lobby_status "^Lobby state " | grep -q "^Lobby state 10 "; }
poll_for 30 exited || fail "Exit did not return to the character screen"
shot back
kill $pid; wait $pid 2>/dev/null; pid=""
echo "PASS"
