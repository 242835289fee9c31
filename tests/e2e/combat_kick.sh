#!/usr/bin/env bash
# A kick in the running game, as a player meets it at 640x480 with the full
# party, every hero knowing every skill, on the demo level and its grubs: in
# the thick of an exchange S, the arrows to Rivud, the combat tab and "kick"
# (its fifth entry: speed, parry, counter attack, dodge, kick) ready a kick; Rivud's next blow
# is a kick (the hit log names it), and the grub it lands on is carried back,
# away from him, by its "pushed" move: the console log says where it stood
# when the kick landed and where it stood again when the push was over.
. "${BASH_SOURCE%/*}/lib.sh"

root="$tmp/demo"
write_demo "$root"
log="$tmp/kick.console"

start_game kick
new_game_full_skills
# Rivud in control, with the roll-out's combat tab chosen: the roll-out
# opens on it again at S.
xdotool key --window "$wid" s
sync_game 2
rollout_to Rivud
press_xy 45 109
sync_game 2
xdotool key --window "$wid" Escape
sync_game 2
console "load_mlayout rand-forest01"
sync_game
key_in space  # the layout load paused the game

# The kick is spent on the next exchange Rivud wins or loses. A kick pushes
# the one it lands on when that one takes the blow in an exchange with
# Rivud; a kick struck at a grub busy with another hero only hurts it, and
# the player kicks again.
# Whether a grub stands: the last line the listing gave of each.
grubs_stand() {
  ask creatures "creatures$" >/dev/null
  awk '/^Creature Grub#/ { last[$2] = $0 } END { for (g in last) if (last[g] !~ / dead /) n++; exit !(n > 0) }' "$log"
}
pushed=""
for attempt in 1 2 3 4 5 6; do
  # A kick readied before may have landed since.
  grep -q "^[A-Za-z]*#[0-9]* is pushed from .* by Rivud at " "$log" && { pushed=1; break; }
  if ! grubs_stand; then
    # The others may have felled every grub: a fresh pack comes.
    console "load_mlayout rand-forest01"
    sync_game
    key_in space
  fi
  readies=$(console_count "^Rivud readies kick")
  # The readied kick may land at once: its blow is looked for from here.
  from=$(wc -l <"$log")
  readied=""
  for _ in 1 2 3 4 5 6; do
    console "party_attack"
    wait_console "^Party of [0-9] attacks "
    for _ in $(seq 1 60); do
      ask creatures "creatures$" >/dev/null
      grep "^Hero Rivud " "$log" | tail -1 | grep -q " ai 3/15 " && break
      sleep 0.2
    done
    xdotool key --window "$wid" s
    sync_game 2
    shot_now combat_tab
    press_xy 110 213
    sleep 0.5
    [ "$(console_count "^Rivud readies kick")" -gt "$readies" ] && { readied=1; break; }
    # Not in an exchange at that moment: the roll-out stays; close it and try again.
    xdotool key --window "$wid" Escape
    sleep 0.5
  done
  [ -n "$readied" ] || fail "kick was never readied: $(grep '^Hero Rivud' "$log" | tail -3)"
  # The others may fell the grub first: the kick stays readied for the next.
  kicked=""
  for i in $(seq 1 300); do
    tail -n +"$from" "$log" | grep -q "^Rivud hits [A-Za-z]*#[0-9]* for [0-9]*, -*[0-9]* left with kick" && { kicked=1; break; }
    [ $((i % 50)) -eq 0 ] && console "party_attack"
    sleep 0.1
  done
  [ -n "$kicked" ] || continue
  sync_game 2
  tail -n +"$from" "$log" | grep -q "^[A-Za-z]*#[0-9]* is pushed from .* by Rivud at " && { pushed=1; break; }
done
[ -n "$pushed" ] || fail "no kick of Rivud's pushed: $(grep -E ' hits .*kick|readies|pushed' "$log" | tail -6)"
line=$(grep "^[A-Za-z]*#[0-9]* is pushed from .* by Rivud at " "$log" | tail -1)
victim=$(echo "$line" | awk '{ print $1 }')
grep "^Rivud hits $victim .* with kick" "$log" | tail -1
wait_console "^$victim stands again at "
pushed=$(grep "^$victim is pushed from .* by Rivud at " "$log" | tail -1)
again=$(grep "^$victim stands again at " "$log" | tail -1)
echo "$pushed"
echo "$again"
# How far the push carried it along the line from Rivud through it, and how
# far across that line (x z of where it stood, of Rivud, of where it stopped).
set -- $(echo "$pushed" | awk '{ print $5, $6, $10, $11 }') $(echo "$again" | awk '{ print $5, $6 }')
moved=$(awk -v gx="$1" -v gz="$2" -v rx="$3" -v rz="$4" -v sx="$5" -v sz="$6" 'BEGIN {
  ux = gx - rx; uz = gz - rz; l = sqrt(ux * ux + uz * uz); ux /= l; uz /= l
  dx = sx - gx; dz = sz - gz
  printf "%.2f %.2f\n", dx * ux + dz * uz, dx * uz - dz * ux }')
set -- $moved
echo "The kick carried $victim $1 away from Rivud ($2 across)"
awk -v away="$1" 'BEGIN { exit !(away > 1.0) }' || fail "$victim was not carried away by the push: $moved"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
