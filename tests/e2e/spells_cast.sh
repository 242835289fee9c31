#!/usr/bin/env bash
# Spells cast in the running game as a player casts them: the heal and the
# fire bolt put on the hero's hot buttons (the console's hot_button, as a
# drag from the spells screen would), a click on the fire bolt's hot button
# arms the cursor and a click on the nearest grub casts it: the hero turns,
# plays its cast move and at the move's release point the bolt leaves its
# hand and flies to the grub (a screenshot of it in flight), whose hit points
# then fall; the hot key 1 arms the heal and a click on the hero casts it on
# himself. The curse (ordered from the console) spreads as a ring of light on
# the ground round the hero (a screenshot of the ring); a golem summoned
# joins the party and shows beside the hero on the HUD.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game spells
log="$tmp/spells.console"
# Starts the log afresh, keeping what it held in $tmp/all.console.
fresh_log() { cat "$log" >>"$tmp/all.console"; : >"$log"; }
# Asks for the effects in play until one matches; false after six seconds.
wait_effect() {
  for _ in $(seq 1 60); do
    console "effects"
    sleep 0.1
    grep -q "^Effect $1 " "$log" && return 0
  done
  return 1
}
# The tutorial's lessons would hold the game behind their popups.
console "Ignore_tutorial 1"
wait_console "[Ii]gnore_tutorial is TRUE"
# The hero knows every school from the start (the fire school comes later
# in a campaign).
console "max_skills 1"
wait_console "[Mm]ax_skills is TRUE"
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game
# The training road's four instructions, one after another: OK on each.
for _ in 1 2 3 4; do
  click_xy 320 296
  sleep 0.5
done
console "load_mlayout rand-forest01"
console "hit_points"
wait_console "^Hit points of "
xdotool key --window "$wid" space  # the layout load paused the game
sync_game
grep '^HP Grub' "$log" >"$tmp/before" || fail "no grubs: $(cat "$log")"

# ---- the spells on the hot buttons ------------------------------------------------------
# hot SLOT SPELL NAME: the button's rectangle; it must be usable now.
hot() {
  local line
  line=$(ask "hot_button $1 $2" "^Hot button $1 holds ")
  case "$line" in "Hot button $1 holds $3 at "*", usable now") ;; *) fail "hot button $1: $line" ;; esac
  echo "$line" | sed 's/.* at \([0-9]*\) \([0-9]*\) size \([0-9]*\) \([0-9]*\),.*/\1 \2 \3 \4/'
}
hot 1 0 Heal >/dev/null
set -- $(hot 2 25 "Fire Bolt")
bolt_x=$(( $1 + $3 / 2 )); bolt_y=$(( $2 + $4 / 2 ))
# The hero and the grub nearest him, where they stand now.
set -- $(ask party_positions "^Member 0: ")
hero_name=$3; hx=$5; hy=$6; hz=$7
nearest_grub() {
  awk -v x="$hx" -v z="$hz" '/^HP Grub/ {
      n = NF; d = ($(n-2) - x)^2 + ($n - z)^2
      if (best == "" || d < best) { best = d; line = $0 } }
    END { print line }' "$1"
}

