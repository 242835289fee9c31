#!/usr/bin/env bash
# Co-operative play that stays in step over a lossy path: three game
# processes, the clients each reaching the host only through a relay of
# our own (5% loss and reordering each way, 2% duplicates, 5-40 ms delays),
# play the demo's multiplayer level for ORRIMUND_SOAK_SECONDS (120 by
# default; 600 for the long run): the heroes walk by turns, the host's hero
# casts fire bolts at the creatures, the party fights them, and Aria
# summons a golem; a third of the way Aria leaves, the host leads everyone
# back to the pre-game room, she joins again and the level starts anew; at
# two thirds Brand's game is killed, dropped, started again and joins for
# the next start of the level. Between the two the fights end, the host's
# player drops a bag with a tonic that Aria takes through the container
# screen, the host's player takes another himself, and Aria trades 2
# daggers for Hostess's 100 gold; what each holds
# then must outlast Brand's new start and the level's. Every second each client's listing of heroes and
# creatures is compared with the host's: hit points and deaths equal, and
# positions within 0.5 where both machines have the entity at rest. A
# difference that lasts three looks in a row fails the run (one look may
# fall between a change on the host and its word reaching the client; a
# creature struck on and on is a new change at each look, so a difference
# in hit points lasts only while the host's stay as they are); the
# figures (looks, differences, the largest) are printed at the end, the
# bags must lie alike on every machine, and each player holds what the take
# and the trade gave him, in memory and in his player file, no more and no
# less. At the end the host leads everyone to the level once more: each
# player's file then holds what his game holds (experience, tonics, daggers,
# gold), every machine shows each hero's experience alike, and the files
# from before the run and after it are printed side by side.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1
. "${BASH_SOURCE%/*}/net_trade_lib.bash" || exit 1

soak=${ORRIMUND_SOAK_SECONDS:-120}
case $soak in '' | *[!0-9]*) fail "ORRIMUND_SOAK_SECONDS is no number of seconds: $soak" ;; esac
ports=$(net_ports 5)
set -- $ports
hport=$1 aport=$2 bport=$3 ra=$4 rb=$5
for r in "a $ra 97" "b $rb 98"; do
  set -- $r
  "$bin/udp_relay" --listen "$2" --target "127.0.0.1:$hport" --seed "$3" --seconds $((soak + 600)) \
    --drop 0.05 --reorder 0.05 --duplicate 0.02 --delay 5-40 >"$tmp/relay_$1.out" 2>&1 &
  net_pid[relay_$1]=$!
