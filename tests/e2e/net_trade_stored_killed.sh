#!/usr/bin/env bash
# Two game processes on 127.0.0.1 trade: Aria (the client) offers 2
# daggers, Hostess 100 gold, both confirm. Aria's game writes its file
# ahead and is killed (SIGKILL) at once, before its answer leaves; Hostess
# never hears it and drops Aria after the network time-out. Aria's game,
# started again, finds the exchange undecided in her file; when she joins
# Hostess's next game, Hostess says it never happened and Aria's daggers
# come back. Both player files then hold what they held before the trade:
# no daggers lost and no gold made.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1
. "${BASH_SOURCE%/*}/net_trade_lib.bash" || exit 1

tr_case stored_killed one_ok
echo "PASS"
