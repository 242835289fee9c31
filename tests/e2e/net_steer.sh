#!/usr/bin/env bash
# A hero steered with the mouse held down runs on the other machine as fast
# as its owner runs it: the host's player holds the button on the ground far
# up its window (the hero's running pace) for a few seconds, and the client's
# copy of the hero keeps within a few units of where the host has it all the
# way, and stands where the host's hero stopped once the button is let go.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/net_lib.bash" || exit 1

net_stopped() {
  local x z ai
  read -r x z ai <<<"$(net_hero "$1" "$2")"
  net_seen="$x $z ($ai)"
  case $ai in 1/*) ;; *) return 1 ;; esac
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
  read -r hx hz hai <<<"$(net_hero host Hostess)"
  read -r ax az aai <<<"$(net_hero alice Hostess)"
  gap=$(awk -v a="$hx" -v b="$hz" -v c="$ax" -v d="$az" 'BEGIN { printf "%.2f", sqrt((a - c) ^ 2 + (b - d) ^ 2) }')
  far=$(awk -v a="$hx" -v b="$hz" -v c="$x0" -v d="$z0" 'BEGIN { printf "%.2f", sqrt((a - c) ^ 2 + (b - d) ^ 2) }')
  echo "held $i at $(now_ms) ms: host $hx $hz ($hai), client $ax $az ($aai), $gap apart"
  worst=$(awk -v w="$worst" -v g="$gap" 'BEGIN { print (g > w ? g : w) }')
  gaps+=("$gap")
  awk -v f="$far" 'BEGIN { exit !(f > 10) }' && break
done
xdotool mouseup 1
echo "the host's hero went $far from $x0 $z0 to $hx $hz; the copy was at most $worst behind"
awk -v f="$far" 'BEGIN { exit !(f > 10) }' || fail "the held button moved the hero only $far"
# Once under way the copy keeps its distance: it grows by no more than 1
# over the last four looks (a copy at a walk behind a running hero fell
# about 0.9 further behind at each).
n=${#gaps[@]}
[ "$n" -ge 5 ] || fail "the hero ran 10 in $n looks"
awk -v a="${gaps[n - 4]}" -v b="${gaps[n - 1]}" -v w="$worst" 'BEGIN { exit !(b - a <= 1 && w <= 5) }' ||
  fail "the client's copy fell behind the running hero: ${gaps[*]}"
# Let go, the hero stops, and its copy comes to stand where it did.
poll_for 60 net_stopped host Hostess || fail "host: Hostess never stopped: $net_seen"
read -r hx hz _ <<<"$(net_hero host Hostess)"
poll_for 60 net_standing alice Hostess "$hx" "$hz" || fail "alice: Hostess's copy stands at $net_seen, not at $hx $hz"
net_alive host alice
echo "PASS"
