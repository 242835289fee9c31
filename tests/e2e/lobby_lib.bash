# Sourced by the lobby's end-to-end scripts after lib.sh: the run's own chat
# server (ngircd on 127.0.0.1), with a message of the day and a #lobby
# channel whose topic is "The main room".

# chat_server_start PORT MOTD: starts it in $tmp/chat (its pid in chat_pid)
# and waits until it takes connections.
chat_server_start() {
  mkdir -p "$tmp/chat" && chmod 755 "$tmp" "$tmp/chat"
  printf '%s' "$2" >"$tmp/chat/motd"
  cat >"$tmp/chat/ngircd.conf" <<CONF
[Global]
Name = chat.test
Info = Orrimund test chat
Listen = 127.0.0.1
Ports = $1
MotdFile = $tmp/chat/motd
PidFile = $tmp/chat/ngircd.pid
AdminInfo1 = tests
AdminInfo2 = tests
AdminEMail = tests@localhost
[Limits]
MaxNickLength = 31
[Options]
DNS = no
Ident = no
PAM = no
[Channel]
Name = #lobby
Topic = The main room
Modes = tnP
CONF
  /usr/sbin/ngircd -n -f "$tmp/chat/ngircd.conf" >"$tmp/chat/ngircd.out" 2>&1 &
  chat_pid=$!
  chat_server_port=$1
  wait_for 20 "the chat server" chat_server_up
}
chat_server_up() { (exec 9<>/dev/tcp/127.0.0.1/$chat_server_port) 2>/dev/null; }

# lobby_free_tcp_port: a TCP port of 127.0.0.1 nobody listens on, chosen at
# random among high ports.
lobby_free_tcp_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 30000))
    ss -tln 2>/dev/null | grep -q ":$p " || { echo "$p"; return 0; }
  done
  fail "no free TCP port"
}
