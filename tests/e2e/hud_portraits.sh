#!/usr/bin/env bash
# The party's portraits on the HUD at 640x480, as a player uses them in a
# new game with the whole party: F6 gives control to the hero of the second
# portrait; a right click on the third portrait gives control to its hero
# and opens his status screen. A left click on a portrait with nothing aimed
# leaves control where it is; with the heal armed by its hot key, a left
# click on the second portrait heals that hero (the heal lands where he
# stands, not on the hero casting it). Heal is then refused until its
# recovery is over (ten seconds of the game's clock), and cast again after.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
# Heal's recovery is ten seconds of the game's clock, and the looks at it
# within them take a number of the game's frames: each frame counts 50 ms
# (ORRIMUND_FRAME_STEP_MS), the wall's pace at the frame cap, so that a
# loaded machine's slow frames stretch those ten seconds on the wall's clock
# as they stretch the looks, where a slow frame would otherwise count up to
# a quarter second of the recovery.
export ORRIMUND_FRAME_STEP_MS=50
start_game portraits
log="$tmp/portraits.console"
new_game_full_skills
# Waits for hero $1 to be in control; fails with $2 when he never is.
in_control() { poll_for 30 controlled_is "$1" || fail "$2 gave control to $(controlled)"; }
in_control Ruvizo "the new game"
# Portrait s (0 the first) at 640x480: frames 51 pixels apart from (50, 416).
portrait_x() { echo $((50 + 51 * $1 + 25)); }
portrait_y=440

# ---- F6, then a right click on the third portrait ----------------------------------------
xdotool key --window "$wid" F6
in_control Rivud F6
xdotool mousemove --window "$wid" "$(portrait_x 2)" $portrait_y sleep 0.3 click 3
sync_game
in_control Rivadara "a right click on the third portrait"
shot status
m=$(mean_of "$tmp/status.png" "70x24+135+20")
awk -v m="$m" 'BEGIN { exit !(m > 0.1) }' || fail "the right click opened no status screen ($m)"
key_screen Escape hud
xdotool key --window "$wid" F5
in_control Ruvizo F5

# ---- a left click with nothing aimed ------------------------------------------------------
xdotool mousemove --window "$wid" "$(portrait_x 1)" $portrait_y sleep 0.3 click 1
sync_game
in_control Ruvizo "a left click on a portrait with nothing aimed"

# ---- the heal aimed at a portrait ---------------------------------------------------------
# The developers' switch that teaches every skill also lifts every
# cooldown: the heal is cast as a player casts it, with the switch off.
console "max_skills 0"
wait_console "[Mm]ax_skills is FALSE"
line=$(ask "hot_button 1 0" "^Hot button 1 holds ")
case "$line" in "Hot button 1 holds Heal at "*", usable now") ;; *) fail "hot button 1: $line" ;; esac
xdotool mousemove --window "$wid" 320 200
xdotool key --window "$wid" 1
sync_game
# The game's clock as the heal is ordered: its recovery runs from its cast.
clock() { ask game_time "^Game clock: " | awk '{ print $3 }'; }
cast_at=$(clock)
: >"$log"
xdotool mousemove --window "$wid" "$(portrait_x 1)" $portrait_y sleep 0.3 click 1
# The followers may still walk into their places: Rivud's place is asked
# with every look for the heal, and the heal must land by him as he stood
# just before or after it showed.
# A loaded machine may take many seconds over the cast: the looks go on for
# up to a minute of the clock, not for a count of them.
healed=""
until=$(($(now_ms) + 60000))
while ((${EPOCHREALTIME/./} / 1000 < until)); do
  console "party_positions"
  console "effects"
  sleep 0.1
  log_scan "$log" "^Effect heal-hit.vfx kind 2 "
  [ "$log_count" -gt 0 ] && healed=$log_match && break
