# Sourced by the end-to-end scripts: their folders, a failure that also ends
# the game a script started ($pid), the demo world and the bare data tables.
set -u
bin="$ORRIMUND_BIN_DIR"
tmp="$ORRIMUND_TEST_TMP"
pid=""
# A failure inside a command substitution or a pipe ends the whole run, not
# only the subshell it happened in (the run would go on against a game the
# failure has ended).
trap 'exit 1' TERM
fail() {
  echo "FAIL: $*" >&2
  [ -n "$pid" ] && game_state_at_failure "$pid" >&2
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ "$BASHPID" = "$$" ] || kill -TERM $$
  exit 1
}
# Whether the game a failed run drove had ended, and if not, where its main
# thread stood: a run that waited in vain for a game that hung or died says
# which.
game_state_at_failure() {
  if ! kill -0 "$1" 2>/dev/null; then
    local status=gone
    [ "$BASHPID" = "$$" ] && { wait "$1" 2>/dev/null; status=$?; }
    echo "The game had already ended (exit status $status)."
    return 0
  fi
  command -v gdb >/dev/null || return 0
  echo "The game's main thread:"
  timeout 60 gdb -p "$1" -batch -ex "bt 30" 2>/dev/null | grep -E '^#' | cut -c1-200 | head -30
}

# ---- waiting --------------------------------------------------------------------
# A run waits for what the game reports (a console line, a file, a window, a
# picture that has stopped changing), never for a fixed time: every wait
# returns as soon as its condition holds and fails the run, saying what it
# waited for, when its deadline passes. Deadlines are generous because a
# loaded machine is slow, and cost nothing when the game is quick.

# A waiting run must leave the CPU to the games it drives: on a small
# machine every process a poll starts is taken from their drawing. So the
# waits below start none where bash can do the work itself.

# Milliseconds since the epoch.
now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
# nap SECONDS: sleep without starting a process: a read that times out on a
# pipe of the run's own that nothing is written to.
mkfifo "$tmp/.nap.fifo" 2>/dev/null || [ -p "$tmp/.nap.fifo" ] || { echo "FAIL: no pipe $tmp/.nap.fifo" >&2; exit 1; }
exec {nap_fd}<>"$tmp/.nap.fifo"
nap() { read -r -t "$1" -u "$nap_fd" _; return 0; }
# The scripts' own short sleeps (a plain number of seconds) nap too.
sleep() {
  if [ $# = 1 ] && [[ $1 =~ ^[0-9]*\.?[0-9]+$ ]]; then nap "$1"; else command sleep "$@"; fi
}
# wait_for SECONDS WHAT COMMAND...: runs the command until it succeeds,
# first every twentieth of a second and then less often, up to a quarter
# of a second between tries and half a second after the first ten seconds
# (what is quick is seen at once, what takes long costs few tries), and
# never sooner than the last try took, up to a second (unless poll_most is
# set, below): a check that takes a picture and measures it costs a quarter
# of a second of CPU on a loaded machine, and run back to back it would hold
# a core the games need; fails with "waited SECONDS s for WHAT" at the deadline.
# A wait that holds something down until its condition holds (a key turning
# the camera) overshoots by what it checks late: it sets poll_most to the
# longest pause it allows, in milliseconds.
wait_for() {
  local secs=$1 what=$2
  shift 2
  poll_for "$secs" "$@" || fail "${name:+$name: }waited $secs s for $what"
}
# The same, but a missed deadline returns 1 instead of failing.
poll_for() {
  local secs=$1 until t tried started gap=50 pause most=250
  shift
  t=${EPOCHREALTIME/./}
  until=$((t / 1000 + ${secs%.*} * 1000))
  tried=$((t / 1000)) started=$((t / 1000))
  while ! "$@"; do
    t=${EPOCHREALTIME/./}
    t=$((t / 1000))
    [ $t -lt $until ] || return 1
    pause=$gap
    # A try that itself waited (a nested wait, a fight played out) cost no
    # CPU for that time: its pause stays within a second, or the run would
    # stand idle as long as the try took while the game plays on unwatched.
    [ -n "${poll_most:-}" ] || pause=$((t - tried > gap ? (t - tried > 1000 ? 1000 : t - tried) : gap))
    printf -v t '%d.%03d' $((pause / 1000)) $((pause % 1000))
    nap "$t"
    gap=$((gap * 3 / 2 > ${poll_most:-$most} ? ${poll_most:-$most} : gap * 3 / 2))
    t=${EPOCHREALTIME/./}
    tried=$((t / 1000))
    # What has not come in ten seconds (a fight, a walk, a scene) is looked
    # for twice a second: a tenth of the wait, where four looks a second
    # took a fifth of a core on a loaded machine.
    ((tried - started < 10000)) || most=500
  done
  return 0
}

# ---- reading a log ------------------------------------------------------------------
# log_scan FILE PATTERN sets log_count to the number of lines of FILE that
# match PATTERN (grep's basic regular expression) and log_match to the last
# of them, as `grep -c` and `grep | tail -1` would. Each file and pattern
# keeps how far it was read, so a poll reads only the lines added since (a
# story run's log grows to thousands of lines and is polled all through
# it). That is kept in a file, since most reads happen in a subshell (as
# $(ask ...)) whose variables the run never sees. A line still being
# written counts, as grep would count it, but is read again the next time;
# log_whole is 0 when log_match is such a line.
# A log written again from empty is read again from its start.
log_dir="$tmp/.logs"
declare -A log_ere=()
log_scan() {
  local key=$1$'\x1f'$2 state from=0 count=0 last="" tail="" k re line i n s=0 partial=""
  local -a lines=()
  log_count=0 log_match="" log_whole=1
  [ -r "$1" ] || return 0
  state=$log_dir/${1//[^A-Za-z0-9._-]/_}
  [ -d "$state" ] || mkdir -p "$state" || return 1
  k=${2//[^A-Za-z0-9._-]/_}
  # Patterns alike but for their odd characters share a file; the key in
  # it tells them apart (the other is read from the start).
  state+=/${k:0:120}.${#2}
  if [ -f "$state" ] && { IFS= read -r k && read -r from && read -r count && IFS= read -r last &&
    IFS= read -r tail; } <"$state" && [ "$k" = "$key" ] && [[ $from$count =~ ^[0-9]+$ ]]; then
    :
  else
    from=0 count=0 last=""
  fi
  if ((from > 0)); then
    # From the last line read before, which must still be the same.
    mapfile -s $((from - 1)) lines <"$1"
    if [ "${lines[0]-}" = "$tail"$'\n' ]; then
      s=1
    else
      from=0 count=0 last=""
      mapfile lines <"$1"
    fi
  else
    mapfile lines <"$1"
  fi
  re=${log_ere[$2]-}
  if [ -z "$re" ]; then
    bre_to_ere "$2"
    re=$ere
    log_ere[$2]=$re
  fi
  n=${#lines[@]}
  if ((n > s)) && [[ ${lines[n - 1]} != *$'\n' ]]; then
    partial=${lines[n - 1]}
    n=$((n - 1))
  fi
  for ((i = s; i < n; i++)); do
    line=${lines[i]%$'\n'}
    [[ $line =~ $re ]] && count=$((count + 1)) last=$line
  done
  if ((n > s)); then
    tail=${lines[n - 1]%$'\n'}
    from=$((from + n - s))
    printf '%s\n' "$key" "$from" "$count" "$last" "$tail" >"$state"
  fi
  log_count=$count log_match=$last
  if [ -n "$partial" ] && [[ $partial =~ $re ]]; then
    log_count=$((count + 1)) log_match=$partial log_whole=0
  fi
  return 0
}
# Forgets what was read of log $1 (its game starts again and writes it anew).
log_forget() { rm -rf "$log_dir/${1//[^A-Za-z0-9._-]/_}"; }
# Sets ere to basic regular expression $1 (as grep takes it) written as the
# extended one bash's =~ takes: ( ) { } | + ? are plain characters in the
# first and operators in the second, and the other way round with a
# backslash; ^ anchors only at the start and $ only at the end; * at the
# start is a plain star. Within brackets nothing changes.
bre_to_ere() {
  local b=$1 c d i=0 len=${#1} start=1
  ere=""
  while ((i < len)); do
    c=${b:i:1}
    case $c in
      '\')
        d=${b:i+1:1}
        i=$((i + 1))
        case $d in
          '(' | '|') ere+=$d; start=1; i=$((i + 1)); continue ;;
          ')' | '{' | '}' | '+' | '?') ere+=$d ;;
          '') ere+='\\' ;;
          *) ere+="\\$d" ;;
        esac
        ;;
      '[')
        # A bracket expression, copied whole: a ] first in it is a member,
        # and so are classes such as [:digit:].
        ere+=$c
        i=$((i + 1))
        [ "${b:i:1}" = '^' ] && { ere+='^'; i=$((i + 1)); }
        [ "${b:i:1}" = ']' ] && { ere+=']'; i=$((i + 1)); }
        while ((i < len)) && [ "${b:i:1}" != ']' ]; do
          if [ "${b:i:2}" = '[:' ] || [ "${b:i:2}" = '[.' ] || [ "${b:i:2}" = '[=' ]; then
            d=${b:i+1:1}
            ere+=${b:i:2}
            i=$((i + 2))
            while ((i < len)) && [ "${b:i:2}" != "$d]" ]; do ere+=${b:i:1}; i=$((i + 1)); done
            ere+=${b:i:2}
            i=$((i + 2))
          else
            ere+=${b:i:1}
            i=$((i + 1))
          fi
        done
        ere+=${b:i:1}
        ;;
      '(' | ')' | '{' | '}' | '|' | '+' | '?') ere+="\\$c" ;;
      '^') if ((start)); then ere+='^'; else ere+='\^'; fi ;;
      '$')
        if ((i == len - 1)) || [ "${b:i+1:2}" = '\)' ] || [ "${b:i+1:2}" = '\|' ]; then ere+='$'; else ere+='\$'; fi
        ;;
      '*') if ((start)); then ere+='\*'; else ere+='*'; fi ;;
      *) ere+=$c ;;
    esac
    # Only a ^ keeps the start: "^*" is a line starting with a star.
    [ "$c" = '^' ] && ((start)) || start=0
    i=$((i + 1))
  done
}
# Waits up to $2 seconds (default 60) for file $1 to exist and be non-empty.
wait_file() { wait_for "${2:-60}" "the file $1" test -s "$1"; }

