# Sourced by the trade runs whose trade never finishes the way it began
# (net_trade_killed.sh, net_trade_left.sh, net_trade_host_quits.sh), after
# lib.sh and net_lib.bash. Each case is a game of its own: Hostess hosts,
# Aria joins, the party of each is written to its player file; Aria asks
# Hostess to trade from the console, offers her 2 daggers, Hostess offers
# 100 gold; the trade then stands at a step (offer: both offered; one_ok:
# Aria pressed OK; both_ok: both pressed OK and it ended) when Aria's game is
# killed (SIGKILL), Aria leaves, or Hostess ends the game; or (host_killed,
# at one_ok) Hostess presses OK while Aria's game stands still, and
# Hostess's game is killed before Aria's answer can reach it. Where the step
# leaves an OK to give, the one still playing presses it too. Afterwards the
# daggers and gold of each, in the memory of a game still playing and in
# each player file read back from disk, are what they were before the trade
# or what a whole exchange makes of them; both the same; never more, never
# fewer. A player file of a game that was killed is read by a new start of
# that game on the same installation.
#
# Three ends fall between the two players' stores of the exchange: Aria's
# game stops right after it wrote itself ahead and is killed before its
# answer leaves (stored_killed); Hostess's game stops right after its own
# store, the relay Aria plays through is ended, and Hostess's game goes on
# without Aria ever hearing the word (cut_after_answer); Hostess's game
# stops there and is killed (host_stored_killed). Where a file holds the
# exchange undecided afterwards, the two meet again in a new game on the
# same installations, and the files are judged once Aria's game has said
# the trade is settled.

# tr_holdings NAME COMMAND LINE_PATTERN: daggers and gold from the answer to
# party_items (in memory) or plr_items (the file), as "daggers gold".
tr_holdings() {
  local before
  log_scan "$tmp/$1/console" "$3"
  before=$log_count
  net_say "$1" "$2"
  poll_for 30 net_more "$1" "$3" "$before" || fail "$1: no answer to $2"
  # Every listing's end starts the count anew, whichever command's it is:
  # a listing without daggers holds none.
  awk -v end="$3" '
    /^(Item|Player file item) Dagger x/ { d = substr($NF, 2) + 0 }
    $0 ~ end { last_d = d; g = $(NF - 1) }
    /^Inventory |^Player file .*: [0-9]* items, / { d = 0 }
    END { print last_d + 0, g + 0 }' "$tmp/$1/console"
}
tr_memory() { tr_holdings "$1" party_items '^Inventory '; }
tr_file() { tr_holdings "$1" "plr_items $2" '^Player file .*: [0-9]* items, '; }

# tr_judge WHAT HOST ALICE: each holding "daggers gold"; both as before the
# trade or both as after a whole exchange. Sets tr_whole to 1 for the latter.
tr_judge() {
  local what=$1 h=$2 a=$3
  local before_h="$hd0 $hg0" before_a="$ad0 $ag0"
  local after_h="$((hd0 + 2)) $((hg0 - 100))" after_a="$((ad0 - 2)) $((ag0 + 100))"
  if [ "$h" = "$before_h" ] && [ "$a" = "$before_a" ]; then
    tr_whole=0
  elif [ "$h" = "$after_h" ] && [ "$a" = "$after_a" ]; then
    tr_whole=1
  else
    fail "$tr_case, $what: Hostess holds $h and Aria $a (daggers gold); before the trade $before_h and $before_a, after it $after_h and $after_a"
  fi
}

