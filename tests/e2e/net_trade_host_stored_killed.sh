#!/usr/bin/env bash
# Two game processes on 127.0.0.1 trade: Aria (the client) offers 2
# daggers, Hostess 100 gold, both confirm. Aria's game writes its file
# ahead and answers; Hostess's game stores the exchange and is killed
# (SIGKILL) before its word to Aria leaves. Aria's game finds its host
# gone, keeps the exchange undecided and ends at her OK. Hostess's game,
# started again, hosts anew; when Aria joins, Hostess says the trade
# happened and Aria gets the gold. Both player files then hold the whole
# exchange, once.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1
. "${BASH_SOURCE%/*}/net_trade_lib.bash" || exit 1

tr_case host_stored_killed one_ok
echo "PASS"
