# Sourced by the networked end-to-end scripts after lib.sh: several game
# processes on one machine, each with its own installation root (a linked
# copy of the demo world with its own multi.cfg), its own XDG_CONFIG_HOME
# (registry and single-instance lock), its own -port, console pipe and log.
# A failure ends every process the script started.
declare -A net_pid=()
net_cleanup() {
  local p
  for p in "${net_pid[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${net_pid[@]}"; do wait "$p" 2>/dev/null; done
}
trap net_cleanup EXIT

# net_ports N: N free UDP ports in a row, chosen at random among high ports.
net_ports() {
  local base i ok
  for _ in $(seq 1 50); do
    base=$((20000 + RANDOM % 30000))
    ok=1
    for ((i = 0; i < $1; i++)); do
      ss -uln 2>/dev/null | grep -q ":$((base + i)) " && ok=0
    done
    [ $ok = 1 ] && { seq $base $((base + $1 - 1)) | tr '\n' ' '; return 0; }
  done
  fail "no free UDP ports"
}

# net_start NAME PORT MULTI_CFG: starts a game and waits for its start-up;
# net_launch starts it only, so that several start side by side, and
# net_ready waits for one.
net_start() {
  net_launch "$@"
  net_ready "$1"
}
net_launch() {
  local n=$1 port=$2 d="$tmp/$1"
  rm -rf "$d"; mkdir -p "$d/config"
  write_demo "$d/root"
  printf '%s\n' "$3" >"$d/root/multi.cfg"
  mkfifo "$d/fifo"
  : >"$d/console"
  log_forget "$d/console"
  log_forget "$d/out"
  XDG_CONFIG_HOME="$d/config" ORRIMUND_ROOT="$d/root" ORRIMUND_CONSOLE_FIFO="$d/fifo" \
    ORRIMUND_CONSOLE_LOG="$d/console" "$bin/orrimund" -opengl -port "$port" >"$d/out" 2>&1 &
  net_pid[$n]=$!
}
net_ready() { wait_for 120 "$1: start-up" net_started "$1"; }
net_started() {
  kill -0 "${net_pid[$1]}" 2>/dev/null || fail "$1: the program ended: $(tail -20 "$tmp/$1/out")"
  log_scan "$tmp/$1/out" '^SYSTEM INIT TIME : '
  [ "$log_count" -gt 0 ]
}
net_say() { echo "$2" >"$tmp/$1/fifo"; }
net_has() {
  log_scan "$tmp/$1/console" "$2"
  [ "$log_count" -gt 0 ]
}
# net_wait NAME PATTERN [SECONDS]: waits for a console line of that game.
net_wait() {
  poll_for "${3:-60}" net_has "$1" "$2" ||
    fail "$1: waited ${3:-60} s for '$2': $(tail -15 "$tmp/$1/console")"
}
# net_found NAME COMMAND PATTERN: sends the query again every 2 s (a lossy
# path may drop it) until the answer shows, at most 20 times.
net_found() {
  local i
  for i in $(seq 1 20); do
    net_say "$1" "$2"
    poll_for 2 net_has "$1" "$3" && return 0
  done
  fail "$1: no '$3' after 20 tries of '$2': $(tail -15 "$tmp/$1/console")"
}
# net_until NAME COMMAND PATTERN: runs the command every second until a
# new answer matches, at most 60 times.
net_until() {
  local i before
  for i in $(seq 1 60); do
    log_scan "$tmp/$1/console" "$3"
    before=$log_count
    net_say "$1" "$2"
    poll_for 1 net_more "$1" "$3" "$before" && return 0
  done
  fail "$1: no '$3' from '$2': $(tail -15 "$tmp/$1/console")"
}
net_more() {
  log_scan "$tmp/$1/console" "$2"
  [ "$log_count" -gt "$3" ]
}
# The same once the newest of them is whole (a line still being written
# would give its figures cut short).
net_more_whole() { net_more "$@" && [ "$log_whole" = 1 ]; }
# net_mark NAME PATTERN: how many lines of that game's log match now;
# net_next NAME PATTERN MARK [SECONDS]: waits for one more than that.
net_mark() {
  log_scan "$tmp/$1/console" "$2"
  echo "$log_count"
}
net_next() {
  poll_for "${4:-60}" net_more "$1" "$2" "$3" ||
    fail "$1: waited ${4:-60} s for another '$2': $(tail -15 "$tmp/$1/console")"
}
net_alive() {
  local n
  for n in "$@"; do kill -0 "${net_pid[$n]}" 2>/dev/null || fail "$n stopped running: $(tail -20 "$tmp/$n/out")"; done
}
# net_two_play HOST_PORT ALICE_PORT GAME [FOUND_PORT]: two games (host,
# alice) with the multiplayer characters Hostess and Aria: the host hosts
# GAME for two (net_max_players for more; a function net_before_begin
# names runs once Aria waits in the pre-game room), the client finds it at
# FOUND_PORT (default the host's own, another for a relay between them) and
# joins, and both begin the demo's multiplayer level (the row of the
# multiplayer levels in net_level_row and its level's name in
# net_level_name, default 0 and masad) and reach status 10.
net_two_play() {
  local found=${4:-$1}
  net_launch host "$1" ""
  net_launch alice "$2" ""
  net_ready host
  net_ready alice
  net_say host "net_character Hostess 0"
  net_wait host "^Multiplayer character Hostess, hero 0"
  net_say alice "net_character Aria 1"
  net_wait alice "^Multiplayer character Aria, hero 1"

  net_say host "net_host $3 - ${net_max_players:-2}"
  net_wait host "^Hosting \"$3\" for ${net_max_players:-2} players on port $1"
  net_found alice "net_query 127.0.0.1 $found" "^Found game \"$3\" at IP: 127.0.0.1 $found"
  net_say alice "net_join 0"
  net_wait alice "^Joined \"$3\" as player"
  net_wait host "Aria has entered the game\."
  net_until host "net_players" "^Player 1: Aria .* status 3"
  # A run's own step while the game still waits in its pre-game room.
  [ -z "${net_before_begin:-}" ] || "$net_before_begin"

  net_say host "net_level ${net_level_row:-0}"
  net_wait host "^Game level ${net_level_row:-0}"
  net_say host "net_begin"
  for n in host alice; do net_wait $n "^========== ENDING LOAD OF ${net_level_name:-masad}" 120; done
  for n in host alice; do net_wait $n "^Local player status 10" 180; done
  net_alive host alice
}
# net_three_play HOST_PORT ALICE_PORT BOB_PORT [ALICE_FOUND BOB_FOUND]:
# three games (host, alice, bob) with the multiplayer characters Hostess,
# Aria and Brand: the host hosts "Meadow" for three, the clients find it at
# their FOUND port (default the host's own, another for a relay) and join,
# and all begin the demo's multiplayer level and reach status 10.
net_three_play() {
  net_launch host "$1" ""
  net_launch alice "$2" ""
  net_launch bob "$3" ""
  net_ready host
  net_ready alice
  net_ready bob

  net_say host "net_character Hostess 0"
  net_wait host "^Multiplayer character Hostess, hero 0"
  net_say alice "net_character Aria 1"
  net_wait alice "^Multiplayer character Aria, hero 1"
  net_say bob "net_character Brand 2"
  net_wait bob "^Multiplayer character Brand, hero 2"

  net_say host "net_host Meadow - 3"
  net_wait host "^Hosting \"Meadow\" for 3 players on port $1"
  local -A found=([alice]=${4:-$1} [bob]=${5:-$1})
  for n in alice bob; do
    net_found $n "net_query 127.0.0.1 ${found[$n]}" "^Found game \"Meadow\" at IP: 127.0.0.1 ${found[$n]}"
    net_say $n "net_join 0"
    net_wait $n "^Joined \"Meadow\" as player"
  done
  # Each hears of the others: the host of both, each client of the host and
  # of the other client.
  net_wait host "Aria has entered the game\."
  net_wait host "Brand has entered the game\."
  net_wait alice "Hostess has entered the game\."
  net_wait alice "Brand has entered the game\."
  net_wait bob "Hostess has entered the game\."
  net_wait bob "Aria has entered the game\."
  net_until host "net_players" "^Player 2: Brand .* status 3"
  net_until host "net_players" "^Player 1: Aria .* status 3"

  net_say host "net_level 0"
  net_wait host "^Game level 0"
  net_say host "net_begin"
  for n in host alice bob; do net_wait $n "^========== ENDING LOAD OF masad" 120; done
  # Player data, then the handles, then play.
  for n in host alice bob; do
    net_wait $n "^Local player status 7" 60
    net_wait $n "^Local player status 9" 60
    net_wait $n "^Local player status 10" 60
  done
}
# net_three_heroes: every machine (host, alice, bob) has the three heroes,
# named after their players.
net_three_heroes() {
  local n who
  for n in host alice bob; do
    net_until $n "party_positions" "^Level masad, 3 members"
    for who in Hostess Aria Brand; do
      grep -q "^Member [0-9]: $who at " "$tmp/$n/console" || fail "$n: no hero for $who: $(tail -8 "$tmp/$n/console")"
    done
  done
}
# rejoin_room COUNT NAME...: the host leads the games named back to the
# pre-game room, where it has COUNT players.
rejoin_room() {
  local count=$1 n
  shift
  declare -A shown=()
  local led
  led=$(net_mark host "^Led back to the pre-game room")
  for n in host "$@"; do shown[$n]=$(net_mark $n "^Showing screen: level select"); done
  net_say host "net_room"
  net_next host "^Led back to the pre-game room" "$led"
  for n in host "$@"; do net_next $n "^Showing screen: level select" "${shown[$n]}" 90; done
  net_room_waiting "$count"
}
# net_room_waiting COUNT: the host lists COUNT players in its pre-game room,
# every one of them waiting there (status 3), within 60 s. A client shows
# the room as soon as the host's word reaches it; its own word that it waits
# there may reach the host a moment later (one datagram lost and resent), and
# until then the host refuses to begin the next level.
net_room_waiting() {
  poll_for 60 net_all_waiting "$1" ||
    fail "host: not every one of $1 players waits in the pre-game room: $net_seen"
}
net_all_waiting() {
  local start block
  start=$(wc -l <"$tmp/host/console")
  net_say host net_players
  poll_for 30 net_after host "$start" "^Reliable connections: " || return 1
  # The first whole answer after the question.
  block=$(tail -n +"$((start + 1))" "$tmp/host/console" |
    sed -n '/^Players: /,/^Reliable connections: /p' | sed '/^Reliable connections: /q')
  net_seen=$(tr '\n' ';' <<<"$block")
  grep -q "^Players: $1 netgame state 1$" <<<"$block" || return 1
  [ "$(grep -c '^Player [0-9]: ' <<<"$block")" = "$1" ] || return 1
  ! grep '^Player [0-9]: ' <<<"$block" | grep -qv ' status 3\( host\)\{0,1\}\( (local)\)\{0,1\}$'
}
# rejoin_aria PLAYERS...: Aria's game, out of the game, finds it (at the
# port in net_aria_found, default the host's own $hport) and joins again;
# the host and every other player hear of her, and she of them.
rejoin_aria() {
  local n before port=${net_aria_found:-$hport}
  before=$(grep -c "^Joined \"Meadow\" as player" "$tmp/alice/console")
  net_until alice "net_players" "^Reliable connections: 0"
  # The list of games went with the game left: the host is asked anew.
  found=$(net_mark alice "^Found game \"Meadow\"")
  for _ in $(seq 1 20); do
    net_say alice "net_query 127.0.0.1 $port"
    poll_for 2 net_more alice "^Found game \"Meadow\" at IP: 127.0.0.1 $port" "$found" && break
  done
  net_more alice "^Found game \"Meadow\"" "$found" || fail "alice: the game is not found again"
  net_say alice "net_join 0"
  poll_for 90 net_more alice "^Joined \"Meadow\" as player" "$before" ||
    fail "alice: never joined again: $(tail -15 "$tmp/alice/console")"
  net_until host "net_players" "^Player [0-9]: Aria .* status 3"
  for n in "$@"; do net_until $n "net_players" "^Player [0-9]: Aria .* status 3"; done
}
# next_level PLAYERS...: once the host lists the games named (the host among
# them) waiting in its room, it begins level 0 again and each plays it at
# status 10.
next_level() {
  local n
  declare -A before=()
  for n in "$@"; do before[$n]=$(grep -c "^Local player status 10" "$tmp/$n/console"); done
  # The host begins only once every player named waits for it.
  net_room_waiting $#
  local begun refused
  begun=$(net_mark host "^Starting level ")
  refused=$(net_mark host "^net_begin: not started")
  net_say host "net_level 0"
  net_wait host "^Game level 0"
  net_say host "net_begin"
  poll_for 60 net_begun "$begun" "$refused" || fail "host: net_begin had no answer: $(tail -15 "$tmp/host/console")"
  net_more host "^Starting level " "$begun" || fail "host: refused to begin the next level: $(tail -15 "$tmp/host/console")"
  for n in "$@"; do
    poll_for 240 net_more "$n" "^Local player status 10" "${before[$n]}" ||
      fail "$n: never played the next level: $(tail -15 "$tmp/$n/console")"
  done
}