done
net_three_play "$hport" "$aport" "$bport" "$ra" "$rb"
net_three_heroes
declare -A files0=()
for p in host:Hostess alice:Aria bob:Brand; do files0[${p%%:*}]=$(net_filed ${p%%:*} ${p#*:}); done
# The boss would end the heroes within the run; the scouts fight on.
net_say host 'net_slay "Barbarian Fighter#boss"'
net_wait host "^Slew Barbarian Fighter#boss"

# snap NAME: that game's heroes and creatures, one "name|x|z|hp|dead|ai" a
# line, from a new `creatures` answer, in $tmp/snap.NAME.
snap() {
  local start
  start=$(wc -l <"$tmp/$1/console")
  net_say "$1" creatures
  poll_for 30 net_after "$1" "$start" '^[0-9]* creatures$' || fail "$1: no answer on its creatures"
  tail -n +"$((start + 1))" "$tmp/$1/console" | grep -E '^(Hero|Creature) ' |
    sed -n 's/^[A-Za-z]* \(.*\) at \([-0-9.]*\) [-0-9.]* \([-0-9.]*\) hp \([-0-9]*\) xp [-0-9]* ai \([0-9-]*\)\/[0-9-]* target [-0-9]*\( dead\)\{0,1\} text .*/\1|\2|\3|\4|\6|\5/p' \
      >"$tmp/snap.$1"
}
# compare NAME: the differences of that game's listing from the host's, one
# "name|kind|size" a line (kind "hp at <the host's>", dead, place or missing).
compare() {
  awk -F'|' 'NR == FNR { x[$1] = $2; z[$1] = $3; hp[$1] = $4; dead[$1] = $5; ai[$1] = $6; next }
    { seen[$1] = 1
      if (!($1 in x)) { if ($5 == "") print $1 "|missing|1"; next }
      if (hp[$1] != $4) { d = hp[$1] - $4; print $1 "|hp at " hp[$1] "|" (d < 0 ? -d : d) }
      if (dead[$1] != $5) print $1 "|dead|1"
      if (ai[$1] == 1 && $6 == 1) { d = sqrt((x[$1] - $2) ^ 2 + (z[$1] - $3) ^ 2); if (d > 0.5) print $1 "|place|" d } }
    END { for (n in x) if (!(n in seen) && dead[n] == "") print n "|missing|1" }' "$tmp/snap.host" "$tmp/snap.$1"
}

declare -A streak=()
looks=0 differences=0 largest=0 lasting=0
: >"$tmp/differences"
look() {
  local n line key
  snap host
  for n in alice bob; do
    snap $n
    looks=$((looks + 1))
    declare -A now=()
    while IFS= read -r line; do
      [ -n "$line" ] || continue
      key="$n|${line%|*}"
      now[$key]=1
      differences=$((differences + 1))
      echo "look $looks, $n: $line" >>"$tmp/differences"
      largest=$(awk -v a="$largest" -v b="${line##*|}" 'BEGIN { print (b > a ? b : a) }')
      streak[$key]=$((${streak[$key]:-0} + 1))
      if [ "${streak[$key]}" -ge 3 ]; then
        lasting=$((lasting + 1))
        echo "lasting difference on $n: $line (host: $(grep -F "${line%%|*}|" "$tmp/snap.host" | head -1); $n: $(grep -F "${line%%|*}|" "$tmp/snap.$n" | head -1))"
      fi
    done < <(compare $n)
    for key in "${!streak[@]}"; do
      [[ $key == "$n|"* ]] && [ -z "${now[$key]:-}" ] && unset 'streak[$key]'
    done
    unset now
  done
}

# One step of play a second, by turns; each waits for the game's word.
heroes=(host:Hostess alice:Aria bob:Brand)
scouts=('Kasdrian Scout#$m1_scout1' 'Kasdrian Scout#$m1_scout2' 'Kasdrian Scout#$m1_scout3')
summoned=0
step() {
  local k=$1 who n mark
  case $((k % 5)) in
    0 | 1 | 2)
      who=${heroes[$((k % 3))]} n=${who%%:*}
      mark=$(net_mark "$n" "^Walk order \|^No controlled hero")
      net_say "$n" "walk_to $((RANDOM % 9 - 4)) $((RANDOM % 9 - 2))"
      net_next "$n" "^Walk order \|^No controlled hero" "$mark" 30
      ;;
    3)
      local s=${scouts[$((k % 3))]}
      if grep -qF "$s|" "$tmp/snap.host" && ! grep -F "$s|" "$tmp/snap.host" | grep -q "|dead|"; then
        mark=$(net_mark host "^Hostess casts \|^No target \|^Hostess cannot cast ")
        net_say host "cast 25 \"$s\""
        net_next host "^Hostess casts \|^No target \|^Hostess cannot cast " "$mark" 30
      fi
      ;;
    4)
      if [ $summoned = 0 ]; then
        net_say alice "cast 38"
        net_wait alice "^Aria casts Summon Golem at Aria" 30
        summoned=1
      else
        who=${heroes[$((k % 3))]} n=${who%%:*}
        mark=$(net_mark "$n" "^Party of \|^No ")
        net_say "$n" party_attack
        poll_for 30 net_more "$n" "^Party of \|^No " "$mark" || true
      fi
      ;;
  esac
}