# tr_trade STEP ASKER ASKED ASKED_HERO: the game ASKER asks the player of
# ASKED_HERO (whose game is ASKED) to trade until, idle at last, it accepts;
# the asker offers 2 daggers, the asked 100 gold, and the trade goes on to
# STEP (offer: both offered; one_ok: the asker pressed OK; both_ok: both
# did, it ended and each game stored its player file).
tr_trade() {
  local step=$1 a=$2 b=$3 who=$4 i
  declare -A opened=() ended=() stored=()
  for i in "$a" "$b"; do
    opened[$i]=$(net_mark "$i" "^Trade screen open")
    ended[$i]=$(net_mark "$i" "^Trade ended")
    stored[$i]=$(net_mark "$i" "^Trade stored")
  done
  for i in $(seq 1 20); do
    net_say "$a" "trade_ask $who"
    poll_for 5 net_more "$b" "^Trade screen open" "${opened[$b]}" && break
  done
  net_next "$b" "^Trade screen open" "${opened[$b]}"
  net_next "$a" "^Trade screen open" "${opened[$a]}"
  net_say "$a" "trade_offer Dagger 2"
  net_say "$b" "trade_offer Gold 100"
  net_until "$b" trade_status "^Partner offers [0-9]* x2$"
  net_until "$a" trade_status "^Partner offers [0-9]* x100$"
  case $step in
    one_ok)
      net_say "$a" trade_ok
      net_until "$b" trade_status "^Trade state 4,"
      ;;
    both_ok)
      net_say "$a" trade_ok
      net_until "$b" trade_status "^Trade state 4,"
      net_say "$b" trade_ok
      for i in "$b" "$a"; do net_next "$i" "^Trade ended" "${ended[$i]}"; done
      for i in "$a" "$b"; do net_next "$i" "^Trade stored" "${stored[$i]}"; done
      ;;
  esac
}

# tr_relaunch NAME PORT: the game of that name again on its own
# installation.
tr_relaunch() {
  local d="$tmp/$1"
  log_forget "$d/console"
  log_forget "$d/out"
  XDG_CONFIG_HOME="$d/config" ORRIMUND_ROOT="$d/root" ORRIMUND_CONSOLE_FIFO="$d/fifo" \
    ORRIMUND_CONSOLE_LOG="$d/console" "$bin/orrimund" -opengl -port "$2" >"$d/out" 2>&1 &
  net_pid[$1]=$!
  net_ready "$1"
}

# tr_stopped NAME: that game's process stands stopped.
tr_stopped() {
  local st
  read -r _ _ st _ <"/proc/${net_pid[$1]}/stat" 2>/dev/null || return 1
  [ "$st" = T ] || [ "$st" = t ]
}
# tr_pause NAME: that game stops right after its next trade store; the run
# goes on once it stands stopped.
tr_pause() {
  net_say "$1" trade_pause_after_store
  net_wait "$1" "^Trade will pause after its next store"
}
tr_paused() {
  net_wait "$1" "^Trade paused after its store" 60
  wait_for 30 "$1 to stand stopped" tr_stopped "$1"
}
# tr_game_over_ok: Aria's game, its host lost, ends at her OK.
tr_game_over_ok() {
  net_wait alice "^Game Over: The server dropped you from the game\." 120
  net_use alice
  local at
  at=$(ask popup_state "^Popup button OK at " | awk '{ print $5, $6 }')
  [ -n "$at" ] || fail "$tr_case: Aria's game shows no OK: $(grep '^Popup' "$tmp/alice/console" | tail -3)"
  click_xy $at
  net_wait alice "^Left the networked game" 60
}
# tr_undecided: Aria's file holds an exchange its host has not settled.
tr_undecided() {
  tr_file alice Aria >/dev/null
  [ "$(grep -c '^Player file trade .* undecided' "$tmp/alice/console")" -gt "$tr_undecided_seen" ]
}
# tr_meet_again HOSTING: Aria's game joins Hostess's again (HOSTING: new,
# a game Hostess hosts anew; room, Hostess leads hers back to the pre-game
# room), both play the level, and Aria's game settles the trade with the
# host's word.
tr_meet_again() {
  local n found joined settled
  declare -A playing=()
  net_until alice "net_players" "^Reliable connections: 0"
  for n in host alice; do playing[$n]=$(net_mark $n "^Local player status 10"); done
  if [ "$1" = new ]; then
    net_say host "net_host Bazaar - 2"
    net_wait host "^Hosting \"Bazaar\" for 2 players on port $hport"
  else
    rejoin_room 1
  fi
  found=$(net_mark alice "^Found game \"Bazaar\" at IP: 127.0.0.1 $hport")
  joined=$(net_mark alice "^Joined \"Bazaar\" as player")
  settled=$(net_mark alice "^Message: Trade settled")
  for _ in $(seq 1 20); do
    net_say alice "net_query 127.0.0.1 $hport"
    poll_for 2 net_more alice "^Found game \"Bazaar\" at IP: 127.0.0.1 $hport" "$found" && break
  done
  net_more alice "^Found game \"Bazaar\"" "$found" || fail "$tr_case: Aria finds Hostess's game no more"
  net_say alice "net_join 0"
  net_next alice "^Joined \"Bazaar\" as player" "$joined" 90
  net_until host "net_players" "^Player [0-9]: Aria .* status 3"
  net_say host "net_level 0"
  net_say host "net_begin"
  for n in host alice; do net_next $n "^Local player status 10" "${playing[$n]}" 240; done
  net_next alice "^Message: Trade settled" "$settled" 120
  # What Aria sees: her level, the message line saying so.
  net_shot alice "settled_$tr_case_kind"
}