net_begun() { net_more host "^Starting level " "$1" || net_more host "^net_begin: not started" "$2"; }

# net_window NAME: that game's own window, found by its process. Every game
# names its window alike, and xdotool's search takes a window matching any
# one of its conditions unless told --all, so the name alone (or a search by
# process and name without --all) may find another game's window.
net_window() {
  local w
  w=$(xdotool search --all --pid "${net_pid[$1]}" --name '^Orrimund Demo$' 2>/dev/null | head -1)
  [ -n "$w" ] || fail "$1: no window"
  echo "$w"
}
# net_focus NAME: gives that game's window the keyboard. Without a window
# manager the X server sends key events to the window holding the focus,
# and each game takes it when its window is shown; xdotool presses a key
# through the server's own input when its window holds the focus and sends
# it to the window itself otherwise, so either way the key reaches that game.
net_focus() {
  local w
  w=$(net_window "$1")
  xdotool windowfocus --sync "$w" 2>/dev/null || fail "$1: its window never took the keyboard"
  net_keys_to=$w
}
# net_key NAME KEY... and net_type NAME TEXT: keys pressed in that game's
# window, which first takes the keyboard.
net_key() {
  net_focus "$1"
  shift
  xdotool key --window "$net_keys_to" "$@"
}
net_type() {
  net_focus "$1"
  xdotool type --window "$net_keys_to" --delay 60 "$2"
}
# net_use NAME: lib.sh's helpers (console, ask, sync_game, click_xy, drag,
# screen_of, shot) act on that game, whose window is raised over the
# other's: the games' windows stand one over the other, and a click lands in
# the top one.
net_use() {
  name=$1 pid=${net_pid[$1]} fifo="$tmp/$1/fifo"
  wid=$(net_window "$1")
  [ -e "$tmp/$1.console" ] || ln -s "$1/console" "$tmp/$1.console"
  xdotool windowraise "$wid"
  sync_game 1
}
# net_shot NAME FILE: a picture of that game's window in $tmp/FILE.png once
# the level shows in it (the band above the HUD lit), within 30 s.
net_shot() {
  local w
  w=$(net_window "$1")
  poll_for 30 net_lit "$w" "$tmp/$2.png" || fail "$1: the level never showed in its window ($tmp/$2.png)"
}
net_lit() { xdotool windowraise "$1" 2>/dev/null; import -window "$1" "$2" 2>/dev/null && world_lit "$2"; }
# net_hero NAME WHO: where that game has WHO's hero, as "x z ai" from a new
# `creatures` answer (ai is the AI's state/sub-state, 1/... standing idle).
net_hero() {
  local before
  log_scan "$tmp/$1/console" "^Hero $2 at "
  before=$log_count
  net_say "$1" creatures
  poll_for 30 net_more_whole "$1" "^Hero $2 at " "$before" || fail "$1: no answer on $2's hero: $(tail -5 "$tmp/$1/console")"
  words_in "$log_match"
  printf '%s %s %s\n' "${words[3]-}" "${words[5]-}" "${words[11]-}"
}
# net_standing NAME WHO X Z: true once that game's WHO stands idle within
# 0.5 of (X, Z); the place it was last seen at is in net_seen.
net_standing() {
  local x z ai
  read -r x z ai <<<"$(net_hero "$1" "$2")"
  net_seen="$x $z ($ai)"
  case $ai in 1/*) ;; *) return 1 ;; esac
  closer_than "$x" "$z" "$3" "$4" 0.5 "<="
}
# net_hero_gone NAME WHO STAYING...: in NAME's game WHO's hero has left the
# party bar (`party_positions`) and the world (`creatures`), and each STAYING
# hero is in both, within 60 s.
net_hero_gone() {
  local n=$1 who=$2
  shift 2
  poll_for 60 net_heroes_are "$n" "$who" "$@" ||
    fail "$n: $who's hero is still there or another one is gone: $net_seen"
}
net_heroes_are() {
  local n=$1 who=$2 s start block
  shift 2
  start=$(wc -l <"$tmp/$n/console")
  net_say "$n" party_positions
  poll_for 30 net_after "$n" "$start" "^Level masad, " || return 1
  net_say "$n" creatures
  poll_for 30 net_after "$n" "$start" '^[0-9]* creatures$' || return 1
  block=$(tail -n +"$((start + 1))" "$tmp/$n/console")
  net_seen=$(grep -E "^(Member [0-9]:|Hero) " <<<"$block" | cut -d' ' -f1-6 | tr '\n' ';')
  grep -qE "^(Member [0-9]:|Hero) $who at " <<<"$block" && return 1
  for s in "$@"; do
    grep -q "^Member [0-9]: $s at " <<<"$block" && grep -q "^Hero $s at " <<<"$block" || return 1
  done
}
net_after() { file_has_from "$tmp/$1/console" $(($2 + 1)) "$3"; }
# net_walk_seen WALKER WHO X Z OTHER: WALKER's game sends its hero WHO to
# (X, Z) with walk_to; once the hero stands there, OTHER's game shows it
# standing within 0.5 of the same place, each within 90 s.
net_walk_seen() {
  local at
  net_say "$1" "walk_to $3 $4"
  net_wait "$1" "^Walk order for $2 to "
  poll_for 90 net_standing "$1" "$2" "$3" "$4" || fail "$1: $2 never stood at $3 $4; last at $net_seen"
  at=${net_seen% (*}
  poll_for 90 net_standing "$5" "$2" ${at% *} ${at#* } ||
    fail "$5: $2 stands at $net_seen, not at $at where $1 has it"
}

# bags_of NAME: that game's bags as "x z count" lines, from a new answer.
bags_of() {
  local start
  start=$(wc -l <"$tmp/$1/console")
  net_say "$1" bags
  poll_for 30 net_after "$1" "$start" '^[0-9]* bags$' || fail "$1: no answer on its bags"
  tail -n +"$((start + 1))" "$tmp/$1/console" | sed -n 's/^Bag at \([-0-9.]*\) [-0-9.]* \([-0-9.]*\) holds \([0-9]*\)$/\1 \2 \3/p'
}
# bag_at NAME X Z: true when that game has a bag of one item within 0.5 of (X, Z).
bag_at() {
  bags_of "$1" | awk -v x="$2" -v z="$3" '$3 == 1 && ($1 - x) ^ 2 + ($2 - z) ^ 2 <= 0.25 { f = 1 } END { exit !f }'
}
no_bag_at() { ! bag_at "$@"; }
# tonics NAME: the Health Tonics that game's party holds.
tonics() {
  local before
  before=$(net_mark "$1" '^Inventory ')
  net_say "$1" party_items
  net_next "$1" '^Inventory ' "$before" 30
  awk '/Item Health Tonic x[0-9]*$/ { t = substr($NF, 2) + 0 } /^Inventory / { last = t; t = 0 } END { print last + 0 }' "$tmp/$1/console"
}
# Hostess walks to where no bag lies near (a fallen scout's, or one taken
# from before), so that the bag she drops there is the one the key opens for
# whoever stands by it; the bags before are kept in $tmp/bags.before.
hostess_clear_of_bags() {
  local sx sz
  bags_of host >"$tmp/bags.before"
  read -r sx sz <<<"$(awk 'BEGIN { best = -1 }
    { bx[NR] = $1; bz[NR] = $2 }
    END { for (x = -4; x <= 4; x += 2) for (z = -2; z <= 6; z += 2) {
            near = 1e9
            for (i in bx) { d = (bx[i] - x) ^ 2 + (bz[i] - z) ^ 2; if (d < near) near = d }
            if (near > best) { best = near; bestx = x; bestz = z } }
          print bestx, bestz }' "$tmp/bags.before")"
  net_say host "walk_to $sx $sz"
  poll_for 60 net_standing host Hostess "$sx" "$sz" || fail "host: Hostess never stood at $sx $sz: $net_seen"
}
# net_xp NAME WHO: the experience that game shows for WHO's hero.
net_xp() {
  local before
  before=$(net_mark "$1" "^Hero $2 at ")
  net_say "$1" creatures
  net_next "$1" "^Hero $2 at " "$before" 30
  grep "^Hero $2 at " "$tmp/$1/console" | tail -1 | sed 's/.* xp \([0-9-]*\) ai .*/\1/'
}
# net_held NAME WHO: WHO's hero and that game's party, as "experience
# tonics daggers gold". A console line ended without a newline (add_gold's)
# may run into the first item's.
net_held() {
  local before xp
  xp=$(net_xp "$1" "$2")
  before=$(net_mark "$1" '^Inventory ')
  net_say "$1" party_items
  net_next "$1" '^Inventory ' "$before" 30
  awk -v xp="$xp" '/Item Health Tonic x[0-9]*$/ { t = substr($NF, 2) + 0 } /Item Dagger x[0-9]*$/ { d = substr($NF, 2) + 0 }
    /^Inventory / { lt = t; ld = d; t = 0; d = 0; g = $4 } END { print xp, lt + 0, ld + 0, g + 0 }' "$tmp/$1/console"
}
# net_filed NAME WHO: WHO's player file as that game reads it from disk, as
# "experience tonics daggers gold".
net_filed() {
  local before
  before=$(net_mark "$1" '^Player file .*: [0-9]* items, ')
  net_say "$1" "plr_items $2"
  net_next "$1" '^Player file .*: [0-9]* items, ' "$before" 30
  awk '/^Player file .*: level [0-9]*, experience / { x = $NF }
    /^Player file item Health Tonic x/ { t = substr($NF, 2) + 0 }
    /^Player file item Dagger x/ { d = substr($NF, 2) + 0 }
    /^Player file .*: [0-9]* items, / { lx = x; lt = t; ld = d; t = 0; d = 0; g = $(NF - 1) }
    END { print lx + 0, lt + 0, ld + 0, g + 0 }' "$tmp/$1/console"
}
