#!/usr/bin/env bash
# Saving in a fight, as a player tries it: the whole party on the demo level
# sent at its grubs; once a grub strikes back the console's save, F3 and the
# game menu's Save each say "Cannot save in combat." and no file is written.
# When the fight is over (the grubs fallen) the same save is written.
# (Nobody dies while the refusals are tried, so the fight cannot end under
# them.)
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
. "${BASH_SOURCE%/*}/first_ten_lib.bash"
log="$tmp/fight.console"

start_game fight
console "full_party 1"
wait_console "[Ff]ull_party is TRUE"
enter_forest_with_layout

# ---- the fight: a save is refused ----------------------------------------------------------
# Nobody falls while the refusals are tried: the fight cannot end under them.
console "death 0"
wait_console "[Dd]ebug_death is FALSE"
console "party_attack"
wait_console "^Party of 4 attacks Grub#[0-9]* at "
# A save from the console: true when it was written, false when refused.
refused() { [ "$(console_count "^Cannot save in combat\.")" -gt "$1" ]; }
try_save() {
  local tried
  tried=$(console_count "^Cannot save in combat\.")
  console "savegame $1"
  wait_for 30 "an answer to 'savegame $1'" eval "refused $tried || [ -s '$root/savegame/$1.sav' ]"
  [ -s "$root/savegame/$1.sav" ]
}
# Until a grub turns on the party a save is still allowed: each one written
# is taken back.
fighting() {
  try_save probe || return 0
  rm -f "$root/savegame/probe.sav"
  return 1
}
poll_for 90 fighting || fail "no grub fought the party: $(grep ' hits ' "$log" | tail -5)"
shot_now fight

before=$(console_count "^Cannot save in combat\.")
console "savegame infight"
wait_for 30 "the console's refusal" refused "$before"
# F3: the warning over the HUD, and no save screen.
key_in F3
wait_for 30 "F3's warning" eval 'ask popup_state "^Popup .*: " | grep -q "^Popup Warning: Cannot save in combat\.$"'
shot f3-warning
popup_button OK
wait_for 30 "the warning to close" popup_closed
# The game menu's Save: the same words.
key_screen Escape "game menu"
click_xy 306 249  # "Save", below where "New" ends
wait_for 30 "the menu's warning" eval 'ask popup_state "^Popup .*: " | grep -q ": Cannot save in combat\.$"'
shot menu-warning
popup_button OK
wait_for 30 "the menu's warning to close" popup_closed
key_in Escape
ls "$root/savegame" 2>/dev/null | grep -qi "infight\|orrimund0" && fail "a save was written in the fight: $(ls "$root/savegame")"

# ---- the fight over: the save is written -----------------------------------------------------
# Blows tell again, and the party fights on until no grub is left to turn on it.
console "death 1"
wait_console "[Dd]ebug_death is TRUE"
over() {
  try_save after && return 0
  console "party_attack"
  return 1
}
poll_for 240 over || fail "the save was still refused: $(grep -c '^Cannot save in combat' "$log") refusals; $(tail -5 "$log")"
grep -q 'Saved "after.sav".' "$log" || wait_console 'Saved "after.sav".'
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
