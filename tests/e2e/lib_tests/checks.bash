# What the checks of the runs' own helpers share: lib.sh without an X
# server or a game (no program to start), and a check that counts what
# differs, so one run names every difference before it fails.
set -u
export ORRIMUND_BIN_DIR=/nonexistent
export ORRIMUND_TEST_TMP=${ORRIMUND_TEST_TMP:-$(mktemp -d)}
mkdir -p "$ORRIMUND_TEST_TMP"
. "${BASH_SOURCE%/*}/../lib.sh" || exit 1

failures=0
check() {  # check WHAT GOT WANT
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: got '$2', want '$3'" >&2
    failures=$((failures + 1))
  fi
}
# Ends the checks: status 1 when any differed, else $1 said.
checks_done() {
  [ "$failures" = 0 ] || exit 1
  echo "$1"
}
