#!/usr/bin/env bash
# An X server that goes away under a running game: the game says that the
# display was lost and ends with an error at once, instead of dying of a
# segmentation fault in the exit routines while its threads still run. Two
# ways: the server ends while the title plays, and while the game is already
# shutting down on SIGTERM.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
xpid=""
trap '[ -n "$xpid" ] && kill "$xpid" 2>/dev/null; true' EXIT

# A server of the run's own, which it can end: it writes its display number
# to a file once it listens.
own_server() {
  rm -f "$tmp/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
  xpid=$!
  wait_file "$tmp/display" 30
}

# Whether the game has ended (a child that ended stays a zombie until waited for).
ended() { [ ! -e /proc/$pid ] || grep -q '^[0-9]* ([^)]*) Z' /proc/$pid/stat 2>/dev/null; }

for how in playing terminating; do
  own_server
  DISPLAY=":$(cat "$tmp/display")" ORRIMUND_ROOT="$root" "$bin/orrimund" -opengl >"$tmp/$how.out" 2>&1 &
  pid=$!
  wait_for 120 "$how: start-up to finish" grep -q '^SYSTEM INIT TIME : ' "$tmp/$how.out"
  [ $how = terminating ] && kill -TERM $pid
  kill -KILL $xpid; wait $xpid 2>/dev/null; xpid=""
  wait_for 60 "$how: the game to end" ended
  wait $pid; rc=$?; pid=""
  out=$(cat "$tmp/$how.out")
  # Ending on SIGTERM may finish before the server's end is noticed: then
  # it ends as it always does, with 0.
  if [ $how = terminating ] && [ $rc -eq 0 ]; then continue; fi
  [ $rc -eq 1 ] || fail "$how: the game ended with $rc, not 1: $out"
  echo "$out" | grep -q "^The connection to display :[0-9]* was lost\.$" ||
    fail "$how: the game did not say that the display was lost: $out"
done
echo PASS
