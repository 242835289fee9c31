#!/usr/bin/env bash
# A hero steered with the mouse held down runs on the other machine as fast
# as its owner runs it: the host's player holds the button on the ground far
# up its window (the hero's running pace) for a few seconds, and the client's
# copy of the hero keeps within a few units of where the host has it all the
# way, and stands where the host's hero stopped once the button is let go.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

# net_settled NAME WHO: true once that game's WHO stands idle where the
# look before saw it: a hero let go at a run slides on a little after its
# walk ends.
net_last=
net_settled() {
  local x z ai before=$net_last
  read -r x z ai <<<"$(net_hero "$1" "$2")"
  net_seen="$x $z ($ai)"
  net_last="$x $z"
  case $ai in 1/*) ;; *) return 1 ;; esac
  [ -n "$before" ] && awk -v a="$before" -v b="$net_last" 'BEGIN { split(a, p, " "); split(b, q, " ");
    exit !((p[1] - q[1]) ^ 2 + (p[2] - q[2]) ^ 2 <= 0.0025) }'
}

ports=$(net_ports 2)
set -- $ports
net_two_play "$1" "$2" Meadow
for c in 'Kasdrian Scout#$m1_scout1' 'Kasdrian Scout#$m1_scout2' 'Kasdrian Scout#$m1_scout3' 'Barbarian Fighter#boss'; do
  net_say host "net_slay \"$c\""
  net_wait host "^Slew ${c//$/\\$}"
done

net_use host
eval "$(xdotool getwindowgeometry --shell "$wid")"
read -r x0 z0 _ <<<"$(net_hero host Hostess)"
xdotool mousemove --window "$wid" $((WIDTH / 2)) $((HEIGHT / 8))
sync_game 2
xdotool mousedown 1
# Both machines' places of the hero, asked side by side, a few times while
# the button is held: the copy trails the hero by no more than the ground
# an update's way over the network covers.
worst=0 far=0 gaps=()
for i in $(seq 1 40); do
  sync_game 3
  # Both asked at once: asked one after the other, a second apart on a
  # loaded machine, the two answers lie a running second apart.
  hb=$(net_mark host "^Hero Hostess at ") ab=$(net_mark alice "^Hero Hostess at ")
  net_say host creatures
  net_say alice creatures
  poll_for 30 net_more host "^Hero Hostess at " "$hb" || fail "host: no answer on Hostess"
  poll_for 30 net_more alice "^Hero Hostess at " "$ab" || fail "alice: no answer on Hostess"
  read -r hx hz hai <<<"$(grep "^Hero Hostess at " "$tmp/host/console" | tail -1 | awk '{ print $4, $6, $12 }')"
  read -r ax az aai <<<"$(grep "^Hero Hostess at " "$tmp/alice/console" | tail -1 | awk '{ print $4, $6, $12 }')"
  gap=$(awk -v a="$hx" -v b="$hz" -v c="$ax" -v d="$az" 'BEGIN { printf "%.2f", sqrt((a - c) ^ 2 + (b - d) ^ 2) }')
  far=$(awk -v a="$hx" -v b="$hz" -v c="$x0" -v d="$z0" 'BEGIN { printf "%.2f", sqrt((a - c) ^ 2 + (b - d) ^ 2) }')
  echo "held $i at $(now_ms) ms: host $hx $hz ($hai), client $ax $az ($aai), $gap apart"
  worst=$(awk -v w="$worst" -v g="$gap" 'BEGIN { print (g > w ? g : w) }')
  gaps+=("$gap")
  # Five looks at the least and 16 run: the last three looks see the hero
  # at its full pace however long one look takes.
  [ "$i" -ge 5 ] && awk -v f="$far" 'BEGIN { exit !(f > 16) }' && break
done
xdotool mouseup 1
echo "the host's hero went $far from $x0 $z0 to $hx $hz; the copy was at most $worst behind"
awk -v f="$far" 'BEGIN { exit !(f > 10) }' || fail "the held button moved the hero only $far"
# Once under way the copy keeps its distance: it grows by no more than 1
# over the last three looks (a copy at a walk behind a running hero fell
# about 0.9 further behind at each; the looks before see both set off).
n=${#gaps[@]}
[ "$n" -ge 5 ] || fail "the hero ran 10 in $n looks"
awk -v a="${gaps[n - 3]}" -v b="${gaps[n - 1]}" -v w="$worst" 'BEGIN { exit !(b - a <= 1 && w <= 5) }' ||
  fail "the client's copy fell behind the running hero: ${gaps[*]}"
# Let go, the hero stops, and its copy comes to stand where it did.
poll_for 60 net_settled host Hostess || fail "host: Hostess never stopped: $net_seen"
read -r hx hz _ <<<"$(net_hero host Hostess)"
poll_for 60 net_standing alice Hostess "$hx" "$hz" || fail "alice: Hostess's copy stands at $net_seen, not at $hx $hz"
net_alive host alice
echo "PASS"