# tr_case KIND STEP: one game, its trade and its end (KIND killed, left,
# host_quits, host_killed, stored_killed, cut_after_answer or
# host_stored_killed; STEP offer, one_ok or both_ok).
tr_case() {
  local kind=$1 step=$2 ports hport aport gport
  tr_case="$kind at $step" tr_case_kind=$kind
  echo "---- $tr_case"
  ports=$(net_ports 3)
  set -- $ports
  hport=$1 aport=$2 gport=$1
  if [ "$kind" = cut_after_answer ]; then
    # Aria plays through a relay that loses nothing, so that her line can
    # be cut while both games go on.
    gport=$3
    "$bin/udp_relay" --listen "$gport" --target "127.0.0.1:$hport" --seed 5 --seconds 900 >"$tmp/relay.out" 2>&1 &
    net_pid[relay]=$!
  fi
  net_two_play "$hport" "$aport" Bazaar "$gport"
  case $kind in killed | stored_killed | cut_after_answer)
    net_say host "net_timeout 20"
    net_wait host "^Network time-out 20 s"
    ;;
  esac
  case $kind in host_killed | cut_after_answer | host_stored_killed)
    net_say alice "net_timeout 20"
    net_wait alice "^Network time-out 20 s"
    ;;
  esac

  net_say host "add_gold 500"
  net_wait host "^Added 500 gold"
  net_say alice "give_item Dagger 3"
  net_wait alice "^Gave 3 Dagger"
  for n in host alice; do
    net_say $n plr_store
    net_wait $n "Stored the player file"
  done
  read -r hd0 hg0 <<<"$(tr_memory host)"
  read -r ad0 ag0 <<<"$(tr_memory alice)"
  [ "$ad0" -ge 2 ] && [ "$hg0" -ge 100 ] || fail "$tr_case: nothing to trade: Aria $ad0 daggers, Hostess $hg0 gold"
  tr_judge "files before the trade" "$(tr_file host Hostess)" "$(tr_file alice Aria)"

  # The level's creatures set on the heroes, and a hero in a fight is too
  # busy to trade: the host clears the field first.
  for c in 'Kasdrian Scout#$m1_scout1' 'Kasdrian Scout#$m1_scout2' 'Kasdrian Scout#$m1_scout3' 'Barbarian Fighter#boss'; do
    net_say host "net_slay \"$c\""
    net_wait host "^Slew ${c//$/\\$}"
  done
  for n in host alice; do net_until $n creatures '^Creature Barbarian Fighter#boss .* dead'; done

  tr_trade "$step" alice host Hostess

  case $kind in
    killed)
      kill -KILL "${net_pid[alice]}"
      wait "${net_pid[alice]}" 2>/dev/null
      unset 'net_pid[alice]'
      # The host's OK now finds Aria gone, at once or once she drops.
      [ "$step" != one_ok ] || net_say host trade_ok
      net_wait host "Aria has dropped from the game\." 120
      [ "$step" = both_ok ] || net_wait host "^Trade ended"
      ;;
    left)
      net_say alice net_leave
      net_wait host "Aria has left the game\."
      [ "$step" != one_ok ] || net_say host trade_ok
      [ "$step" = both_ok ] || net_wait host "^Trade ended"
      net_wait alice "^Left the networked game"
      ;;
    host_killed)
      # The host's OK asks Aria's game, standing still, to write itself
      # ahead; the host is gone before her answer can come.
      kill -STOP "${net_pid[alice]}"
      net_say host trade_ok
      net_wait host "^Trade state 5,"
      kill -KILL "${net_pid[host]}"
      wait "${net_pid[host]}" 2>/dev/null
      unset 'net_pid[host]'
      kill -CONT "${net_pid[alice]}"
      # She hears the word, writes her file ahead, then finds her host gone.
      net_wait alice "^Trade stored" 60
      tr_game_over_ok
      ;;
    stored_killed)
      tr_pause alice
      net_say host trade_ok
      tr_paused alice
      kill -KILL "${net_pid[alice]}"
      wait "${net_pid[alice]}" 2>/dev/null
      unset 'net_pid[alice]'
      # The host never hears her answer: once she drops, the trade is off
      # and its gold back.
      net_wait host "Aria has dropped from the game\." 120
      net_until host trade_status "^Trade state 0,"
      ;;
    cut_after_answer | host_stored_killed)
      tr_pause host
      net_say host trade_ok
      # Aria writes herself ahead and answers; the host commits and stores,
      # and stops before its word leaves.
      tr_paused host
      net_has alice "^Trade stored" || fail "$tr_case: the host stored before Aria wrote herself ahead"
      if [ "$kind" = cut_after_answer ]; then
        kill "${net_pid[relay]}"
        wait "${net_pid[relay]}" 2>/dev/null
        unset 'net_pid[relay]'
        kill -CONT "${net_pid[host]}"
        net_wait host "Aria has dropped from the game\." 120
      else
        kill -KILL "${net_pid[host]}"
        wait "${net_pid[host]}" 2>/dev/null
        unset 'net_pid[host]'
      fi
      tr_game_over_ok
      ;;
    host_quits)
      net_say host net_leave
      net_wait host "^Left the networked game"
      # Aria's game tells her so and ends at her OK.
      net_wait alice "^Game Over: The server has ended the game\." 120
      net_use alice
      local at
      at=$(ask popup_state "^Popup button OK at " | awk '{ print $5, $6 }')
      [ -n "$at" ] || fail "$tr_case: Aria's game shows no OK: $(grep '^Popup' "$tmp/alice/console" | tail -3)"
      click_xy $at
      net_wait alice "^Left the networked game" 60
      ;;
  esac

  # Memory, where a game still plays; then the files, read from disk.
  local host_now="" alice_file
  case $kind in
    killed | left) host_now=$(tr_memory host) ;;
  esac
  case $kind in killed | stored_killed) tr_relaunch alice "$aport" ;; esac
  case $kind in host_killed | host_stored_killed) tr_relaunch host "$hport" ;; esac
  tr_undecided_seen=$(grep -c '^Player file trade .* undecided' "$tmp/alice/console")
  if tr_undecided; then
    # An exchange still undecided is settled when the two meet again.
    case $kind in
      host_killed | host_stored_killed | host_quits) tr_meet_again new ;;
      *) tr_meet_again room ;;
    esac
    tr_undecided_seen=$(grep -c '^Player file trade .* undecided' "$tmp/alice/console")
    tr_undecided && fail "$tr_case: Aria's file holds the trade undecided after the host's word"
    host_now=$(tr_memory host)
  fi
  alice_file=$(tr_file alice Aria)
  [ -z "$host_now" ] || tr_judge "in Hostess's memory and Aria's file" "$host_now" "$alice_file"
  tr_judge "in the player files" "$(tr_file host Hostess)" "$alice_file"
  case $step:$kind in
    both_ok:* | *:cut_after_answer | *:host_stored_killed)
      # Once the host has stored the exchange, it stands.
      [ "$tr_whole" = 1 ] || fail "$tr_case: the trade both confirmed did not happen" ;;
    *) [ "$tr_whole" = 0 ] || fail "$tr_case: a trade not confirmed by both happened" ;;
  esac
  net_alive host alice
  net_cleanup
  net_pid=()
}