done
[ -n "$healed" ] || fail "the heal aimed at the second portrait was not cast: $(tail -20 "$log")"
ask party_positions "^Member 1: " >/dev/null
set -- $healed
hx=${@: -3:1}; hz=${@: -1}
near() { awk -v x="$hx" -v z="$hz" -v px="$1" -v pz="$2" -v r="$3" 'BEGIN { exit !((x - px) ^ 2 + (z - pz) ^ 2 < r * r) }'; }
# Rivud's places around the heal's line in the log.
places=$(awk '/^Effect heal-hit.vfx kind 2 / { seen = 1 } /^Member 1: Rivud / { last = $5 " " $7; if (seen) { print last; exit } }
  /^Effect heal-hit.vfx kind 2 / { print last }' "$log")
on_rivud=""
while read -r px pz; do
  [ -n "$px" ] && near "$px" "$pz" 1.0 && on_rivud=1
done <<<"$places"
[ -n "$on_rivud" ] || fail "the heal landed at $hx $hz, not on Rivud (at $(echo $places))"
set -- $(grep "^Member 0: Ruvizo " "$log" | tail -1)
near "$5" "$7" 0.5 && fail "the heal landed on Ruvizo, who cast it"

# ---- Heal again: refused within its recovery, cast once it is over ---------------------------
heals() { ask effects "^[0-9]* effects" >/dev/null; log_scan "$log" "^Effect heal-hit.vfx kind 2 "; echo "$log_count"; }
# Whether Heal is armed ("target") or not ("walk"), read off the cursor over
# open ground: a hero or creature under the mouse shows the target cursor
# too, so a reading with one under it is taken again a little aside.
cursor_aimed() {
  local x y pick=""
  # The party mills about as it follows the leader: two rows of places, so
  # that one of them is clear of it.
  for y in 200 120; do
    for x in 320 260 380 200 440 140 500; do
      mouse_to "$x" "$y"
      pick=$(ask pick_state "^Pick code ")
      case "$pick" in *" on "*) continue ;; esac
      echo "${pick##* cursor }"
      return 0
    done
  done
  fail "a hero or creature stood under every place the cursor was read at: $pick"
}
# Looks at Heal just after a cast ordered at $cast_at on the game's clock:
# its hot button is greyed and its hot key arms no cursor. What the looks
# saw counts only when the clock, read after them, is still within the ten
# seconds of its recovery; status 1 when it was not (a loaded machine took
# that long over them), and the looks showed nothing.
refused_in_recovery() {
  local line aimed
  line=$(ask "hot_button 1 0" "^Hot button 1 holds ")
  key_in 1
  aimed=$(cursor_aimed)
  [ $(($(clock) - cast_at)) -lt 10000 ] || return 1
  case "$line" in *", not usable now") ;; *) fail "Heal just cast: $line" ;; esac
  [ "$aimed" = walk ] || fail "Heal was armed within its recovery: $(last '^Pick code ')"
}
# Heal from its hot key (unless it is armed already) at the second portrait,
# once it has recovered; its order's time on the game's clock in $cast_at.
heal_second() {
  wait_for 90 "Heal to be usable again" usable
  [ "$(cursor_aimed)" = target ] || key_in 1
  [ "$(cursor_aimed)" = target ] || fail "Heal was not armed after its recovery: $(last '^Pick code ')"
  cast_at=$(clock)
  : >"$log"
  xdotool mousemove --window "$wid" "$(portrait_x 1)" $portrait_y sleep 0.3 click 1
  wait_for 60 "the heal at the second portrait" eval '[ "$(heals)" -gt 0 ]'
}
usable() { ask "hot_button 1 0" "^Hot button 1 holds " | grep -q ", usable now$"; }
# Heal is looked at straight after the heal has landed, before the picture
# (which waits for the followers to stop); on a machine so loaded that the
# looks outlast the recovery, it is cast again and looked at again.
for try in 1 2 3; do
  refused_in_recovery && break
  [ $try -lt 3 ] || fail "the game's clock passed Heal's recovery before each of three looks at it ended"
  heal_second
done
shot healed
wait_for 90 "Heal to be usable again" usable
ready_at=$(clock)
[ $((ready_at - cast_at)) -ge 10000 ] || fail "Heal was usable again $((ready_at - cast_at)) ms after it was ordered"
heal_second
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
