#!/usr/bin/env bash
# Masad with the tutorial on, as a player meets it: after the intro the
# first lesson shows its four pages, one after another, and once read it
# never comes back; when the Kasdrian scout comes within reach the second
# lesson follows.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game run
console "Ignore_tutorial off"

# The open popup's text ("Popup closed" when none), and a click on its
# button $1.
popup_line() { ask popup_state "^Popup [^b]" | sed 's/^Popup //'; }
popup_press() {
  local line
  line=$(ask popup_state "^Popup button $1 at ")
  set -- ${line##* at }
  click_xy "$1" "$2"
}
# Waits up to $2 tenths of a second for a popup whose line starts with $1.
popup_wait() {
  local line
  for _ in $(seq 1 "${2:-200}"); do
    line=$(popup_line)
    case "$line" in "$1"*) echo "$line"; return 0 ;; esac
    sleep 0.1
  done
  fail "no popup '$1': the popup is '$(popup_line)'"
}
at_of() { ask ai_dump "^$1 at " | awk '{ for (i = 1; i < NF; i++) if ($i == "at") { print $(i + 1), $(i + 3); exit } }'; }

# ---- lesson 1: four pages, once ----------------------------------------------------------
pick_level masad
wait_console "ENDING LOAD OF masad"
pages=""
for page in 1 2 3 4; do
  line=$(popup_wait "Tutorial: ")
  [ "$page" = 1 ] && shot lesson1
  pages="$pages|$line"
  popup_press Next
done
echo "$pages" | tr '|' '\n' | grep -q "^Tutorial: Click on the ground to walk there" || fail "lesson 1 did not begin with its first page: $pages"
echo "$pages" | tr '|' '\n' | sed -n 5p | grep -q "^Tutorial: Press F1" || fail "lesson 1's fourth page was not the last: $pages"
# Read once: it stays closed (it used to open at page 1 again at once).
for _ in $(seq 1 15); do
  [ "$(popup_line)" = closed ] || fail "a tutorial page came back after lesson 1 was read: $(popup_line)"
  sleep 0.2
done
shot lesson1-read

# ---- lesson 2 when the leader comes near the scout ---------------------------------------
console "walk_to -17 -17"
line=$(popup_wait "Tutorial: A scout blocks the way" 400)
shot lesson2
# The lesson's trigger: the scout within 5 of the leader (the popup holds
# the game still where it fired).
set -- $(leader_at) $(at_of 'Kasdrian Scout#\$npc002')
awk -v x="$1" -v z="$2" -v sx="$3" -v sz="$4" 'BEGIN { exit !((x - sx) ^ 2 + (z - sz) ^ 2 <= 5.2 * 5.2) }' ||
  fail "lesson 2 came with the scout far from the leader: leader $1 $2, scout $3 $4"
for page in 2 3 4; do
  popup_press Next
  popup_wait "Tutorial: " >/dev/null
done
popup_press Next
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
