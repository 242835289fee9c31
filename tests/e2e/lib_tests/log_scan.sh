#!/usr/bin/env bash
# The runs' log reading (log_scan in lib.sh) against what grep says of the
# same lines: the count and last match of a pattern as the log grows, a
# line still being written, a log written again from empty, a read inside a
# subshell, and grep's basic expressions where bash's extended ones differ.
# No X server and no game: it runs with the unit tests.
. "${BASH_SOURCE%/*}/checks.bash" || exit 1
log="$tmp/log"

# ---- patterns: grep's basic expressions --------------------------------------------
printf '%s\n' \
  'Member 0: Rivud (controlled) at 1 2' \
  'Full_party is TRUE' \
  'full_party is TRUE' \
  'Showing screen: hud' \
  'Showing screen: hud menu' \
  'a+b and aab' \
  'caab' \
  'x{2} braces' \
  'left|right' \
  '*star first' \
  'costs $5 now' \
  'cost ^2 here' \
  'bracket ] and x' \
  'code 123 ok' \
  'Saved "a.sav".' \
  'what? yes' \
  'back\slash' >"$log"
# Each row: pattern, then the count and last match worked out by hand.
while IFS='|' read -r pattern want_count want_last; do
  log_scan "$log" "$pattern"
  check "count of [$pattern]" "$log_count" "$want_count"
  check "last of [$pattern]" "$log_match" "$want_last"
  # grep itself must agree with the hand-made row, or the row is wrong.
  check "grep's count of [$pattern]" "$(grep -c -- "$pattern" "$log")" "$want_count"
done <<'ROWS'
(controlled)|1|Member 0: Rivud (controlled) at 1 2
[Ff]ull_party is TRUE|2|full_party is TRUE
^Showing screen: hud$|1|Showing screen: hud
^Showing screen: hud|2|Showing screen: hud menu
a+b|1|a+b and aab
a\+b|2|caab
x{2}|1|x{2} braces
^*star|1|*star first
costs $5|1|costs $5 now
cost ^2|1|cost ^2 here
[]x]|2|bracket ] and x
[[:digit:]]\{3\}|1|code 123 ok
Saved "a\.sav"\.|1|Saved "a.sav".
what?|1|what? yes
\([Ff]\)ull_party is|2|full_party is TRUE
back\\slash|1|back\slash
^nothing$|0|
ROWS
# A pipe, plain in grep's expressions, cannot stand in a row.
log_scan "$log" 'left|right'
check "count of [left|right]" "$log_count" 1
check "last of [left|right]" "$log_match" 'left|right'

# ---- a growing log -------------------------------------------------------------------
printf 'Game clock: 1 ms\nother\n' >"$log"
log_scan "$log" '^Game clock: '
check "count at first" "$log_count" 1
printf 'Game clock: 2 ms\nGame clock: 3' >>"$log"
log_scan "$log" '^Game clock: '
check "a line still being written counts" "$log_count" 3
check "and is the last match" "$log_match" "Game clock: 3"
printf '0 ms\nother\n' >>"$log"
log_scan "$log" '^Game clock: '
check "the line finished counts once" "$log_count" 3
check "finished, it is the last match" "$log_match" "Game clock: 30 ms"
# Read in a subshell, the lines read there are read again here.
printf 'Game clock: 4 ms\n' >>"$log"
check "a subshell's count" "$(log_scan "$log" '^Game clock: '; echo "$log_count")" 4
printf 'Game clock: 5 ms\n' >>"$log"
log_scan "$log" '^Game clock: '
check "the count after a subshell's read" "$log_count" 5
# Another pattern reads the log from its own start.
log_scan "$log" '^other$'
check "another pattern's count" "$log_count" 2

# Patterns alike but for a character outside letters and digits are kept
# apart.
printf 'x y\nx_y\nx y\n' >>"$log"
for round in 1 2; do
  log_scan "$log" '^x y$'
  check "'x y' in round $round" "$log_count" $((round + 1))
  log_scan "$log" '^x_y$'
  check "'x_y' in round $round" "$log_count" 1
  printf 'x y\n' >>"$log"
done

# ---- a log written again --------------------------------------------------------------
printf 'Game clock: 9 ms\nlonger than it was before, so that the old place lies inside it\nxx\nyy\nzz\nww\n' >"$log"
log_scan "$log" '^Game clock: '
check "a log written again is read from its start" "$log_count" 1
check "its last match" "$log_match" "Game clock: 9 ms"
: >"$log"
log_forget "$log"
log_scan "$log" '^Game clock: '
check "an emptied log, forgotten" "$log_count" 0
rm -f "$log"
log_scan "$log" '^Game clock: '
check "a missing log" "$log_count" 0

