#!/usr/bin/env bash
# Runs one end-to-end test under an X server of its own. The server picks a
# free display itself (-displayfd: it takes the first display whose lock it
# can create and says which), so parallel runs never race for a number.
# -noreset: the server would otherwise reset whenever its last client leaves,
# and a program that starts during the reset finds no display. A test that
# needs another screen size names it in ORRIMUND_XVFB_SCREEN (WxHxDepth).
#
# The run ends with one line of what it cost, which ctest keeps in its log:
#   e2e cost: cpu 41.2 s (user 35.0, sys 6.2), wall 95.3 s
# the CPU of the whole run: the test, the games it started, its picture
# tools and the X server (each waited for, so the kernel counts it here).
# Most runs spend their time waiting on the game's clock, and this is how
# many of them a machine's cores hold at once.
set -u
tmp="${ORRIMUND_TEST_TMP:-/tmp/orrimund-e2e-$$}"
rm -rf "$tmp"; mkdir -p "$tmp"
export ORRIMUND_TEST_TMP="$tmp"
export XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$XDG_CONFIG_HOME"
# ORRIMUND_RUN_NICE lowers a run's priority (the runs beside the story's
# chain of acts, which is the longest path of a whole test run).
nice_by=${ORRIMUND_RUN_NICE:-0}
started=${EPOCHREALTIME/./}

xserver=""
stop_server() {
  [ -n "$xserver" ] || return 0
  kill "$xserver" 2>/dev/null
  wait "$xserver" 2>/dev/null
  xserver=""
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server writes its display number to a pipe of ours once it takes
# connections.
fifo="$tmp/.xdisplay.fifo"
mkfifo "$fifo" || { echo "FAIL: no pipe $fifo" >&2; exit 1; }
exec {display_fd}<>"$fifo"
rm -f "$fifo"
nice -n "$nice_by" Xvfb -displayfd "$display_fd" -screen 0 "${ORRIMUND_XVFB_SCREEN:-1280x1024x24}" \
  -nolisten tcp -noreset >"$tmp/.xvfb.log" 2>&1 &
xserver=$!
display=""
# A loaded machine may take a while to start it; one that never answers
# has died (its log says why).
while [ -z "$display" ]; do
  if ! read -r -t 5 -u "$display_fd" display; then
    kill -0 "$xserver" 2>/dev/null && [ $(((${EPOCHREALTIME/./} - started) / 1000000)) -lt 120 ] && continue
    echo "FAIL: the X server did not start: $(tail -5 "$tmp/.xvfb.log")" >&2
    exit 1
  fi
done
exec {display_fd}>&-

DISPLAY=":$display" nice -n "$nice_by" "$@"
status=$?
stop_server

# Children's user and system time, as `times` gives them (its second line):
# taken by the shell itself, since a subshell's children are not the run's.
cost_line() {
  local t user sys wall
  times >"$tmp/.times"
  t=$(tail -1 "$tmp/.times")
  user=$(echo "${t% *}" | awk -Fm '{ printf "%.1f", $1 * 60 + $2 }')
  sys=$(echo "${t#* }" | awk -Fm '{ printf "%.1f", $1 * 60 + $2 }')
  wall=$(((${EPOCHREALTIME/./} - started) / 100000))
  echo "e2e cost: cpu $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.1f", u + s }') s (user $user, sys $sys), wall $((wall / 10)).$((wall % 10)) s"
}
cost_line
exit $status