# A third of the way, Aria leaves and joins again through her relay: her hero leaves
# the others' worlds, the host leads everyone back to the pre-game room,
# and the level starts anew for all three, where the looks go on.
rejoin() {
  local left n
  left=$(net_mark alice "^Left the networked game")
  net_say alice "net_leave"
  net_next alice "^Left the networked game" "$left"
  for n in host bob; do net_wait $n "Chat line -1: Aria has left the game\." 60; done
  for n in host bob; do net_hero_gone $n Aria Hostess Brand; done
  rejoin_room 2 bob
  net_aria_found=$ra rejoin_aria bob
  net_until host "net_players" "^Players: 3 netgame state 1"
  next_level host alice bob
  again
  echo "Aria left and joined again at $(($(now_ms) - start)) ms"
}

# Later Brand's game is killed outright: the host drops him once the
# reliable layer gives up, and a new start of his game joins through his
# relay for the level that starts anew.
killed() {
  local n
  kill -KILL "${net_pid[bob]}"
  wait "${net_pid[bob]}" 2>/dev/null
  unset 'net_pid[bob]'
  net_wait host "Brand has dropped from the game\." 120
  for n in host alice; do net_hero_gone $n Brand Hostess Aria; done
  net_start bob "$bport" ""
  net_say bob "net_timeout 20"
  net_wait bob "^Network time-out 20 s"
  net_say bob "net_character Brand 2"
  net_wait bob "^Multiplayer character Brand, hero 2"
  rejoin_room 2 alice
  net_found bob "net_query 127.0.0.1 $rb" "^Found game \"Meadow\" at IP: 127.0.0.1 $rb"
  net_say bob "net_join 0"
  net_wait bob "^Joined \"Meadow\" as player" 90
  net_until host "net_players" "^Players: 3 netgame state 1"
  for n in host alice; do net_until $n "net_players" "^Player [0-9]: Brand .* status 3"; done
  next_level host alice bob
  again
  echo "Brand's game killed and joined again at $(($(now_ms) - start)) ms"
}
# The level started anew: every machine has the three heroes, the boss is
# slain again, the summon is anyone's again, and the old level's
# differences are gone with it.
again() {
  local slain
  net_three_heroes
  slain=$(net_mark host "^Slew Barbarian Fighter#boss")
  net_say host 'net_slay "Barbarian Fighter#boss"'
  net_next host "^Slew Barbarian Fighter#boss" "$slain"
  summoned=0
  streak=()
}