# ---- the console's helpers ------------------------------------------------------------
name=game
printf 'Camera at 1 2 3\nCamera at 4 5 6\n' >"$tmp/game.console"
check "console_count" "$(console_count '^Camera at ')" 2
console_has '^Camera at ' 2 && has=yes || has=no
check "console_has 2" "$has" yes
console_has '^Camera at ' 3 && has=yes || has=no
check "console_has 3" "$has" no
# An answer the game writes in two pieces is the whole line once it is
# written, never the piece before: a stand-in game answers the question it
# reads from its pipe so.
fifo="$tmp/console.fifo"
rm -f "$fifo"
mkfifo "$fifo"
bash -c 'exec 3<>"$1"; read -r _ <&3; printf "Camera at 7 8" >>"$2"; sleep 0.5; printf " 9\n" >>"$2"; read -r _ <&3' \
  _ "$fifo" "$tmp/game.console" &
pid=$!
check "an answer written in two pieces" "$(ask camera_view '^Camera at ')" "Camera at 7 8 9"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""

# ---- waiting --------------------------------------------------------------------------
# The pauses between tries: a twentieth of a second, half as long again
# each time, at most a quarter of a second.
tries=0
ready_after_seven() { tries=$((tries + 1)); [ $tries -ge 7 ]; }
naps=""
real_nap=$(declare -f nap)
nap() { naps+=" $1"; }
poll_for 60 ready_after_seven || check "a poll that comes to hold" 1 0
check "the pauses between seven tries" "$naps" " 0.050 0.075 0.112 0.168 0.250 0.250"
# A wait that holds a key down keeps its tries close.
tries=0 naps=""
poll_most=50 poll_for 60 ready_after_seven || check "a close poll that comes to hold" 1 0
check "the pauses of a close poll" "$naps" " 0.050 0.050 0.050 0.050 0.050 0.050"
# A try that takes long (a picture measured) is not made again sooner than
# it took: it would hold a core back to back.
tries=0 naps=""
slow_after_three() { tries=$((tries + 1)); read -r -t 0.4 -u "$nap_fd" _; [ $tries -ge 3 ]; }
poll_for 60 slow_after_three || check "a slow poll that comes to hold" 1 0
for n in $naps; do
  awk -v n="$n" 'BEGIN { exit !(n >= 0.4 && n < 5) }' || check "the pause after a try of 0.4 s" "$n" "0.4 or more"
done
check "the slow poll's pauses" "$(echo $naps | wc -w)" 2
# A try that waited long itself (a nested wait) is followed by a second's
# pause at the most: the run must not stand idle as long as the try took.
tries=0 naps=""
waited_then_ready() { tries=$((tries + 1)); [ $tries -ge 2 ] || read -r -t 2.5 -u "$nap_fd" _; [ $tries -ge 2 ]; }
poll_for 60 waited_then_ready || check "a poll after a long try" 1 0
check "the pause after a try of 2.5 s" "$naps" " 1.000"
# After ten seconds of waiting, twice a second (a clock of the run's own:
# each pause moves it on by what it was asked for).
naps=$(
  unset EPOCHREALTIME
  EPOCHREALTIME=1000.000000
  nap() { naps+=" $1"; EPOCHREALTIME=$(awk -v a="$EPOCHREALTIME" -v b="$1" 'BEGIN { printf "%.6f", a + b }'); }
  tries=0 naps=""
  ready_after_sixty() { tries=$((tries + 1)); [ $tries -ge 60 ]; }
  poll_for 60 ready_after_sixty || echo "never"
  echo "$naps"
)
check "the pauses of a long wait, first" "$(echo $naps | cut -d' ' -f1-6)" "0.050 0.075 0.112 0.168 0.250 0.250"
check "the pauses of a long wait, after ten seconds" "$(echo $naps | tr ' ' '\n' | tail -3 | tr '\n' ' ')" "0.500 0.500 0.500 "
eval "$real_nap"
# A missed deadline returns 1, not before it.
start=$(now_ms)
poll_for 1 false && check "a poll that never holds" 0 1
took=$(($(now_ms) - start))
[ "$took" -ge 1000 ] && [ "$took" -le 10000 ] || check "a 1 s deadline (ms)" "$took" "1000-10000"
# A nap is a pause: it returns once its time has passed.
start=$(now_ms)
sleep 0.3
took=$(($(now_ms) - start))
[ "$took" -ge 300 ] || check "a 0.3 s sleep (ms)" "$took" ">= 300"

checks_done "log reading and waits: all checks passed"
