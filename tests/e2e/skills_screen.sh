#!/usr/bin/env bash
# The skills roll-out and lock picking as a player meets them at 640x480
# with the full party: S shows the controlled hero's skills; the right arrow
# steps to Rivud, whose stealth tab lists "pick lock", carried from there
# onto the first hot button. A bag locked harder than his skill says
# "Locked" when clicked, and pick lock from the roll-out fails; locked
# exactly 0.05 above his skill, key 1 and a click on Rivud's portrait pick
# it by the hot button, and the bag opens. C flips to the spells roll-out and Escape closes it. (The bag is
# dropped and locked through the developer console, as no locked chest
# stands in the demo yet.)
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"

# Takes picture $1 until its box $2 is brighter than $3 (up to some 6 s: a
# loaded machine draws late); false when it never is. $m keeps the last mean.
shows() {
  for _ in $(seq 1 20); do
    sleep 0.3
    shot "$1"
    m=$(mean_of "$tmp/$1.png" "$2")
    awk -v m="$m" -v t="$3" 'BEGIN { exit !(m > t) }' && return 0
  done
  return 1
}

start_game skills
console "full_party 1"
wait_console "[Ff]ull_party is TRUE"
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game

# ---- S: the roll-out; the right arrow steps through the party to Rivud ----------------------
key_screen s skills
shows skills "300x360+5+5" 0.06 || fail "no skills roll-out ($m)"
rollout_to Rivud
# The stealth tab, then its first entry: pick lock.
click_xy 91 109
shot rivud
# Pick lock, pressed and carried down onto the first hot button. The game
# reads where the mouse is once a frame: the press is held until a frame
# has seen it on the entry, and a drag a slow frame missed is made again.
for _ in 1 2 3; do
  drag 110 156 200 260 530 416
  shot hot
  m=$(convert "$tmp/hot.png" -crop 28x28+516+402 -format '%[fx:mean]' info:)
  awk -v m="$m" 'BEGIN { exit !(m > 0.3) }' && break
done
awk -v m="$m" 'BEGIN { exit !(m > 0.3) }' || fail "hot button 1 did not take pick lock ($m)"
key_screen Escape hud

# ---- a bag locked beyond his skill ----------------------------------------------------------
console 'drop_bag "Health Tonic" 1'
wait_console "Dropped bag"
bag=$(grep -o "Dropped bag [0-9]*" "$tmp/$name.console" | tail -1 | awk '{print $3}')
console "lock_bag $bag 0.5"
wait_console "Container $bag lock 0.50"
set -- $(ask party_positions "(controlled)")
bx=$(awk -v x="$5" 'BEGIN { print x + 1.0 }'); by="$6"; bz="$7"
# The party's places after the switch to Rivud vary with timing, and a
# crate may stand between the camera and the bag: the camera is turned a
# little until the pick under the mouse names the bag.
# The followers walk to new places when the camera turns, and one may step
# in front of the bag between the look and the click: the click then takes
# that hero into control. The click waits a little for the party to stand
# still, and a click a hero took is undone (Rivud's portrait gives him
# back control) and made again.
party_still() {
  local last="" now
  for _ in $(seq 1 10); do
    ask party_positions "^Level rand-forest01, 4 members" >/dev/null
    now=$(grep '^Member' "$tmp/$name.console" | tail -4 | sed 's/ hp .*//')
    [ "$now" = "$last" ] && return 0
    last=$now
    sleep 0.3
  done
}
take_rivud() {
  local slot
  slot=$(ask party_positions "^Member [0-9]*: Rivud " | sed 's/^Member \([0-9]*\):.*/\1/')
  click_xy $((74 + 51 * slot)) 440
  sync_game
  [ "$(controlled)" = Rivud ] || fail "Rivud's portrait did not give him control back"
}
click_bag() {
  for _ in 1 2 3 4 5 6 7 8; do
    settle
    party_still
    set -- $(screen_of "$bx" "$by" "$bz")
    mouse_to "$1" "$2"
    if ask pick_state "^Pick code " | grep -q " object $bag "; then
      xdotool click --window "$wid" 1
      sync_game
      [ "$(controlled)" = Rivud ] && return 0
      echo "A hero stepped in front of the bag and took the click: $(controlled)"
      take_rivud
      continue
    fi
    xdotool keydown Left; sleep 0.4; xdotool keyup Left
  done
  xdotool click --window "$wid" 1
  sync_game
}
# Pick lock from the roll-out; when the bag's "Locked" click was missed,
# the lock cursor waits, and a click on the bag picks it.
# S opens the roll-out; its tab and entry are clicked once it shows (a
# loaded machine draws it late, and a click before it lands in the world).
open_rollout() {
  local m
  key_screen s skills
  for _ in $(seq 1 20); do
    sleep 0.3
    shot rollout
    m=$(mean_of "$tmp/rollout.png" "300x360+5+5")
    awk -v m="$m" 'BEGIN { exit !(m > 0.06) }' && return 0
  done
  fail "S showed no skills roll-out ($m)"
}
picked_since() {
  for _ in $(seq 1 ${2:-15}); do
    [ "$(grep -c "Pick skill" "$tmp/$name.console")" -gt "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
pick() {
  local before
  before=$(grep -c "Pick skill" "$tmp/$name.console")
  open_rollout
  xdotool mousemove --window "$wid" 91 109 sleep 0.3 click 1 sleep 0.3
  click_xy 110 156
  picked_since "$before" || click_bag
}
click_bag
shot locked
pick
wait_console "Pick skill 0.100000, container 0.500000"
grep -q "Pick success" "$tmp/$name.console" && fail "a lock 0.4 beyond the skill yielded"
shot failed

# ---- locked exactly 0.05 above: it yields and the bag opens ---------------------------------
console "lock_bag $bag 0.15"
wait_console "Container $bag lock 0.15"
# Key 1 waits for the member who picks; Rivud's portrait names him.
pick_hot() {
  local before slot
  before=$(grep -c "Pick skill" "$tmp/$name.console")
  slot=$(ask party_positions "^Member [0-9]*: Rivud " | sed 's/^Member \([0-9]*\):.*/\1/')
  xdotool key --window "$wid" 1
  sync_game
  click_xy $((74 + 51 * slot)) 440
  sync_game
  [ "$(grep -c "Pick skill" "$tmp/$name.console")" -gt "$before" ] || click_bag
}
click_bag
pick_hot
wait_console "Pick success!"
shows opened "100x20+260+138" 0.1 || fail "the picked bag did not open ($m)"
key_screen Escape hud

# ---- the spells roll-out --------------------------------------------------------------------
key_screen c spells
shows spells "300x360+5+5" 0.06 || fail "no spells roll-out ($m)"
# Shown once more when it is whole: the first picture may catch it drawing.
shot spells
key_screen Escape hud
closed=""
for _ in $(seq 1 20); do
  sleep 0.3
  shot closed
  cmp -s "$tmp/closed.png" "$tmp/spells.png" || { closed=1; break; }
done
[ -n "$closed" ] || fail "Escape did not close the spells roll-out"
kill $pid; wait $pid 2>/dev/null; pid=""
exit 0
