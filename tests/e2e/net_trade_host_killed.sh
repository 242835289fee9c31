#!/usr/bin/env bash
# Two game processes on 127.0.0.1 trade; Aria (the client) confirms, her
# game stands still (SIGSTOP) while Hostess confirms, and Hostess's game is
# killed outright (SIGKILL) before Aria's answer to the host's word can
# reach it. Aria's game, going on, hears the word, writes its file ahead,
# then finds its host gone: it stores her party as it was, since the host
# never exchanged. Both player files read back from disk (Hostess's by a
# new start of her game) hold what they held before the trade: never more,
# never fewer.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1
. "${BASH_SOURCE%/*}/net_trade_lib.bash" || exit 1

tr_case host_killed one_ok
echo "PASS"
