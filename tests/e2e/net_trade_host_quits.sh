#!/usr/bin/env bash
# Two game processes on 127.0.0.1 trade, and the host (Hostess) ends the
# game with the trade at each step: both offered, Aria confirmed, both
# confirmed and done. Aria's game shows "The server has ended the game."
# and ends at her OK. Each party, in both player files read back from disk,
# holds what it held before the trade (Aria's 2 daggers back with her), or,
# where both confirmed, what the whole exchange gives it: never more, never
# fewer.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1
. "${BASH_SOURCE%/*}/net_trade_lib.bash" || exit 1

for step in offer one_ok both_ok; do tr_case host_quits "$step"; done
echo "PASS"
