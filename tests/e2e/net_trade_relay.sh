#!/usr/bin/env bash
# The trade of net_trade.sh over a lossy path: the client reaches the host
# only through our relay (10% loss and reordering each way, 2% duplicates,
# 5-40 ms delays); the goods still move once.
trade_relay=1
. "${BASH_SOURCE%/*}/net_trade.sh" || exit 1
