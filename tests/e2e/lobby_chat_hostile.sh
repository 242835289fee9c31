#!/usr/bin/env bash
# The online lobby's chat room against a hostile chat server of the run's
# own (a small perl server on a free high port of 127.0.0.1): it registers
# the game, lists one channel and lets it join, then sends one line that
# never ends, as fast as the game takes it. The game goes on answering
# throughout: every console command sent while the line pours in is
# answered within a second. When the server at last ends the line and
# sends another, the room shows that one.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/lobby_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
port=$(lobby_free_tcp_port) && [ -n "$port" ] || fail "no free TCP port"
server_pid=""
stop_all() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
}
trap stop_all EXIT

# The server: the replies the game needs to register, list and join; then
# ":Zed!z@h PRIVMSG #lobby :" and 'z' without end, until the file
# "$tmp/end" appears (at most 300 s and 2 GB), then the line's end and
# ":Zed!z@h PRIVMSG #lobby :after the flood". It reports its progress in
# "$tmp/server.log".
cat >"$tmp/hostile.pl" <<'PERL'
use strict; use warnings; use IO::Socket::INET; use IO::Select;
my ($port, $dir) = @ARGV;
my $l = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => $port, Listen => 1, ReuseAddr => 1) or die "listen: $!";
open(my $log, '>', "$dir/server.log") or die; $log->autoflush(1);
print $log "listening\n";
my $c = $l->accept or die; $c->autoflush(1);
print $log "connected\n";
my $nick = 'Aria'; my $in = ''; my $joined = 0; my $start = time;
my $sel = IO::Select->new($c);
while (!$joined && time - $start < 120) {
  next unless $sel->can_read(1);
  my $n = sysread($c, my $buf, 4096); last unless $n;
  $in .= $buf;
  while ($in =~ s/^([^\r\n]*)[\r\n]+//) {
    my $line = $1;
    print $log "got $line\n";
    if ($line =~ /^NICK (\S+)/) { $nick = $1; print $c ":srv 001 $nick :Welcome\r\n:srv 375 $nick :- motd\r\n:srv 372 $nick :- be kind\r\n:srv 376 $nick :End of MOTD\r\n"; }
    elsif ($line =~ /^PING (.*)/) { print $c ":srv PONG $1\r\n"; }
    elsif ($line =~ /^list/i) { print $c ":srv 321 $nick Channel :Users Name\r\n:srv 322 $nick #lobby 1 :The flooded room\r\n:srv 323 $nick :End of LIST\r\n"; }
    elsif ($line =~ /^JOIN (\S+)/) { print $c ":$nick!u\@h JOIN :$1\r\n:srv 353 $nick = $1 :$nick Zed\r\n:srv 366 $nick $1 :End\r\n"; $joined = 1; }
  }
}
print $log "joined\n";
$c->blocking(1);
print $c ":Zed!z\@h PRIVMSG #lobby :";
my $block = 'z' x 65536; my $sent = 0;
while (!-e "$dir/end" && time - $start < 300 && $sent < 2_000_000_000) {
  my $w = syswrite($c, $block); last unless defined $w; $sent += $w;
  print $log "sent $sent\n" if $sent % 1048576 < $w;
}
print $log "flooded $sent\n";
print $c "\r\n:Zed!z\@h PRIVMSG #lobby :after the flood\r\n";
print $log "ended\n";
sleep 60;
PERL
perl "$tmp/hostile.pl" "$port" "$tmp" >"$tmp/server.out" 2>&1 &
server_pid=$!
wait_for 20 "the hostile server" grep -q "^listening" "$tmp/server.log"

printf 'ChatTracker: "127.0.0.1"\nChatPort: %d\n' "$port" >"$root/multi.cfg"
export XDG_CONFIG_HOME="$tmp/config"
rm -rf "$XDG_CONFIG_HOME"
start_game hostile
console "net_character Aria 1"
wait_console "^Multiplayer character Aria, hero 1"
console "lobby"
sync_game
ask lobby_status "^Lobby state " | grep -q "^Lobby state 10 " || fail "the lobby command did not lead to the character screen"
shot characters
# Select: the chat room, which registers, lists, joins the one channel.
click_xy 230 404
wait_for 60 "the game to join the channel" grep -q "^joined" "$tmp/server.log"

# While the line pours in: a command, its answer within a second, again
# and again, until 8 MB have gone to the game.
flooded() { awk '/^sent / { n = $2 } END { exit !(n >= 8388608) }' "$tmp/server.log"; }
asked=0 slowest=0
t0=$(now_ms)
while ! flooded; do
  [ $(($(now_ms) - t0)) -lt 240000 ] || fail "the game took less than 8 MB of the line in 240 s: $(tail -1 "$tmp/server.log")"
  start=$(now_ms)
  ask game_time "^Game clock: " >/dev/null
  took=$(($(now_ms) - start))
  [ "$took" -gt "$slowest" ] && slowest=$took
  [ "$took" -le 1000 ] || fail "a console command waited $took ms for its answer while the line poured in ($(tail -1 "$tmp/server.log"))"
  asked=$((asked + 1))
done
[ "$asked" -ge 3 ] || fail "only $asked commands went in while the line poured in"
shot flooded
echo "answered $asked commands while the line poured in, the slowest in $slowest ms"

# The line ends: the room shows the line after it (the endless one, cut at
# 510 characters without a blank, is too wide for the room's window).
touch "$tmp/end"
wait_for 60 "the server to end the line" grep -q "^ended" "$tmp/server.log"
after_shown() {
  ask lobby_status "^Lobby state " >/dev/null
  grep -q "^Lobby line [0-9]*: \[Zed\] after the flood$" "$tmp/hostile.console"
}
poll_for 120 after_shown || fail "the room does not show the line after the flood: $(grep '^Lobby line' "$tmp/hostile.console" | tail -3 | cut -c1-200)"
shot after
kill -0 "$pid" || fail "the game ended"
echo "PASS"
