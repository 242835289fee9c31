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
# joins the party and shows beside the hero on the HUD, stands drawn beside
# him, and ordered at a grub strikes it with its own blows.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game spells
log="$tmp/spells.console"
# Marks where the log stands: recent prints what came after. The game
# appends to it all the while, so it is marked, never emptied (a line the
# game wrote between a copy and the emptying would be lost).
fresh_log() { from=$(($(grep -c '' "$log") + 1)); }
recent() { tail -n +"${from:-1}" "$log"; }
# Asks for the effects in play until one matches; false after six seconds.
wait_effect() {
  for _ in $(seq 1 60); do
    console "effects"
    sleep 0.1
    recent | grep -q "^Effect $1 " && return 0
  done
  return 1
}
# The hero knows every school from the start (the fire school comes later
# in a campaign).
forest_with_every_school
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
arm_bolt() {
  xdotool mousemove --window "$wid" "$bolt_x" "$bolt_y" sleep 0.3 click 1
  sync_game
}
# The releases of spell $1 so far.
releases() { console_count " releases $1 on "; }
released() { [ "$(releases "$1")" -gt "$2" ]; }
# The hero's order to cast at a creature (type 4) in his queue. The effects
# in play are asked for at each look too: a spell's glow on whom it struck
# lasts less than a second.
in_queue() {
  fresh_log
  console "effects"
  ask ai_state "^AI of " >/dev/null
  sync_game 1
  recent | grep -q "^  \[[0-9]*\] type 4 "
}
ordered() {
  in_queue && return 0
  released "$@"
}
# Out of the queue: released, or given up (its grub fell to his sword first).
settled() {
  in_queue || return 0
  released "$@"
}
# cast_by_click SPELL ARM AIM [ON]: with SPELL armed, clicks where AIM has
# put the mouse (what it aimed at is in $tmp/aim) until the hero releases
# it (on ON, when given), as a player clicks again: a creature that stepped
# away between the look and the click leaves the click on the ground, the
# cursor still armed; an order he gave up, or a release on another, needs
# the spell armed again (ARM).
cast_by_click() {
  local spell=$1 arm=$2 aim=$3 want=${4:-} n click on
  for click in 1 2 3; do
    poll_for 30 "$aim" || fail "the mouse never came over $(cat "$tmp/aim"): $(last '^Pick code ')"
    n=$(releases "$spell")
    xdotool click 1
    if ! game_poll 10 ordered "$spell" "$n"; then
      echo "note: the click on $(cat "$tmp/aim") ordered no $spell; again"
      continue
    fi
    game_poll 30 settled "$spell" "$n" ||
      fail "the hero held the $spell order 30 s of the game's clock unreleased: $(recent | grep -A3 '^AI of ' | tail -4)"
    if released "$spell" "$n"; then
      on=$(sed -n "s/.* releases $spell on //p" "$log" | tail -1)
      [ -z "$want" ] || [ "$on" = "$want" ] && return 0
      echo "note: the $spell aimed at $(cat "$tmp/aim") went to $on; armed and aimed again"
    else
      echo "note: the hero gave up the $spell order at $(cat "$tmp/aim"); armed and aimed again"
    fi
    "$arm"
  done
  fail "three clicks with $spell at $(cat "$tmp/aim") released none${want:+ on $want}: $(recent | tail -12)"
}
arm_bolt
import -window "$wid" "$tmp/armed.png"
# The grubs fight the hero and move: the mouse is put on the nearest where
# it stands now, and the click comes once the game says a creature is under
# it (an object, and pick code 3 or 5; what the mouse is over is looked for
# every third turn). Armed, the game's code is 5 over the bare ground too.
aimed() {
  fresh_log
  ask hit_points "^Hit points of " >/dev/null
  set -- $(nearest_grub <(recent))
  [ $# -gt 0 ] || fail "no grub near the hero: $(recent)"
  set -- $2 $(screen_of "${@: -3:1}" "$(awk -v y="${@: -2:1}" 'BEGIN { print y + 0.5 }')" "${@: -1}")
  echo "$1 at $2 $3" >"$tmp/aim"
  mouse_to "$2" "$3"
  ask pick_state "^Pick code " | grep -q "^Pick code [35] mesh [0-9-]* object [1-9]"
}
cast_by_click "Fire Bolt" arm_bolt aimed
# The grub the bolt went for.
grub=$(sed -n 's/.* releases Fire Bolt on //p' "$log" | head -1)
# In flight, or seen in flight at a look while the run waited for the release.
wait_effect "fire-hit.vfx kind 4" || console_has "^Effect fire-hit.vfx kind 4 " || fail "no fire bolt flew: $(recent | tail -20)"
import -window "$wid" "$tmp/firebolt.png"
recent | grep "^Effect fire-hit.vfx kind 4 " | tail -1 >"$tmp/flight"
# The bolt seen may still be on its way: its hit points fall when it lands.
before=$(grep "^HP $grub " "$tmp/before" | awk '{print $3}')
[ -n "$before" ] || fail "no hit points of $grub before"
bolt_landed() {
  fresh_log
  ask hit_points "^Hit points of " >/dev/null
  after=$(recent | grep "^HP $grub " | awk '{print $3}')
  # A grub gone from the list has fallen to the bolt.
  [ -z "$after" ] || awk -v a="$after" -v b="$before" 'BEGIN { exit !(a < b) }'
}
# The bolt's flight and the hero's release are the game's time: their
# deadlines count its clock.
game_poll 15 bolt_landed || fail "$grub still has $after of $before hit points"

# ---- the heal: the hot key 1, then a click on the hero -----------------------------------
# The grubs fighting him may stand in front of him in the picture: the
# click comes once someone is under the mouse where he stands now, and a
# heal that went to a grub is armed and aimed again.
arm_heal() {
  xdotool key --window "$wid" 1
  sync_game
}
heal_aimed() {
  set -- $(ask party_positions "^Member 0: ")
  set -- $(screen_of "$5" "$(awk -v y="$6" 'BEGIN { print y + 1.0 }')" "$7")
  echo "$hero_name at $1 $2" >"$tmp/aim"
  mouse_to "$1" "$2"
  ask pick_state "^Pick code " | grep -q "^Pick code 5 mesh [0-9-]* object [1-9]"
}
arm_heal
cast_by_click Heal arm_heal heal_aimed "$hero_name"
console_has "^Effect heal-hit.vfx kind 2 " || wait_effect "heal-hit.vfx kind 2" || fail "no heal on the hero: $(recent | tail -20)"
import -window "$wid" "$tmp/heal.png"

# ---- the curse: a ring on the ground round the hero ---------------------------------------
fresh_log
console "cast 23"
wait_console " casts Curse at "
wait_effect "curse-ring.vfx kind 11" || fail "no ring: $(recent | tail -20)"
import -window "$wid" "$tmp/ring.png"

# ---- a golem summoned joins the party: a second portrait on the HUD ---------------------
fresh_log
console "summon golem"
sync_game
console "party_positions"
wait_console "^Level rand-forest01, 2 members"
recent | grep -q "^Member 1: Golem" || fail "the golem is not a member: $(recent | grep '^Member')"
# It has its figure: drawn beside the hero, it fights with its own blows.
! grep -q "Unable to load character mesh" "$log" || fail "a figure is missing: $(grep 'Unable to load' "$log" | head -3)"
import -window "$wid" "$tmp/summon.png"
creatures
golem=$(line "Hero Golem#[0-9]*" | awk '{ print $2 }')
[ -n "$golem" ] || fail "no golem in the listing: $(grep '^Hero ' "$log" | tail -3)"
read -r gx gz <<<"$(line "Hero $golem" | awk '{ print $4, $6 }')"
# The live grub nearest the golem, from a listing asked for now: a grub
# the hero felled before is gone from the world, though its last line is
# still in the log. One may also fall between the listing and the order;
# then the nearest of a new listing is taken.
for try in 1 2 3; do
  fresh_log
  creatures
  grub=$(recent | grep "^Creature Grub[^ ]* at " | awk -v x="$gx" -v z="$gz" '{ l[$2] = $0 }
    END { for (n in l) { split(l[n], f, " "); if (l[n] ~ / dead /) continue
          d = (f[4] - x) ^ 2 + (f[6] - z) ^ 2; if (best == "" || d < bd) { best = n; bd = d } } print best }')
  [ -n "$grub" ] || fail "no grub left standing: $(recent | grep '^Creature Grub' | tail -3)"
  fresh_log
  ask "ai_order \"$golem\" attack \"$grub\"" "^$golem takes the order\|No entity named" >/dev/null
  recent | grep -q "^$golem takes the order" && break
  echo "note: $grub fell before the golem's order: $(recent | tail -1)"
done
recent | grep -q "^$golem takes the order" || fail "the golem takes no order: $(tail -3 "$log")"
# Its grub may fall to the hero first; then it strikes the next.
wait_console "^$golem hits Grub[^ ]* for [1-9]"
import -window "$wid" "$tmp/golem_hits.png"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
