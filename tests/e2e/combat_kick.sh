#!/usr/bin/env bash
# A kick in the running game, as a player meets it at 640x480 with Rivud
# alone, knowing every skill, in the new game's forest (its lone hero made
# Rivud by the console's character): the roll-out's combat tab chosen, he
# goes for a grub of the clearing. In the thick of his exchange with it, S and "kick" (the combat
# tab's fifth entry: speed, parry, counter attack, dodge, kick) ready a
# kick; his next blow is a kick (the hit log names it), and the grub it
# lands on is carried back, away from him, by its "pushed" move: the
# console log says where it stood when the kick landed and where it stood
# again when the push was over.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
log="$tmp/kick.console"

start_game kick
new_game_alone Rivud
# The roll-out's combat tab chosen: the roll-out opens on it again at S.
key_in s
click_xy 45 109
key_in Escape
hero_line() { ask creatures "creatures$" >/dev/null; grep "^Hero $1 " "$log" | tail -1; }
grub_line() { ask creatures "creatures$" >/dev/null; grep "^Creature $1 " "$log" | tail -1; }
in_exchange() { hero_line "$hero" | grep -q " ai 3/15 "; }
kicked() { tail -n +"$from" "$log" | grep -q "^$hero hits $grub for [0-9]*, -*[0-9]* left with kick"; }

pushed=""
for grub in 'Grub#east1' 'Grub#east2'; do
  grub_line "$grub" | grep -q " dead " && continue
  console "ai_order \"$hero\" attack \"$grub\""
  wait_console "^$hero takes the order in slot"
  # The clearing lies some thirty units away: he walks there and the grub
  # turns on him.
  for _ in 1 2 3 4; do
    poll_for 90 in_exchange || break
    readies=$(console_count "^$hero readies kick")
    from=$(($(wc -l <"$log") + 1))
    key_in s
    shot_now combat_tab
    click_xy 110 213
    if [ "$(console_count "^$hero readies kick")" -le "$readies" ]; then
      # The exchange ended between the look and the click: the roll-out
      # stays; close it and look again.
      key_in Escape
      continue
    fi
    # The readied kick is spent on Rivud's next blow in the exchange.
    poll_for 60 kicked || continue
    wait_console "^$grub is pushed from .* by $hero at " 1 300 && pushed=$grub
    break
  done
  [ -n "$pushed" ] && break
done
[ -n "$pushed" ] || fail "no kick of Rivud's pushed a grub: $(grep -E " hits .*kick|readies|pushed|^Hero $hero" "$log" | tail -6)"
victim=$pushed
grep "^$hero hits $victim .* with kick" "$log" | tail -1
wait_console "^$victim stands again at "
pushed=$(grep "^$victim is pushed from .* by $hero at " "$log" | tail -1)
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