# ---- figures without a process --------------------------------------------------
# A process costs a poll more than all its own work (a fork and an exec take
# tens of milliseconds of CPU on a small virtual machine), so what a poll
# reads from the game's answers is taken apart by bash itself: the game
# writes places with three decimals, which whole thousandths hold exactly.
# milli NUMBER sets milli_of to NUMBER in thousandths (further decimals cut
# off); status 1 for what is not a plain decimal number (as 1e-05).
milli() {
  local v=$1 sign="" f
  case $v in -*) sign=- v=${v#-} ;; +*) v=${v#+} ;; esac
  [[ $v =~ ^([0-9]*)(\.([0-9]*))?$ ]] && [ -n "${BASH_REMATCH[1]}${BASH_REMATCH[3]}" ] || return 1
  f=${BASH_REMATCH[3]}000
  milli_of=$sign$((10#${BASH_REMATCH[1]:-0} * 1000 + 10#${f:0:3}))
}
# Whether ground point ($1, $2) lies closer than $5 to point ($3, $4) (as
# awk's (x - px) ^ 2 + (z - pz) ^ 2 < r * r); $6 "<=" for at most $5.
closer_than() {
  local x z px pz r
  if milli "$1" && x=$milli_of && milli "$2" && z=$milli_of && milli "$3" && px=$milli_of &&
    milli "$4" && pz=$milli_of && milli "$5" && r=$milli_of; then
    if [ "${6:-<}" = "<=" ]; then
      (((x - px) * (x - px) + (z - pz) * (z - pz) <= r * r))
    else
      (((x - px) * (x - px) + (z - pz) * (z - pz) < r * r))
    fi
    return
  fi
  awk -v x="$1" -v z="$2" -v px="$3" -v pz="$4" -v r="$5" -v le="${6:-<}" \
    'BEGIN { d = (x - px) ^ 2 + (z - pz) ^ 2; exit !(le == "<=" ? d <= r * r : d < r * r) }'
}
# words_in LINE sets the array words to LINE's words, as awk splits them.
words_in() { read -r -a words <<<"$1"; }

# Writes the demo world into $1: a linked copy of the one the test run built
# once (ORRIMUND_DEMO_DIR; its files are read-only, so a game that wrote one
# in place would fail instead of changing the world of every later test),
# or a new one where no test run built it.
write_demo() {
  if [ -n "${ORRIMUND_DEMO_DIR:-}" ] && [ -f "$ORRIMUND_DEMO_DIR/.complete" ]; then
    rm -rf "$1"
    cp -al "$ORRIMUND_DEMO_DIR" "$1" || fail "no copy of the demo world in $1"
    rm -f "$1/.complete"
    return 0
  fi
  "$bin/make_demo" "$1" >"$tmp/make_demo.out" 2>&1 || fail "make_demo failed: $(cat "$tmp/make_demo.out")"
}

# Writes the data tables start-up reads into $1.
write_tables() {
  "$bin/make_tables" "$1" >/dev/null || fail "make_tables failed"
}

# A running game on the demo world in $root, driven through a console pipe:
# start_game NAME [ARGS] starts it (the window found, start-up finished) with
# its console log in $tmp/NAME.console; console sends a line; wait_console
# waits for $2 (default 1) lines matching $1 in the log, for up to $3 tenths
# of a second (default 1200). With START_WIDTH
# set, start_game also waits until the window has that width. With
# START_RENDERER set (as "-glide"), the game starts with that renderer
# switch instead of -opengl.
start_game() {
  name=$1; shift
  fifo="$tmp/console.fifo"
  rm -f "$fifo"; mkfifo "$fifo"
  : >"$tmp/$name.console"
  log_forget "$tmp/$name.console"
  log_forget "$tmp/$name.out"
  ORRIMUND_ROOT="$root" ORRIMUND_CONSOLE_FIFO="$fifo" ORRIMUND_CONSOLE_LOG="$tmp/$name.console" \
    "$bin/orrimund" "${START_RENDERER:--opengl}" "$@" >"$tmp/$name.out" 2>&1 &
  pid=$!
  wid=""
  wait_for 120 "the window, start-up finished${START_WIDTH:+ and $START_WIDTH wide}" game_started
  # The demo's first level opens the tutorial's instructions, which would
  # stand over what the runs click; they are skipped like the lessons.
  console "Ignore_tutorial on"
  wait_console "Ignore_tutorial is TRUE"
}
game_started() {
  kill -0 $pid 2>/dev/null || fail "$name: the program ended: $(cat "$tmp/$name.out")"
  log_scan "$tmp/$name.out" '^SYSTEM INIT TIME : '
  [ "$log_count" -gt 0 ] || return 1
  wid=$(xdotool search --name '^Orrimund Demo$' 2>/dev/null | head -1)
  [ -n "$wid" ] || return 1
  [ -z "${START_WIDTH:-}" ] || xwininfo -id "$wid" 2>/dev/null | grep -q "Width: $START_WIDTH\$"
}
# The run keeps the game's pipe open for reading and writing, as the game
# does: opening it so never waits for the game's end (a game that has ended
# would hold the run there for good), and a line written before the game
# reads it waits in the pipe. A game that stops reading shows as the wait
# for its answer running out (only 64 kB of lines left unread would hold a
# write, far more than a run sends between two answers).
console() {
  kill -0 "$pid" 2>/dev/null || fail "$name: the program ended before '$1': $(tail -5 "$tmp/$name.out")"
  if [ "${console_for:-}" != "$pid $fifo" ]; then
    [ -z "${console_fd:-}" ] || exec {console_fd}>&-
    exec {console_fd}<>"$fifo" || fail "$name: no console pipe $fifo"
    console_for="$pid $fifo"
  fi
  printf '%s\n' "$1" >&"$console_fd" ||
    fail "$name: the game took no console line '$1'"
}
wait_console() {
  poll_for $((${3:-1200} / 10)) console_has "$1" "${2:-1}" ||
    fail "$name: waited $((${3:-1200} / 10)) s for '$1' in the console log: $(tail -20 "$tmp/$name.console" 2>/dev/null)"
}
# Whether the console log holds at least $2 (default 1) lines matching $1.
console_has() {
  log_scan "$tmp/$name.console" "$1"
  [ "$log_count" -ge "${2:-1}" ]
}
# The number of lines matching $1 in the console log.
console_count() {
  log_scan "$tmp/$name.console" "$1"
  echo "$log_count"
}
# The game's creature listing, and its newest line for $1 ("Creature
# Calvek"): "<name> at x y z ...".
creatures() { ask creatures "creatures\$" >/dev/null; }
line() { newest "^$1 at "; }
# The newest line of the console log matching $1 (grep's expression), if any.
newest() {
  log_scan "$tmp/$name.console" "$1"
  [ "$log_count" = 0 ] || printf '%s\n' "$log_match"
}
# The whole hit points of the creature or hero line on standard input.
hp_in() {
  local l hp
  while IFS= read -r l || [ -n "$l" ]; do read_hp "$l" && printf '%s\n' "$hp"; done
}
# Sets hp to the whole hit points of creature or hero line $1, as awk's
# int() takes them (what follows the figure's digits is dropped); status 1
# when the line names none.
read_hp() {
  local i n v
  words_in "$1"
  n=${#words[@]} hp=""
  for ((i = 0; i < n - 1; i++)); do
    [ "${words[i]}" = hp ] || continue
    v=${words[i + 1]}
    if [[ $v =~ ^([-+]?)([0-9]+)(\.[0-9]*)?$ ]]; then
      hp=$((${BASH_REMATCH[1]}10#${BASH_REMATCH[2]}))
    else
      hp=$(awk -v v="$v" 'BEGIN { print int(v) }')
    fi
  done
  [ -n "$hp" ]
}
# Sets the creature the console studies (ai_study), whose line is "$1 at
# ...", back to fraction $3 of its hit points when it has fewer than $2.
health_kept_above() {
  local hp
  hp=$(line "$1" | hp_in)
  [ -n "$hp" ] && [ "$hp" -lt "$2" ] && ask "health $3" "^Health: " >/dev/null
  return 0
}
# Sends the party at creature $1 again once 10 s have passed since it was
# last sent (party_sent, which the run sets as it first sends it), as a
# player clicks on a foe again while the fight drags on.
party_sent_again() {
  if [ $((SECONDS - party_sent)) -ge 10 ]; then
    console "party_attack \"$1\""
    party_sent=$SECONDS
  fi
}
# Lines a fight repeats: before PATTERN notes how many the log holds;
# wait_new PATTERN [TENTHS] waits for one more, so an old one does not stand
# in for a new one; last PATTERN prints the newest. wait_since LINE PATTERN
# SECONDS waits for one at or after line LINE of the log.
declare -A Seen
before() { Seen[$1]=$(console_count "$1"); }
wait_new() { wait_console "$1" $((${Seen[$1]:-0} + 1)) "${2:-1200}"; }
last() { newest "$1"; }
since() { file_has_from "$tmp/$name.console" "$1" "$2"; }
# Whether file $1 from its line $2 on (1 the first, as tail -n +$2 takes it)
# holds a line matching $3 (grep's expression).
file_has_from() {
  local -a lines
  local l re
  bre_to_ere "$3"
  re=$ere
  mapfile -s $(($2 > 1 ? $2 - 1 : 0)) lines <"$1"
  for l in "${lines[@]}"; do
    [[ ${l%$'\n'} =~ $re ]] && return 0
  done
  return 1
}
wait_since() { wait_for "$3" "'$2' after line $1 of the log" since "$1" "$2"; }

# Runs command $2... and waits for one more line matching $1 in the console
# log than there was before it: what a key or a click makes the game say.
expect_line() {
  local line=$1 before
  shift
  log_scan "$tmp/$name.console" "$line"
  before=$log_count
  "$@"
  wait_console "$line" $((${before:-0} + 1))
}
# The same for the game's "Showing screen: " line of screen $1 (as
# "inventory" or "hud"); key_screen KEY SCREEN presses a key in the window.
to_screen() {
  local screen=$1
  shift
  expect_line "^Showing screen: $screen\$" "$@"
}
key_screen() { to_screen "$2" xdotool key --window "$wid" "$1"; }

# Runs a console command and waits for its n-th answer line matching $2.
ask() {
  local before
  log_scan "$tmp/$name.console" "$2"
  before=$log_count
  console "$1"
  poll_for 60 answered "$2" $((before + 1)) ||
    fail "$name: waited 60 s for an answer '$2' to '$1': $(tail -5 "$tmp/$name.console")"
  printf '%s\n' "$log_match"
}
# Whether the console log holds $2 lines matching $1, the newest of them
# whole: a line the game is still writing would answer with its numbers
# cut short.
answered() {
  log_scan "$tmp/$name.console" "$1"
  [ "$log_count" -ge "$2" ] && [ "$log_whole" = 1 ]
}
# Returns once the game has run whole turns after this call. The console
# pipe is read once a turn, between reading the mouse and the turn's own
# work: by the second answer a turn has read the input sent before this
# call, and by the third (the default) that turn has acted on it and shown
# its picture.
sync_game() {
  local i
  for ((i = 0; i < ${1:-3}; i++)); do ask game_time "^Game clock: " >/dev/null; done
}
# Moves the mouse to ($1, $2) of the window and clicks button $3 (default
# 1) once the game has seen the mouse there (what lies under it is picked
# on a turn), then waits until a turn has taken the click.
click_xy() {
  press_xy "$@"
  sync_game
}
# The same click without waiting for a turn to take it: for a click that
# starts what the run must watch from its first turn (a level loading, a
# walk).
press_xy() {
  xdotool mousemove --window "$wid" "$1" "$2"
  sync_game 2
  xdotool click "${3:-1}"
}
# Drags with button 1 from ($1, $2) by way of the points after it to the
# last, as a player picks an item up and carries it: each step is taken in
# by a turn of the game before the next, so the press is seen where the
# drag starts and the release where it ends.
drag() {
  xdotool mousemove --window "$wid" "$1" "$2"
  sync_game
  xdotool mousedown 1
  sync_game
  shift 2
  while [ $# -ge 2 ]; do
    xdotool mousemove --window "$wid" "$1" "$2"
    sync_game
    shift 2
  done
  xdotool mouseup 1
  sync_game
}
# Holds key $1 (through the X server's own input) until the game camera has
# turned $2 degrees round the vertical, or until command $3, if given,
# holds: a walk still under way may end at a question that stops the game,
# and its camera with it.
turn_camera() {
  ask camera_view "^Camera forward " >/dev/null
  turn_from=$log_match
  turn_want=$2 turn_stop=${3:-}
  xdotool keydown "$1"
  local poll_most=50 ok
  poll_for 30 camera_turned_or_stopped
  ok=$?
  xdotool keyup "$1"
  [ $ok = 0 ] || fail "$name: waited 30 s for the camera to turn $2 degrees with $1 held"
}
camera_turned_or_stopped() { camera_turned || { [ -n "$turn_stop" ] && $turn_stop; }; }
camera_turned() {
  ask camera_view "^Camera forward " >/dev/null
  awk -v a="$turn_from" -v b="$log_match" -v w="$turn_want" 'BEGIN {
    split(a, p, " "); split(b, q, " "); pi = atan2(0, -1)
    d = atan2(q[5], q[3]) - atan2(p[5], p[3])
    while (d > pi) d -= 2 * pi
    while (d < -pi) d += 2 * pi
    exit !((d < 0 ? -d : d) * 180 / pi >= w) }'
}
# Moves the mouse to ($1, $2) of the window and returns once the game has
# picked what lies under it there: the pick is made on a turn after the one
# that read the mouse, and only every third turn, so this waits for four
# turns, not for a time.
mouse_to() {
  xdotool mousemove --window "$wid" "$1" "$2"
  sync_game 4
}
# Whether what lies under the mouse (the pick_state line) matches $1.
pick_shows() {
  ask pick_state "^Pick code " >/dev/null
  bre_to_ere "$1"
  [[ $log_match =~ $ere ]]
}
# Whether the "New Area" question of an exit is open; the place of its Yes,
# as popup_state gives it after the question's own line, is then in
# $new_area_yes.
new_area_open() {
  ask popup_state "^Popup \(closed\|[^:]*: \)" >/dev/null
  [[ $log_match == "Popup New Area: "* ]] || return 1
  new_area_yes=$(awk '/^Popup New Area: / { y = "" } /^Popup button Yes at / { y = $5 " " $6 } END { print y }' \
    "$tmp/$name.console")
  [ -n "$new_area_yes" ]
}
# Waits up to $1 s for the question, running $2... (what brings the party to
# the exit, as ordering a straggler on) at each look that has not found it:
# a click before it has opened would be a walk, not the answer.
wait_new_area() {
  local secs=$1
  shift
  poll_for "$secs" new_area_or "$@" ||
    fail "${name:+$name: }waited $secs s for the exit's question: $(last "^Popup \(closed\|[^:]*: \)")"
}
new_area_or() {
  new_area_open && return 0
  close_cannot_leave
  [ $# -eq 0 ] || "$@" || true
  return 1
}
# An exit reached with a member far behind (or a foe near) answers "Cannot
# Leave", a popup that holds the game until its OK is pressed, and then
# steps the leader back out of the exit: as a player, the run presses it
# (marking $exit_refused) so the party can gather and the leader go in again.
exit_refused=""
close_cannot_leave() {
  local at
  [[ $(last "^Popup \(closed\|[^:]*: \)") == "Popup Cannot Leave: "* ]] || return 0
  ask popup_state "^Popup button OK at " >/dev/null
  at=$log_match
  set -- ${at##* at }
  click_xy "$1" "$2"
  wait_for 30 "the Cannot Leave popup to close" popup_closed
  exit_refused=1
}
popup_closed() {
  ask popup_state "^Popup " >/dev/null
  [[ $log_match == "Popup closed"* ]]
}
# Presses key $1 in the window and waits until a turn has taken it.
key_in() {
  xdotool key --window "$wid" "$@"
  sync_game
}
# A picture of the game's window, $tmp/$1.png, once the game has taken in
# what was sent before and the picture has settled: two pictures a moment
# apart alike, but for up to $2 pixels (default $shot_allowance when a run
# sets it, else a 50th of the window: the ring under a chosen hero turns,
# flames flicker, markers blink).
shot() {
  sync_game
  settled_picture "$tmp/$1.png" "${2:-${shot_allowance:-}}" ||
    fail "$name: waited 30 s and 60 pictures for the picture to settle for $1 ($tmp/$1.unsettled-*.png differ in $settle_diff pixels)"
}
# Settled pictures $tmp/$1.png, taken again until command $3... holds for
# the latest (its path the last argument), for up to 30 s: for what a
# player sees only at times, as a turning model's face; fails naming $2.
shot_until() {
  local shot_name=$1 what=$2 until
  shift 2
  until=$((${EPOCHREALTIME/./} / 1000 + 30000))
  while :; do
    shot "$shot_name"
    "$@" "$tmp/$shot_name.png" && return 0
    ((${EPOCHREALTIME/./} / 1000 < until)) || fail "$name: waited 30 s for $what in the picture $shot_name"
  done
}
# A picture of the window as it is this moment, for what moves.
shot_now() { import -window "$wid" -quality 10 "$tmp/$1.png" || fail "no picture of the window for $1"; }
# Takes pictures of the window into $1 until two in a row differ in at most
# $2 pixels; status 1 when that does not happen within 30 s and 60 pairs of
# pictures: on a loaded machine each picture and comparison takes longer,
# and the count keeps the chances the picture gets as many as on a quiet one.
# Two pictures alike byte for byte (their time stamps left out) need no
# ImageMagick comparison, which costs as much as taking them.
settled_picture() {
  local out=$1 most=$2 a="$tmp/.settle-a.png" b="$tmp/.settle-b.png" until pairs=0
  until=$((${EPOCHREALTIME/./} / 1000 + 30000))
  window_picture "$a" || return 1
  while ((${EPOCHREALTIME/./} / 1000 < until || pairs < 60)); do
    pairs=$((pairs + 1))
    nap 0.15
    window_picture "$b" || return 1
    if cmp -s "$a" "$b"; then
      settle_diff=0
      mv "$b" "$out"
      return 0
    fi
    [ -n "$most" ] || most=$(identify -format '%[fx:int(w * h / 50)]' "$a")
    settle_diff=$(compare -metric AE -fuzz 3% "$a" "$b" null: 2>&1)
    # Status 2: the pictures could not be compared (the window resized).
    if [ $? -lt 2 ] && pixels_at_most "$settle_diff" "$most"; then
      mv "$b" "$out"
      return 0
    fi
    mv "$b" "$a"
  done
  cp "$a" "${out%.png}.unsettled-a.png"
  import -window "$wid" "${out%.png}.unsettled-b.png"
  return 1
}
# Pictures are written with zlib's quickest level and no row filter
# (-quality 10): lossless all the same, where the default's search for the
# smallest file took more CPU than the capture itself.
window_picture() { import -window "$wid" -define png:exclude-chunk=date,time -quality 10 "$1"; }
# Whether compare's count of differing pixels $1 is at most $2 (a count too
# large for an integer comes as 1.2e+06).
pixels_at_most() {
  if [[ $1 =~ ^[0-9]+$ ]] && ((${#1} < 16)); then
    (($1 <= $2))
  else
    awk -v d="$1" -v m="$2" 'BEGIN { exit !(d + 0 <= m) }'
  fi
}
# The mean brightness (0 to 1) of picture $1 within geometry $2 (WxH+X+Y).
mean_of() { convert "$1" -crop "$2" -format '%[fx:mean]' info:; }
# Whether picture $1 of a 640x480 window shows the level: the band above
# the HUD where the ground lies is lit, not black with only the characters.
world_lit() { awk -v m="$(mean_of "$1" 640x120+0+290)" 'BEGIN { exit !(m > 0.08) }'; }
# How much redder than green a box of a picture is, and how much it varies.
redness_of() { convert "$1" -crop "$2" -format '%[fx:mean.r-mean.g]' info:; }
spread_of() { convert "$1" -crop "$2" -format '%[fx:standard_deviation]' info:; }
# A click on world point ($1, $2, $3) where the camera shows it.
click_at() {
  set -- $(screen_of "$1" "$2" "$3")
  click_xy "$1" "$2"
}
# The screen point of world point ($1, $2, $3) in the game camera's view;
# with a fourth argument, "behind" for a point the camera does not face.
screen_of() {
  ask camera_view "^Screen " >/dev/null
  awk -v px="$1" -v py="$2" -v pz="$3" -v behind="${4:-}" '
    /^Camera at /      { ex=$3; ey=$4; ez=$5 }
    /^Camera right /   { rx=$3; ry=$4; rz=$5 }
    /^Camera up /      { ux=$3; uy=$4; uz=$5 }
    /^Camera forward / { fx=$3; fy=$4; fz=$5 }
    /^Screen /         { hf=$6; vf=$7; w=$9; h=$10 }
    END {
      pi = atan2(0, -1)
      th = sin(hf * pi / 360) / cos(hf * pi / 360); tv = sin(vf * pi / 360) / cos(vf * pi / 360)
      dx = px - ex; dy = py - ey; dz = pz - ez
      f = dx * fx + dy * fy + dz * fz; r = dx * rx + dy * ry + dz * rz; u = dx * ux + dy * uy + dz * uz
      if (behind != "" && f <= 0.1) { print "behind"; exit }
      printf "%d %d\n", w / 2 + r / f / th * (w / 2), h / 2 - u / f / tv * (h / 2)
    }' "$tmp/$name.console"
}

# The row (1 the first) of level $1 in the developer level picker, which
# lists the level files of the demo world in $root by name, case ignored.
picker_row() {
  ls "$root/data/models/levels" | sed -n 's/\.s3d$//p' | awk '{ print tolower($0) "\t" $0 }' |
    LC_ALL=C sort | cut -f2 | grep -nxF -- "$1" | cut -d: -f1
}
# Loads level $1 through the developer level picker as a player picks it:
# the first row clicked, Down to the level's row, with $2 = 2 the second
# start of its starts list clicked, a picture named $3 if one is given, then
# Return. The caller waits for the level in its own log.
pick_level() {
  local row i
  row=$(picker_row "$1")
  [ -n "$row" ] || fail "no level $1 in the demo world"
  console "level_picker"
  sync_game
  click_xy 230 78
  # The row is read off the picker, not counted from the keys sent: on a
  # loaded machine a key whose release comes late repeats. Up to ten rounds
  # of the keys still wanted, each taken by the game before the next look.
  local now n
  for ((i = 0; i < 10; i++)); do
    ask picker_state "^Picker " >/dev/null
    now=""
    [[ $log_match =~ ^Picker\ row\ ([0-9]*)\ of\  ]] && now=${BASH_REMATCH[1]}
    [ -n "$now" ] || fail "the level picker is not open: $(last '^Picker ')"
    [ "$now" = "$row" ] && break
    n=$((row - now))
    if ((n > 0)); then
      xdotool key --window "$wid" --delay 40 --repeat "$n" Down
    else
      xdotool key --window "$wid" --delay 40 --repeat $((-n)) Up
    fi
    sync_game 2
  done
  [ "$now" = "$row" ] || fail "the level picker stands at row $now, not $row ($1): $(last '^Picker ')"
  if [ "${2:-1}" = 2 ]; then
    click_xy 430 92
    sync_game
  fi
  [ -n "${3:-}" ] && shot "$3"
  xdotool key --window "$wid" Return
}

# demo_outdoor from the level picker, loaded.
open_demo_outdoor() {
  pick_level demo_outdoor
  wait_console "ENDING LOAD OF demo_outdoor"
  sync_game
}

# The level picker's level $2 loaded ($1, its place below the first in name
# order when the run was written, is not relied on: the level is found by
# name).
open_level_at() {
  pick_level "$2"
  wait_console "ENDING LOAD OF $2"
}

# ---- conversations ------------------------------------------------------------------
# Clicks the person $1 as a player does and waits for the $2-th
# conversation with him. The mouse goes where he is drawn, and the click is
# made only once the game picks him under it: where another stands in
# front of him (a hero beside him, the camera's angle after a walk), other
# points of his figure are tried, and where none takes him the camera
# turns, as a player would turn it, and he is looked for again. One walking
# his rounds is clicked while he stands at an end (the watchman waits there
# a few seconds). A click that opened no talk (he stepped aside as it was
# made) is looked at again the same way. Bounded: eight looks, eight
# clicks and two minutes of the game's clock (ten of the wall's for a game
# whose clock stands).
talk_to() {
  local at who=$1 times=$2 looks=0 clicks=0 walks px pz talk_until wall_until
  read_game_clock
  talk_until=$((game_now + 120000))
  wall_until=$((${EPOCHREALTIME/./} / 1000 + 600000))
  while :; do
    # A walk that took long may have ended in the talk since.
    if console_has "^Conversation with $who" "$times"; then
      wait_for 30 "the text box to open" text_box_open
      return 0
    fi
    read_game_clock
    [ "$game_now" -lt "$talk_until" ] && [ $((${EPOCHREALTIME/./} / 1000)) -lt "$wall_until" ] || break
    ask ai_dump "^$who at " >/dev/null
    at=$log_match
    case "$at" in *AI_STATE_TRAVELING*) sleep 0.3; continue ;; esac
    looks=$((looks + 1))
    [ $looks -le 8 ] || break
    # "NAME at x y z: ...", the name perhaps of several words.
    set -- ${at#"$who at "}
    px=$1 pz=${3%:}
    if ! mouse_on_person "$who" "$1" "$2" "${3%:}"; then
      echo "$name: $who is not under the mouse anywhere on his figure ($(grep '^Pick code ' "$tmp/$name.console" | tail -1)); the camera turns" >&2
      turn_camera Left 45
      continue
    fi
    clicks=$((clicks + 1))
    [ $clicks -le 8 ] || break
    walks=$(console_count "^Clicked walk for ")
    xdotool click 1
    # The hero walks to him first (a walk to where he stands): on a loaded
    # machine that takes a while, on the game's clock as on the wall's.
    game_poll 20 talked_or_walked_off "$who" "$times" "$walks" "$px" "$pz"
    console_has "^Conversation with $who" "$times" && continue
    echo "$name: the click on $who opened no talk ($(grep '^Clicked ' "$tmp/$name.console" | tail -1)); he is looked for again" >&2
  done
  fail "$name: no conversation with $who after $looks looks and $clicks clicks: $(grep '^Pick code \|^Clicked ' "$tmp/$name.console" | tail -4) $(tail -5 "$tmp/$name.console")"
}
# Moves the mouse onto person $1 standing at ($2, $3, $4) where he is drawn
# and returns once the game picks him under it; status 1 when no point of
# his figure (his chest, head, legs, shoulders) in the picture takes him.
mouse_on_person() {
  local who=$1 x=$2 y=$3 z=$4 rx rz spot
  ask camera_view "^Screen " >/dev/null
  # The camera's right in the ground plane: his shoulders lie along it.
  set -- $(awk '/^Camera right / { rx = $3; rz = $5 } END { print rx, rz }' "$tmp/$name.console")
  rx=$1 rz=$2
  for spot in "0 0.9" "0 1.35" "0 0.5" "-0.3 1.2" "0.3 1.2"; do
    set -- $spot
    set -- $(awk -v x="$x" -v y="$y" -v z="$z" -v s="$1" -v d="$2" -v rx="$rx" -v rz="$rz" \
      'BEGIN { print x + s * rx, y + d, z + s * rz }')
    set -- $(screen_of "$1" "$2" "$3" behind)
    on_screen "$@" || continue
    mouse_to "$1" "$2"
    pick_shows " on $who\$" && return 0
  done
  return 1
}
# Whether the conversation with $1 has come $2 times, or a click after the
# $3 the log held was taken as a walk to a point over 3 from his place ($4,
# $5): a click on him walks to the point it met on him, under 2 from it.
talked_or_walked_off() {
  console_has "^Conversation with $1" "$2" && return 0
  console_has "^Clicked walk for " $(($3 + 1)) || return 1
  set -- $log_match "$4" "$5"
  awk -v x="$6" -v z="$8" -v px="$9" -v pz="${10}" 'BEGIN { exit !((x - px) ^ 2 + (z - pz) ^ 2 > 9.0) }'
}
# Whether screen_of's point ($1, $2) lies in the game's picture.
on_screen() {
  [ "$1" != behind ] || return 1
  log_scan "$tmp/$name.console" '^Screen '
  words_in "$log_match"
  if [[ $1$2${words[8]-}${words[9]-} =~ ^-?[0-9]+-?[0-9]+[0-9]+[0-9]+$ ]] &&
    [[ $1 =~ ^-?[0-9]+$ && $2 =~ ^-?[0-9]+$ ]]; then
    (($1 >= 0 && $2 >= 0 && $1 < ${words[8]} && $2 < ${words[9]}))
    return
  fi
  [ "$log_count" != 0 ] || return 1
  awk -v x="$1" -v y="$2" '{ exit !(x >= 0 && y >= 0 && x < $9 && y < $10) }' <<<"$log_match"
}
# Clicks the text box's line named $1 ("Link more", "Choice The road east").
click_line() {
  local line
  ask text_box "^$1 at " >/dev/null
  line=$log_match
  set -- ${line##* at }
  click_xy "$1" "$2"
  wait_for 30 "the text box to stop scrolling" text_box_still
}
# The text box's state number (0 closed, 2 and 4 scrolling).
text_box_state() { text_box_now; printf '%s\n' "$text_box"; }
text_box_now() {
  ask text_box "^Text box state" >/dev/null
  words_in "$log_match"
  text_box=${words[3]-}
}
text_box_open() { text_box_now; [ "$text_box" != 0 ]; }
text_box_closed() { text_box_now; [ "$text_box" = 0 ]; }
text_box_still() { text_box_now; case "$text_box" in 2 | 4) return 1 ;; esac; }
# "more" until the choices show (a long answer takes pages).
read_on() {
  for _ in 1 2 3 4; do
    click_line "Link more"
    text_box_now
    [ "$text_box" = 3 ] && return 0
  done
  fail "the choices never showed: $(tail -3 "$tmp/$name.console")"
}
offered() { ask text_box "^Text box state" >/dev/null; sed -n '/^Text box state/h; /^Text box state/!H; ${x;p}' "$tmp/$name.console" | grep '^Choice '; }
# The level-script rows in their saved order: each row's named values lie in
# the save image in this order.
Save_rows="Vozido Catacombs test masad worldmap1 thalem1b thalem1c thalem1d thalem1e sewer rand-hills01
  IkaemosBottomInt IkaemosTopInt IkaemosExt KhosaniLab OdrinExt VozidoCaverns TempleInt rand-forest01
  rand-forestnite1 Shenwu Rand-Desert OdrinExt02 KhosaniStrng LPalaceInt tancredhouse LPalaceInt02 KhosaniLab2
  Vozido2 eleh thalem2aa thalem2ab thalem3a thalem3d jadetemple thalem1aa thalem1ab TempleInt2 IkaemosExt2
  IkaemosBottomInt2 Rand-HillsNite01 Rand-Iceland01 Rand-Grassland01 Rand-Kasdria01 Rand-KasdriaNite01
  Rand-DesertNite01 Rand-GrasslandNite01 Rand-IcelandNite01 endgame thalem2d sewerboss"

# Saves the game as $1 from the console, waits for the word that it is
# saved, and ends the game, so the run reads the file the game left.
# The game refuses a save while a creature fights the party: the fights
# still going on are ended first (each creature in combat falls). It also
# refuses one while a cutscene plays: the scene's end is waited for.
save_and_quit() {
  local refused scene stops saved="Saved \"$1.sav\"\." tries=0
  local no="^Cannot save in combat\.\|^Cannot save during a cutscene\."
  while :; do
    refused=$(console_count "$no")
    scene=$(console_count "^Cannot save during a cutscene\.")
    stops=$(console_count "^Cutscene .* stopped$")
    console "savegame $1"
    wait_for 60 "an answer to 'savegame $1'" eval "console_has '$saved' || [ \"\$(console_count '$no')\" -gt $refused ]"
    console_has "$saved" && break
    tries=$((tries + 1))
    [ $tries -lt 5 ] || fail "$name: 'savegame $1' refused $tries times: $(tail -5 "$tmp/$name.console")"
    if [ "$(console_count "^Cannot save during a cutscene\.")" -gt "$scene" ]; then
      wait_console "^Cutscene .* stopped$" $((stops + 1)) 1800
    else
      end_fights
    fi
  done
  kill -TERM $pid; wait $pid; pid=""
}
# The names of the creatures of the level in combat (AI state 3), one a
# line, from a fresh listing.
fighting_creatures() {
  ask creatures "^[0-9]* creatures$" >/dev/null
  # The last listing: the lines before its count line.
  awk '/^[0-9]+ creatures$/ { last = block; block = ""; next }
    /^Creature .* ai 3\/[0-9-]* target / && !/ dead text / {
      n = $0; sub(/^Creature /, "", n); sub(/ at [-0-9.]+ [-0-9.]+ [-0-9.]+ hp .*/, "", n); block = block n "\n" }
    END { printf "%s", last }' "$tmp/$name.console"
}
# Every creature of the level in combat (AI state 3) falls.
end_fights() {
  local who
  fighting_creatures |
    while IFS= read -r who; do
      # A blow between the listing and the study may have felled it: the
      # game then has no creature of that name to study.
      ask "ai_study \"$who\"" "^Study object is \|^Error: No entity named " >/dev/null
      case "$log_match" in "Study object is "*) ;; *) continue ;; esac
      ask "health 0" "^Health: \|^No study object" >/dev/null
    done
}
# Flag $3 of level $2 in save file $1 (prints 1 or 0), decoded from the save
# image's layout: a 504-byte header padded to 512 bytes, the 201 x 151
# picture of 2-byte pixels, a 4-byte visit counter per row, then each row's
# area in row order: one bit per flag the row declares in demo_events.tbl
# (a name counts in the first level that declares it, case folded) and
# 4096 bits per automap layer of its level table ("$AutomapPC:"), from bit 0
# of the first byte, whole bytes, then 4 bytes per declared integer and float.
save_flag() {
  local layers at
  layers=$(find "$root/data" -iname 'demo_*.tbl' -exec grep -Ho '^\$AutomapPC: *"[^"]*" *[0-9]*' {} + | tr '\n' '|')
  at=$(awk -v rows="$Save_rows" -v layers="$layers" -v level="$2" -v want="$3" '
    BEGIN {
      # The automap layers of each level table: its largest AutomapPC count.
      count = split(layers, line, "|")
      for (i = 1; i <= count; i++) {
        if (line[i] == "") continue
        split(line[i], part, ":"); np = split(part[1], path, "/"); f = tolower(path[np])
        sub(/^demo_/, "", f); sub(/\.tbl$/, "", f)
        k = line[i]; sub(/.* /, "", k)
        if (k + 0 > automap[f]) automap[f] = k + 0
      }
    }
    /^#End/ { exit }
    /^\$Level:/ { split($0, q, "\""); cur = tolower(q[2]); next }
    /^\+(Flag|Int|Float):/ {
      split($0, q, "\""); kind = substr($1, 2, length($1) - 2); key = kind ":" tolower(q[2])
      if (key in seen) next
      seen[key] = cur
      n[cur, kind]++
      if (kind == "Flag" && cur == tolower(level) && tolower(q[2]) == tolower(want)) bit = n[cur, kind] - 1
    }
    END {
      if (bit == "") { print "none"; exit }
      count = split(rows, r, " ")
      off = 512 + 201 * 151 * 2 + 4 * count
      for (i = 1; i <= count; i++) {
        name = tolower(r[i])
        if (name == tolower(level)) { printf "%d %d\n", off + int(bit / 8), bit % 8; exit }
        off += int((n[name, "Flag"] + automap[name] * 4096 + 7) / 8) + 4 * (n[name, "Int"] + n[name, "Float"])
      }
      print "none"
    }' "$root/data/tables/demo_events.tbl")
  [ -n "$at" ] && [ "$at" != none ] || fail "no flag $3 declared under $2"
  set -- "$1" $at
  echo $(( ($(od -An -tu1 -j "$2" -N1 "$1") >> $3) & 1 ))
}

# Whether door $1 of the level stands "open" or "closed".
door() {
  ask "door_state $1" "^Door $1 is " >/dev/null
  words_in "$log_match"
  printf '%s\n' "${words[3]//,/}"
}
# The leader's ground position: "x z"; leader_place sets leader_x and
# leader_z to it.
leader_at() { leader_place; printf '%s %s\n' "$leader_x" "$leader_z"; }
# The same from the run's own leader_at where it has one (the hero in
# control, for runs that walk by clicks), read back from a file: a command
# substitution would start a process.
leader_now() {
  leader_at >"$tmp/.leader_at"
  leader_x="" leader_z=""
  read -r leader_x leader_z _ <"$tmp/.leader_at" || true
}
leader_place() {
  ask party_positions "^Member 0: " >/dev/null
  words_in "$log_match"
  leader_x=${words[4]-} leader_z=${words[6]-}
}
# The game clock in milliseconds; read_game_clock sets game_now to it.
game_ms() { read_game_clock; printf '%s\n' "$game_now"; }
read_game_clock() {
  ask game_time "^Game clock: " >/dev/null
  words_in "$log_match"
  game_now=${words[2]-}
}
# What a run waits for in the game's own time (a fight, a walk, a scene)
# takes the longer on the wall's clock the fewer frames a loaded machine
# gives the game, and the shorter the more a frame counts
# (ORRIMUND_FRAME_STEP_MS): its deadline counts the game's clock.
# game_poll SECONDS COMMAND... runs the command as poll_for does until it
# succeeds; status 1 once SECONDS of the game's clock have passed, or once
# five times as many of the wall's have (a game whose clock stands).
game_poll() {
  local game_secs=$1 game_until game_met="" game_now
  shift
  read_game_clock
  game_until=$((game_now + game_secs * 1000))
  poll_for $((game_secs * 5)) game_poll_try "$@"
  [ -n "$game_met" ]
}
game_poll_try() {
  if "$@"; then
    game_met=1
    return 0
  fi
  read_game_clock
  [ "$game_now" -ge "$game_until" ]
}
# wait_console with its deadline ($3 tenths of a second, default 1200) on
# the game's clock.
game_wait_console() {
  game_poll $((${3:-1200} / 10)) console_has "$1" "${2:-1}" ||
    fail "$name: waited $((${3:-1200} / 10)) s of the game's clock for '$1' in the console log: $(tail -20 "$tmp/$name.console" 2>/dev/null)"
}
# Whole seconds of the game's clock, for a deadline a run counts itself.
game_s() { read_game_clock; echo $((game_now / 1000)); }
# Waits, up to $4 half-seconds (default 40) of the game's own time, until
# the leader stands within $3 of ground point ($1, $2); status 1 if he never
# does. A loaded machine plays the game slower than the wall clock runs (a
# turn counts at most a quarter second), so the walk is timed on the game
# clock, under a wall deadline five times as long for a game that stands.
leader_reaches() {
  reach_x=$1 reach_z=$2 reach_r=$3
  read_game_clock
  reach_until=$((game_now + ${4:-40} * 500))
  poll_for $((${4:-40} * 5 / 2)) leader_near_or_late
  leader_near
}
leader_near() {
  leader_now
  # No party to ask (the ending's scenes and credits took it): not near.
  [ -n "$leader_z" ] || return 1
  closer_than "$leader_x" "$leader_z" "$reach_x" "$reach_z" "$reach_r"
}
leader_near_or_late() {
  leader_near && return 0
  read_game_clock
  [ "$game_now" -ge "$reach_until" ] && return 0
  return 1
}
# The game's sound goes to OpenAL's wave-file output, $wav, for the games
# started after this; written gives the seconds of sound in it so far
# (44,100 stereo frames of 32-bit floats a second after a 44-byte head),
# past $1 whether there are that many.
capture_sound() {
  command -v sox >/dev/null || fail "sox is needed to measure the written sound"
  wav="$tmp/out.wav"
  rm -f "$wav"
  printf '[general]\ndrivers=wave\n[wave]\nfile=%s\n' "$wav" >"$tmp/alsoft.conf"
  export ALSOFT_CONF="$tmp/alsoft.conf" ALSOFT_DRIVERS=wave
}
written() { awk -v b="$(stat -c %s "$wav" 2>/dev/null || echo 44)" 'BEGIN { printf "%.2f", (b - 44) / 352800 }'; }
past() { awk -v a="$(written)" -v b="$1" 'BEGIN { exit !(a >= b) }'; }
# In demo_outdoor, the leader walks toward the watchman (a click on the
# ground before him) until he is within talking reach.
walk_to_watchman() {
  set -- $(screen_of 0.5 0 3)
  xdotool mousemove --window "$wid" "$1" "$2" click 1
  leader_reaches -3 7 5.8 30 ||
    fail "the leader did not come near the watchman: $(grep '^Member 0' "$tmp/$name.console" | tail -1)"
  sync_game
}
# From a new game's start (the intro popup up) into rand-forest01 with its
# monster layout loaded and the game running again.
enter_forest_with_layout() {
  press_xy 450 225
  wait_console "ENDING LOAD OF rand-forest01"
  sync_game
  console "load_mlayout rand-forest01"
  sync_game
  key_in space  # the layout load paused the game
}
# The camera glides behind the hero in control: clicks wait until it rests.
settle() {
  camera_last=""
  wait_for 30 "the camera to rest" camera_rests
}
camera_rests() {
  local now
  ask camera_view "^Camera at " >/dev/null
  now=$log_match
  [ "$now" = "$camera_last" ] && return 0
  camera_last=$now
  sleep 0.2
  return 1
}
# Waits until the leader has come to rest: the same place twice a moment
# apart.
leader_rest() {
  leader_last=""
  wait_for "${1:-60}" "the leader to come to rest" leader_rests
}
leader_rests() {
  local now
  leader_now
  now="$leader_x $leader_z"
  [ "$now" = "$leader_last" ] && return 0
  leader_last=$now
  sleep 0.3
  return 1
}
# A new game from the title (a click on Start) with the whole party:
# rand-forest01 loaded.
new_game_full_party() {
  console "full_party 1"
  wait_console "[Ff]ull_party is TRUE"
  press_xy 450 225
  wait_console "ENDING LOAD OF rand-forest01"
  sync_game
}
# The same with every hero knowing every skill.
new_game_full_skills() {
  console "max_skills 1"
  wait_console "[Mm]ax_skills is TRUE"
  new_game_full_party
}
# A new game from the title with its one hero, knowing every skill, made
# hero $1 by the console's character: a fight of his alone. $hero is the
# name the game gives him (as "Rivud#1").
new_game_alone() {
  console "max_skills 1"
  wait_console "[Mm]ax_skills is TRUE"
  press_xy 450 225
  wait_console "ENDING LOAD OF rand-forest01"
  sync_game
  console "character $1"
  wait_console "^Main character: $1\$"
  sync_game
  ask party_positions "^Member 0: " >/dev/null
  words_in "$log_match"
  hero=${words[2]-}
  case "$hero" in "$1"*) ;; *) fail "the lone hero is $hero, not $1" ;; esac
}
# The hero in control, by name.
controlled() { controlled_now; printf '%s\n' "$controlled_hero"; }
controlled_now() {
  ask party_positions "(controlled)" >/dev/null
  controlled_hero=$log_match
  [[ $log_match =~ ^Member\ [0-9]*:\ ([A-Za-z]*)\  ]] && controlled_hero=${BASH_REMATCH[1]}
}
controlled_is() { controlled_now; [ "$controlled_hero" = "$1" ]; }
# With the skills or spells roll-out open at 640x480, its right arrow steps
# through the party until hero $1 is in control.
rollout_to() {
  for _ in 1 2 3 4 5 6 7 8; do
    controlled_is "$1" && return 0
    click_xy 290 67
  done
  controlled_is "$1" || fail "the arrows never reached $1"
}

# ---- one run at each resolution and renderer ------------------------------------------------
# For a run on a picture of $1 x $2 in the window $wid (a Glide window covers
# the screen and stretches the picture over it): pic_at X Y prints the
# window point of picture point (X, Y); pic NAME takes a picture of the
# window as $tmp/NAME.png, cut to the picture and brought to its size, so
# that boxes are given in the picture's own pixels.
picture_of_window() {
  pic_w=$1 pic_h=$2
  set -- $(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
  win_w=$1 win_h=$2
  if [ $((win_w * pic_h)) -le $((win_h * pic_w)) ]; then
    fit_w=$win_w fit_h=$(( (2 * win_w * pic_h + pic_w) / (2 * pic_w) ))
  else
    fit_h=$win_h fit_w=$(( (2 * win_h * pic_w + pic_h) / (2 * pic_h) ))
  fi
  fit_x=$(( (win_w - fit_w) / 2 )) fit_y=$(( (win_h - fit_h) / 2 ))
}
pic_at() { echo $(( fit_x + (2 * $1 + 1) * fit_w / (2 * pic_w) )) $(( fit_y + (2 * $2 + 1) * fit_h / (2 * pic_h) )); }
pic() {
  import -window "$wid" -quality 10 "$tmp/$1.window.png" || fail "no picture of the window for $1"
  convert "$tmp/$1.window.png" -crop "${fit_w}x${fit_h}+${fit_x}+${fit_y}" +repage -resize "${pic_w}x${pic_h}!" \
    -quality 10 "$tmp/$1.png"
}

# A new game in the forest with every school open to the hero: the
# tutorial's lessons, which would hold the game behind their popups, are
# off, the title's Start is pressed, and the training road's four
# instructions are each closed by OK.
forest_with_every_school() {
  console "Ignore_tutorial 1"
  wait_console "[Ii]gnore_tutorial is TRUE"
  console "max_skills 1"
  wait_console "[Mm]ax_skills is TRUE"
  press_xy 450 225
  wait_console "ENDING LOAD OF rand-forest01"
  sync_game
  for _ in 1 2 3 4; do
    click_xy 320 296
    sleep 0.5
  done
}
