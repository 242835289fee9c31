#!/usr/bin/env bash
# Two game processes on 127.0.0.1 trade, and the client's game (Aria's) is
# killed outright (SIGKILL) with the trade at each step: both offered, Aria
# confirmed (then the host confirms too), both confirmed and done. The host
# drops Aria after the reliable layer's time-out (20 s here). Each party,
# in the host's memory and in both player files read back from disk (Aria's
# by a new start of her game), holds what it held before the trade, or,
# where both confirmed, what the whole exchange gives it: never more,
# never fewer.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1
. "${BASH_SOURCE%/*}/net_trade_lib.bash" || exit 1

for step in offer one_ok both_ok; do tr_case killed "$step"; done
echo "PASS"
