#!/usr/bin/env bash
# Clicks on what lies and stands about the demo levels, as a player makes
# them at 640x480: the purse of gold by the start of demo_outdoor (a level
# item, lying in its bag) shows the target cursor, a click opens the bag and
# taking all puts its 25 gold in the party's purse; the
# watchman walking his rounds there is drawn, shows the target cursor with
# the talk action within reach, and a click starts his conversation. On the
# new game's level, the grubs of its monster layout are drawn, a grub under
# the mouse shows the target cursor with the attack action, and a click
# orders the hero to attack that grub (the AI's dump).
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"

gold() { ask pick_state "^Party gold " | awk '{ print $NF }'; }

start_game outdoor
open_demo_outdoor
sync_game
# The camera glides in behind the hero once the level is in: a point is
# projected from its view once it rests, or the view moves on under it.
settle

# ---- the purse: within reach of the start, its bag opened by a click -------------------
hero=$(ask party_positions "^Member 0: ")
set -- $hero; hy=$6
before=$(gold)
set -- $(screen_of -1.5 "$hy" 2); px=$1; py=$2
found=""
# The purse is small: look around its projected point for the target cursor.
for d in "0 0" "0 -4" "0 4" "-4 0" "4 0" "0 -8" "-4 -4" "4 -4"; do
  set -- $d
  mouse_to $((px + $1)) $((py + $2))
  if ask pick_state "^Pick code " | grep -q "^Pick code 7 .* cursor target"; then found="$((px + $1)) $((py + $2))"; break; fi
done
[ -n "$found" ] || fail "no purse under the mouse near ($px, $py): $(tail -3 "$tmp/$name.console")"
shot over-purse
xdotool click --window "$wid" 1
shot purse-open
m=$(mean_of "$tmp/purse-open.png" "100x20+260+138")
awk -v m="$m" 'BEGIN { exit !(m > 0.1) }' || fail "the click on the purse opened no container screen ($m)"
click_xy 438 313
sync_game
after=$(gold)
[ "$after" -eq $((before + 25)) ] || fail "the click on the purse did not add its 25 gold ($before -> $after)"

# ---- the watchman: drawn, the talk action under the mouse, a click talks ---------------
# The leader steps up to the middle of the watchman's rounds.
console "walk_to 1 5"
leader_reaches 1 5 0.8 30 || true
sync_game
# He walks his rounds too fast for a loaded test machine's mouse to follow:
# once he is in the open west of the leader the AI is paused (he stands
# still, and so does everyone), and the mouse goes to where he stands. The
# click's own pick may come a frame late, so a click that opened nothing is
# tried again.
for _ in $(seq 1 60); do
  set -- $(ask ai_dump "^Watchman at ")
  awk -v x="$3" 'BEGIN { exit !(x > -4 && x < -0.5) }' && break
  sleep 0.1
done
console "pause_ai"
wait_console "^Ai_paused is TRUE"
sync_game
settle
set -- $(ask ai_dump "^Watchman at ")
set -- $(screen_of "$3" "$(awk -v y="$4" 'BEGIN { print y + 0.9 }')" "${5%:}")
xdotool mousemove --window "$wid" "$1" "$2"
over="" talked=""
for _ in $(seq 1 6); do
  sync_game
  # A loaded machine may open the conversation after the wait below.
  grep -q "^Conversation with Watchman" "$tmp/$name.console" && { talked=1; break; }
  ask pick_state "^Pick code " | grep -q "^Pick code 2 .* cursor target" || continue
  [ -n "$over" ] || { shot over-watchman; over=1; }
  xdotool click --window "$wid" 1
  for _ in $(seq 1 30); do
    grep -q "^Conversation with Watchman" "$tmp/$name.console" && { talked=1; break; }
    sleep 0.1
  done
  [ -n "$talked" ] && break
done
[ -n "$over" ] || fail "no talk action over the watchman: $(grep -E '^(Pick code|Watchman at)' "$tmp/$name.console" | tail -4)"
[ -n "$talked" ] || fail "no click on the watchman started his conversation: $(tail -4 "$tmp/$name.console")"
shot talking
kill -TERM $pid; wait $pid; rc=$?; pid=""
[ $rc -eq 0 ] || fail "ended with $rc on SIGTERM"
# ---- the grubs of the new game's level: drawn, attacked by a click -------------------
start_game grubs
enter_forest_with_layout
# The AI is paused (the grubs stand still where they have come to), the
# camera is let come to rest after the level's start, and the mouse goes to
# the first grub; the pick under it names the attack action,
# and a click orders the hero in control to attack that grub: the attack at
# the order's priority heads his queue (the AI's dump). A click whose own
# pick came a frame late is tried again.
hero_ai() {
  ask ai_dump "^Ruvizo at " >/dev/null
  awk '/^Ruvizo at / { buf = $0 "\n"; on = 1; next } on && /^  \[/ { buf = buf $0 "\n"; next } { on = 0 }
       END { printf "%s", buf }' "$tmp/$name.console"
}
sync_game
console "pause_ai"
wait_console "^Ai_paused is TRUE"
# Swings begun before the pause still land: on a loaded machine the pack
# would fell the hero before the clicks are done. His health is made whole.
ask "ai_study Ruvizo" "^Study object is Ruvizo" >/dev/null
console "health 1.0"
sync_game
settle
set -- $(ask creatures "^Creature Grub#1 at ")
set -- $(screen_of "$4" "$(awk -v y="$5" 'BEGIN { print y + 0.4 }')" "$6")
xdotool mousemove --window "$wid" "$1" "$2"
over="" attacked=""
for _ in $(seq 1 6); do
  sync_game
  pick=$(ask pick_state "^Pick code ")
  echo "$pick" | grep -q "^Pick code 3 .* cursor target" || continue
  [ -n "$over" ] || { shot over-grub; over=1; }
  grub=$(echo "$pick" | awk '{ print $7 }')
  xdotool click --window "$wid" 1
  sync_game
  hero_ai | grep -q "pri 999999 target $grub\b" && { attacked=1; break; }
done
[ -n "$over" ] || fail "no attack action over the grub: $(grep -E '^(Pick code|Creature Grub#1)' "$tmp/$name.console" | tail -4)"
[ -n "$attacked" ] || fail "no click on a grub ordered an attack on it: $(hero_ai)"
kill -TERM $pid; wait $pid; rc=$?; pid=""
[ $rc -eq 0 ] || fail "ended with $rc on SIGTERM"
echo PASS
