#!/usr/bin/env bash
# Deviziv in a networked game between two game processes on 127.0.0.1, on
# the abbey's yard (the multiplayer levels' "Ruins of Odrin Monastery"):
# the host holds him at his third stage, and he fades out, comes back 14
# from a hero and opens with his beam. The client sees the same fight: his
# fade plays there, he stands where the host has him once he is back, and
# his beam strikes a hero there too. Only the host decides what he does; a
# client that did not take up the host's word would show him standing.
# Killed in the middle of his next teleport, the client leaves the host's
# fight going on: he comes back by the hero left and beams her.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

ports=$(net_ports 2)
set -- $ports
every_level() {
  net_say host "all_multi_levels true"
  net_wait host "^All_multi_levels is TRUE"
}
net_before_begin=every_level
net_level_row=21
net_level_name=OdrinExt02
net_two_play "$1" "$2" Yard

# entry NAME WHO: the line of WHO in a new `creatures` answer of that game.
entry() {
  local start
  start=$(wc -l <"$tmp/$1/console")
  net_say "$1" creatures
  poll_for 30 net_after "$1" "$start" '^[0-9]* creatures$' || fail "$1: no answer on its creatures"
  tail -n +"$((start + 1))" "$tmp/$1/console" | grep -E "^(Hero|Creature) $2(#[^ ]*)? at " | head -1
}
place_of() { sed -n 's/.* at \([-0-9.]*\) [-0-9.]* \([-0-9.]*\) hp .*/\1 \2/p' <<<"$1"; }
d=$(entry alice Deviziv)
[ -n "$d" ] || fail "alice: no Deviziv in the yard: $(tail -8 "$tmp/alice/console")"
read -r x0 z0 <<<"$(place_of "$d")"
echo "alice: before the fight $d"

net_say host "stage 3"
net_wait host "^Deviziv teleports to " 120
set -- $(grep "^Deviziv teleports to " "$tmp/host/console" | head -1 | sed 's/^Deviziv teleports to //; s/,//g')
tx=$1 tz=$2
echo "host: Deviziv teleports to $tx $tz"
# The client plays the fade the host's switch began.
net_wait alice "^Deviziv fades at frame " 90
net_wait host "^Deviziv's beam strikes " 120
net_wait alice "^Deviziv's beam strikes " 90
net_shot alice beam
echo "alice: $(grep "^Deviziv's beam strikes " "$tmp/alice/console" | head -1)"

# There he stands where the host has him, not where he stood before.
near() {
  local e
  e=$(entry alice Deviziv)
  net_seen=$e
  awk -v p="$(place_of "$e")" -v x="$tx" -v z="$tz" \
    'BEGIN { split(p, u); exit !(u[1] != "" && (u[1] - x) ^ 2 + (u[2] - z) ^ 2 <= 0.25) }'
}
poll_for 30 near || fail "alice: Deviziv is not where the host has him ($tx $tz): $net_seen"
awk -v x="$tx" -v z="$tz" -v a="$x0" -v b="$z0" 'BEGIN { exit !((a - x) ^ 2 + (b - z) ^ 2 > 4) }' ||
  fail "the teleport did not move him: from $x0 $z0 to $tx $tz"
echo "alice: after the teleport $net_seen"

# The client's game dies while he fades out again (20 s after the first).
mark=$(net_mark host "^Deviziv teleports to ")
net_next host "^Deviziv teleports to " "$mark" 90
kill -KILL "${net_pid[alice]}"
wait "${net_pid[alice]}" 2>/dev/null
unset 'net_pid[alice]'
net_wait host "Aria has dropped from the game\." 120
strikes=$(net_mark host "^Deviziv's beam strikes Hostess")
net_next host "^Deviziv's beam strikes Hostess" "$strikes" 120
echo "host: $(grep "^Deviziv teleports to " "$tmp/host/console" | tail -1); $(grep "^Deviziv's beam strikes " "$tmp/host/console" | tail -1)"
net_alive host
echo "PASS"