# take_from_bag_by_key WHO WHAT: WHO's player opens the bag at $bx $bz by
# the nearest-object key and takes its one item by the container screen's
# tick; the bag must then leave every machine (WHAT names it in a failure).
take_from_bag_by_key() {
  local who=$1 mark
  mark=$(net_mark "$who" "^Showing screen: container")
  net_key "$who" x
  net_next "$who" "^Showing screen: container" "$mark" 30
  net_use "$who"
  shot_now "soak_bag_$who"
  mark=$(net_mark "$who" "^Message: 1 item picked up")
  click_xy 438 313
  net_next "$who" "^Message: 1 item picked up" "$mark" 30
  for n in host alice bob; do
    poll_for 30 no_bag_at $n "$bx" "$bz" || fail "$n: $2 still lies at $bx $bz: $(bags_of $n | tr '\n' ';')"
  done
}
# Aria's hero stands idle within reach of (X, Z).
aria_by() {
  local x z ai
  read -r x z ai <<<"$(net_hero alice Aria)"
  case $ai in 1/*) ;; *) return 1 ;; esac
  awk -v x="$x" -v z="$z" -v gx="$1" -v gz="$2" 'BEGIN { exit !((x - gx) ^ 2 + (z - gz) ^ 2 <= 4) }'
}

# Between the rejoin and the kill the fights end (a hero in a fight is too
# busy to trade);
# the host's player drops a bag with a tonic, which every machine gets;
# Aria walks to it and opens it as a player does (the key that uses what
# lies nearest), the host lets her, and she takes it with the screen's
# tick: the bag goes from every machine, the tonic to her alone. Then Aria
# trades 2 daggers for Hostess's 100 gold.
goods() {
  local c n mark before bx bz
  for c in "${scouts[@]}"; do
    mark=$(net_mark host "^Slew \|^net_slay: no living")
    net_say host "net_slay \"$c\""
    net_next host "^Slew \|^net_slay: no living" "$mark"
  done
  mark=$(net_mark host "^Added 500 gold")
  net_say host "add_gold 500"
  net_next host "^Added 500 gold" "$mark"
  mark=$(net_mark alice "^Gave 2 Dagger")
  net_say alice "give_item Dagger 2"
  net_next alice "^Gave 2 Dagger" "$mark"
  read -r hd0 hg0 <<<"$(tr_memory host)"
  read -r ad0 ag0 <<<"$(tr_memory alice)"
  read -r bd0 bg0 <<<"$(tr_memory bob)"
  for n in host alice bob; do tonics0[$n]=$(tonics $n); done

  hostess_clear_of_bags
  mark=$(net_mark host "^Dropped bag")
  net_say host 'drop_bag "Health Tonic" 1'
  net_next host "^Dropped bag" "$mark"
  read -r bx bz _ <<<"$(bags_of host | grep -vxFf "$tmp/bags.before" | head -1)"
  [ -n "$bx" ] || fail "host: the dropped bag is not among its bags"
  for n in alice bob; do poll_for 30 bag_at $n "$bx" "$bz" || fail "$n: no bag of one at $bx $bz: $(bags_of $n | tr '\n' ';')"; done
  net_say alice "walk_to $bx $bz"
  poll_for 60 aria_by "$bx" "$bz" || fail "alice: Aria never stood by the bag at $bx $bz: $(net_hero alice Aria)"
  take_from_bag_by_key alice "the bag taken"
  # The host's own player takes from a bag the same way: the bag goes
  # from every machine, the tonic to Hostess alone.
  hostess_clear_of_bags
  mark=$(net_mark host "^Dropped bag")
  net_say host 'drop_bag "Health Tonic" 1'
  net_next host "^Dropped bag" "$mark"
  read -r bx bz _ <<<"$(bags_of host | grep -vxFf "$tmp/bags.before" | head -1)"
  [ -n "$bx" ] || fail "host: its second bag is not among its bags"
  for n in alice bob; do poll_for 30 bag_at $n "$bx" "$bz" || fail "$n: no bag of one at $bx $bz: $(bags_of $n | tr '\n' ';')"; done
  take_from_bag_by_key host "the bag the host's player took"

  tr_case="the soak's trade"
  tr_trade both_ok alice host Hostess
  goods_done=1
  echo "Bag taken and trade made at $(($(now_ms) - start)) ms"
}
# At the end each holds what the take and the trade gave, in memory and,
# for the traders, in the player file.
goods_held() {
  local n want
  tr_judge "in memory" "$(tr_memory host)" "$(tr_memory alice)"
  [ "$tr_whole" = 1 ] || fail "the trade both confirmed did not happen"
  tr_judge "in the player files" "$(tr_file host Hostess)" "$(tr_file alice Aria)"
  [ "$tr_whole" = 1 ] || fail "the player files lack the trade"
  [ "$(tr_memory bob)" = "$bd0 $bg0" ] || fail "Brand's daggers and gold went from $bd0 $bg0 to $(tr_memory bob)"
  for n in host alice bob; do
    want=${tonics0[$n]}
    [ $n = bob ] || want=$((want + 1))
    [ "$(tonics $n)" = "$want" ] || fail "$n holds $(tonics $n) tonics, not $want"
  done
  echo "items at the end: Hostess $(tr_memory host), Aria $(tr_memory alice), Brand $(tr_memory bob) (daggers gold); tonics host $((${tonics0[host]} + 1)), Aria $((${tonics0[alice]} + 1)), Brand ${tonics0[bob]}"
}
declare -A tonics0=()
goods_done=0

# The reliable layer gives a silent player up after 20 s, on every machine:
# a machine keeps a quiet link alive by its own time-out's measure, so a
# client on the standard hundred seconds would beat only every 10 s, and
# one beat lost on the relay in a quiet room would have the host drop it.
for n in host alice bob; do
  net_say $n "net_timeout 20"
  net_wait $n "^Network time-out 20 s"
done
start=$(now_ms)
k=0 rejoined=0 restarted=0
while [ $(($(now_ms) - start)) -lt $((soak * 1000)) ]; do
  if [ $rejoined = 0 ] && [ $(($(now_ms) - start)) -ge $((soak * 300)) ]; then
    rejoin
    rejoined=1
  elif [ $goods_done = 0 ] && [ $(($(now_ms) - start)) -ge $((soak * 450)) ]; then
    goods
  elif [ $restarted = 0 ] && [ $(($(now_ms) - start)) -ge $((soak * 600)) ]; then
    killed
    restarted=1
  fi
  t0=$(now_ms)
  look
  step $k
  k=$((k + 1))
  net_alive host alice bob relay_a relay_b
  left=$((1000 - ($(now_ms) - t0)))
  [ $left -le 0 ] || nap "0.$(printf '%03d' $left)"
done
[ $goods_done = 1 ] || goods
# At the end, once all stand, the last looks must agree wholly.
for n in host alice bob; do net_say $n "walk_to 0 0"; done
settled=0
for _ in $(seq 1 30); do
  nap 1
  before=$lasting
  look
  [ $lasting = $before ] && [ -z "$(compare alice)$(compare bob)" ] &&
    { settled=1; break; }
done
# The bags the fallen left lie alike on every machine: as many, each
# holding as much, within 0.5 of the host's.
bags_of host >"$tmp/bags.host"
for n in alice bob; do
  bags_of $n >"$tmp/bags.$n"
  awk 'NR == FNR { x[NR] = $1; z[NR] = $2; c[NR] = $3; h = NR; next }
    { m++; ok = 0
      for (i = 1; i <= h; i++) if (!used[i] && c[i] == $3 && (x[i] - $1) ^ 2 + (z[i] - $2) ^ 2 <= 0.25) { used[i] = 1; ok = 1; break }
      if (!ok) bad = 1 }
    END { exit bad || m != h }' "$tmp/bags.host" "$tmp/bags.$n" ||
    fail "$n's bags differ from the host's: $(cat "$tmp/bags.$n" | tr '\n' ';') against $(cat "$tmp/bags.host" | tr '\n' ';')"
done
echo "bags alike on every machine: $(wc -l <"$tmp/bags.host")"
goods_held
# A last level change: every player's file holds what his game holds.
rejoin_room 3 alice bob
next_level host alice bob
for p in host:Hostess alice:Aria bob:Brand; do
  n=${p%%:*} who=${p#*:}
  held=$(net_held $n $who)
  filed=$(net_filed $n $who)
  echo "player file of $who (experience tonics daggers gold): before the run ${files0[$n]}, after it $filed, in the game $held"
  [ "$filed" = "$held" ] || fail "$who's player file holds $filed, his game $held (experience tonics daggers gold)"
  [ "${held%% *}" -ge "${files0[$n]%% *}" ] || fail "$who's experience fell from ${files0[$n]%% *} to ${held%% *}"
  for o in host alice bob; do
    [ "$(net_xp $o $who)" = "${held%% *}" ] || fail "$o shows $who with experience $(net_xp $o $who), not ${held%% *}"
  done
done
echo "soak of $soak s: $k steps, $looks looks, $differences differences seen, the largest $largest, $lasting lasting"
[ $lasting = 0 ] || fail "$lasting differences lasted three looks or more"
[ $settled = 1 ] || fail "the listings never agreed at the end: $(compare alice) $(compare bob)"
echo "PASS"