# ---- the fire bolt: a click on its hot button, then on the grub --------------------------
xdotool mousemove --window "$wid" "$bolt_x" "$bolt_y" sleep 0.3 click 1
sync_game
import -window "$wid" "$tmp/armed.png"
# The grubs fight the hero and move: the mouse is put on the nearest where
# it stands now, and the click comes once the game says a creature is under
# it (an object, and pick code 3 or 5; what the mouse is over is looked for
# every third turn). Armed, the game's code is 5 over the bare ground too.
aimed() {
  fresh_log
  ask hit_points "^Hit points of " >/dev/null
  set -- $(nearest_grub "$log")
  [ $# -gt 0 ] || fail "no grub near the hero: $(cat "$log")"
  grub=$2
  set -- $(screen_of "${@: -3:1}" "$(awk -v y="${@: -2:1}" 'BEGIN { print y + 0.5 }')" "${@: -1}")
  echo "$grub at $1 $2" >"$tmp/grub_click"
  mouse_to "$1" "$2"
  ask pick_state "^Pick code " | grep -q "^Pick code [35] mesh [0-9-]* object [1-9]"
}
# Whether the game has said $1 since the run began.
said() { cat "$tmp/all.console" "$log" 2>/dev/null | grep -q -- "$1"; }
# The hero has taken the order once it stands in his queue (type 4, a
# spell at a creature) or the bolt has left already.
ordered() {
  said "releases Fire Bolt" && return 0
  fresh_log
  ask ai_state "^AI of " >/dev/null
  sync_game 1
  grep -q "^  \[[0-9]*\] type 4 " "$log"
}
# A grub that stepped away between the look and the click leaves the
# click on the ground: the cursor stays armed and nothing is cast, and a
# player clicks on it again.
for click in 1 2 3; do
  poll_for 30 aimed || fail "the mouse never came over a grub: $(cat "$tmp/grub_click"), $(last '^Pick code ')"
  xdotool click 1
  poll_for 10 ordered && break
  [ "$click" -lt 3 ] || fail "three clicks on a grub ordered no cast: $(cat "$tmp/grub_click"), $(tail -12 "$log")"
  echo "note: the click on $(cat "$tmp/grub_click") ordered no cast; again"
done
poll_for 30 said "releases Fire Bolt" || fail "the hero never released the fire bolt: $(tail -20 "$log")"
# The grub the bolt went for (a click again may have aimed at another).
grub=$(cat "$tmp/all.console" "$log" | sed -n 's/.* releases Fire Bolt on //p' | head -1)
wait_effect "fire-hit.vfx kind 4" || fail "no fire bolt flew: $(tail -20 "$log")"
import -window "$wid" "$tmp/firebolt.png"
grep "^Effect fire-hit.vfx kind 4 " "$log" | tail -1 >"$tmp/flight"
# The bolt seen may still be on its way: its hit points fall when it lands.
before=$(grep "^HP $grub " "$tmp/before" | awk '{print $3}')
[ -n "$before" ] || fail "no hit points of $grub before"
bolt_landed() {
  fresh_log
  ask hit_points "^Hit points of " >/dev/null
  after=$(grep "^HP $grub " "$log" | awk '{print $3}')
  # A grub gone from the list has fallen to the bolt.
  [ -z "$after" ] || awk -v a="$after" -v b="$before" 'BEGIN { exit !(a < b) }'
}
poll_for 15 bolt_landed || fail "$grub still has $after of $before hit points"

# ---- the heal: the hot key 1, then a click on the hero -----------------------------------
# The grubs fighting him may stand in front of him in the picture: the
# click comes once someone is under the mouse where he stands now, and a
# heal that went to a grub is armed and aimed again, as a player would.
heal_aimed() {
  set -- $(ask party_positions "^Member 0: ")
  set -- $(screen_of "$5" "$(awk -v y="$6" 'BEGIN { print y + 1.0 }')" "$7")
  echo "$hero_name at $1 $2" >"$tmp/hero_click"
  mouse_to "$1" "$2"
  ask pick_state "^Pick code " | grep -q "^Pick code 5 mesh [0-9-]* object [1-9]"
}
heals() { cat "$tmp/all.console" "$log" | grep -c " releases Heal on "; }
heal_ordered() {
  [ "$(heals)" -gt "$1" ] && return 0
  fresh_log
  ask ai_state "^AI of " >/dev/null
  sync_game 1
  grep -q "^  \[[0-9]*\] type 4 " "$log"
}
heal_released() { [ "$(heals)" -gt "$1" ]; }
xdotool key --window "$wid" 1
sync_game
on=""
for click in 1 2 3; do
  poll_for 30 heal_aimed || fail "the mouse never came over $hero_name: $(cat "$tmp/hero_click"), $(last '^Pick code ')"
  n=$(heals)
  xdotool click 1
  if poll_for 10 heal_ordered "$n"; then
    poll_for 30 heal_released "$n" || fail "the hero never released the heal: $(tail -20 "$log")"
    on=$(cat "$tmp/all.console" "$log" | sed -n 's/.* releases Heal on //p' | tail -1)
    [ "$on" = "$hero_name" ] && break
    echo "note: the heal aimed at $(cat "$tmp/hero_click") went to $on; armed and aimed again"
    xdotool key --window "$wid" 1
    sync_game
  else
    echo "note: the click on $(cat "$tmp/hero_click") ordered no heal; again"
  fi
done
[ "$on" = "$hero_name" ] || fail "three heals aimed at $hero_name went elsewhere (the last to '$on')"
wait_effect "heal-hit.vfx kind 2" || fail "no heal on the hero: $(tail -20 "$log")"
import -window "$wid" "$tmp/heal.png"

# ---- the curse: a ring on the ground round the hero ---------------------------------------
fresh_log
console "cast 23"
wait_console " casts Curse at "
wait_effect "curse-ring.vfx kind 11" || fail "no ring: $(tail -20 "$log")"
import -window "$wid" "$tmp/ring.png"

# ---- a golem summoned joins the party: a second portrait on the HUD ---------------------
fresh_log
console "summon golem"
sync_game
console "party_positions"
wait_console "^Level rand-forest01, 2 members"
grep -q "^Member 1: Golem" "$log" || fail "the golem is not a member: $(grep '^Member' "$log")"
import -window "$wid" "$tmp/summon.png"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
