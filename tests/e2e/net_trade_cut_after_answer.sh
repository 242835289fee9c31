#!/usr/bin/env bash
# Two game processes on 127.0.0.1 trade, Aria (the client) through our relay
# (it loses nothing): she offers 2 daggers, Hostess 100 gold, both confirm.
# Aria's game writes its file ahead and answers; Hostess's game stores the
# exchange and, before its word to Aria leaves, her line is cut (the relay
# ends) while both games go on. Each drops the other after the network
# time-out; Aria's game keeps the exchange undecided. When she joins
# Hostess's game again (directly), Hostess says it happened and Aria gets
# the gold. Both player files then hold the whole exchange, once.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1
. "${BASH_SOURCE%/*}/net_trade_lib.bash" || exit 1

tr_case cut_after_answer one_ok
echo "PASS"
