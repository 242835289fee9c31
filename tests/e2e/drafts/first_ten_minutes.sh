#!/usr/bin/env bash
# The demo's first minutes as a new player plays them, by mouse and keys
# only (the console pipe only reads where things stand and what the game
# holds): the title's Start, the tutorial's four pages, Hodo the pedlar's
# talk (his lesson's experience) and his shop (a dagger bought), the chest
# behind the start opened and emptied, the walk east to the clearing, a
# grub fought to its death (the hero's experience rises to the next level)
# and its bag emptied, the chest's ring worn; the way west to the world map
# (Yes), the walk south to Vozido (Yes), where the story brings Rivud in,
# Rivadara asked along until she joins (her portrait beside the others);
# the game saved (F3), Quit to the title, Continue and Load: the party, its
# gold, the ring and its place as they were. Every step keeps its picture in
# the test's folder.
# Not yet a test: it has passed up to the grub's bag and the ring worn
# (with two cores under load), and the join, save, Quit, Continue and Load
# have not been run through. It lives out of tests/e2e, whose every script
# is registered, until it passes; moved there, it finds lib.sh beside it.
. "${BASH_SOURCE%/*}/../lib.sh"

root="$tmp/demo"
write_demo "$root"

# The game as ./play.sh starts it, tutorial and all (start_game skips it).
start_plain() {
  name=$1
  fifo="$tmp/console.fifo"
  rm -f "$fifo"; mkfifo "$fifo"
  : >"$tmp/$name.console"
  ORRIMUND_ROOT="$root" ORRIMUND_CONSOLE_FIFO="$fifo" ORRIMUND_CONSOLE_LOG="$tmp/$name.console" \
    "$bin/orrimund" -opengl >"$tmp/$name.out" 2>&1 &
  pid=$!
  wid=""
  wait_for 120 "the window, start-up finished" game_started
}
member() { ask party_positions "^Member $1: "; }
members() { ask party_positions "^Level " | sed 's/.*, \([0-9]*\) members/\1/'; }
xp_of() { ask creatures "creatures$" >/dev/null; grep "^Hero $1 at " "$tmp/$name.console" | tail -1 | sed 's/.* xp \([0-9]*\) .*/\1/'; }
items() { ask party_items "^Inventory [0-9]* items" | sed 's/.*items, //; s/ gold//'; }
holds() {
  ask party_items "^Inventory [0-9]* items" >/dev/null
  awk '/^Inventory [0-9]* items/{m=p; p=NR} {l[NR]=$0} END {for (i = m + 1; i < p; i++) print l[i]}' \
    "$tmp/$name.console" | grep -c "^Item $1 x"
}
popup_button() {
  local at
  at=$(ask popup_state "^Popup button $1 at ")
  set -- ${at##* at }
  click_xy "$1" "$2"
}
popup_open() { ask popup_state "^Popup" | grep -qv "^Popup closed"; }
# The leader walks to ground point ($1, $2) by clicks on the ground, each
# at most a few steps ahead where the camera shows it, once the camera has
# come to rest (a click while it swings lands elsewhere); true once he stands
# within $3 of it, or (with a fourth argument) once that command holds.
walk_to_point() {
  local x=$1 z=$2 r=$3 until=${4:-} hx hz px pz
  for _ in $(seq 1 40); do
    [ -n "$until" ] && $until && return 0
    set -- $(leader_at); hx=$1; hz=$2
    awk -v a="$hx" -v b="$hz" -v x="$x" -v z="$z" -v r="$r" 'BEGIN { exit !((a - x) ^ 2 + (b - z) ^ 2 < r * r) }' &&
      return 0
    set -- $(awk -v a="$hx" -v b="$hz" -v x="$x" -v z="$z" 'BEGIN {
      d = sqrt((x - a) ^ 2 + (z - b) ^ 2); s = d > 6 ? 6 / d : 1
      print a + (x - a) * s, b + (z - b) * s }')
    px=$1; pz=$2
    settle
    set -- $(screen_of "$px" 0 "$pz" behind)
    if [ "$1" = behind ] || [ "$1" -lt 20 ] || [ "$1" -gt 620 ] || [ "$2" -lt 60 ] || [ "$2" -gt 400 ]; then
      # Out of view: the camera turned until the point shows.
      xdotool keydown Left; sleep 0.3; xdotool keyup Left
      continue
    fi
    click_xy "$1" "$2"
    if [ -n "$until" ]; then
      poll_for 8 $until && return 0
    else
      leader_reaches "$px" "$pz" 1.0 16 || true
    fi
  done
  return 1
}
# Clicks what lies at world point ($1, $2, $3), looking round the point for
# the spot where the game's pick says its cursor is $4 ("cursor target",
# "cursor attack", "cursor talk"); false when it never does.
click_thing() {
  local cx cy
  settle
  set -- $(screen_of "$1" "$2" "$3")
  cx=$1; cy=$2
  for d in "0 0" "0 -8" "0 8" "-8 0" "8 0" "0 -16" "-8 -8" "8 -8" "0 16" "-16 0" "16 0" "0 -24"; do
    set -- $d
    xdotool mousemove --window "$wid" $((cx + $1)) $((cy + $2))
    sleep 0.3
    if ask pick_state "^Pick code " | grep -q "$what"; then
      xdotool click --window "$wid" 1
      sync_game
      return 0
    fi
  done
  return 1
}

# ---- the title, Start, the tutorial's pages ---------------------------------------------
start_plain play
shot title
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game
pages=0
for _ in 1 2 3 4 5 6; do
  poll_for 10 popup_open || break
  shot_now "tutorial-$pages"  # the world moves on behind the page
  ask popup_state "^Popup Instructions" >/dev/null || fail "a popup that is no lesson: $(tail -3 "$tmp/$name.console")"
  popup_button OK
  pages=$((pages + 1))
done
[ $pages = 4 ] || fail "the tutorial showed $pages pages, not 4"
shot start
[ "$(members)" = 1 ] || fail "a new game's party is not one hero"
xp0=$(xp_of Ruvizo)
gold0=$(items)

# ---- Hodo: his lesson, then his shop ------------------------------------------------------
walk_to_point 0 5.5 1.0 || fail "the leader did not walk up to Hodo: at $(leader_at)"
talk_to Hodo 1
shot_now hodo  # the talk's camera is still moving in
read_on
click_line "Choice The grubs"
read_on
xp1=$(xp_of Ruvizo)
[ "$xp1" -gt "$xp0" ] || fail "Hodo's tale of the grubs gave no experience ($xp0, then $xp1)"
click_line "Choice Trade"
shot shop
# The dagger, third in his list, and Buy.
click_xy 60 147
click_xy 455 364
sync_game
shot bought
[ "$(holds Dagger)" = 1 ] || fail "the dagger was not bought"
gold1=$(items)
[ "$gold1" = $((gold0 - 15)) ] || fail "the dagger cost $((gold0 - gold1)), not 15"
key_in Escape
shot shop-closed

# ---- the chest behind the start -------------------------------------------------------------
walk_to_point 2.2 -1.4 1.0 || fail "the leader did not walk up to the chest: at $(leader_at)"
what="cursor target"
click_thing 3 0.8 -2.5 || fail "no chest under the mouse"
shot chest
press_xy 438 313
sync_game
shot chest-taken
[ "$(holds "Ring of Forest")" = 1 ] || fail "the chest's ring is not in the inventory"

# ---- east to the clearing, a grub fought to its death ---------------------------------------
grub="Grub#east1"
walk_to_point 24 -8 2.0 || fail "the leader did not reach the clearing: at $(leader_at)"
grub_at() { ask creatures "creatures$" >/dev/null; grep "^Creature $grub at " "$tmp/$name.console" | tail -1; }
what="cursor attack"
set -- $(grub_at)
click_thing "$4" 0.6 "$6" || true
dead() { grub_at | grep -q " dead "; }
wait_for 240 "the grub to die" dead
shot grub-dead
xp2=$(xp_of Ruvizo)
[ "$xp2" -gt "$xp1" ] || fail "the grub's death gave no experience ($xp1, then $xp2)"
set -- $(grub_at)
gx=$4; gz=$6
bag_line=$(ask bags "bags$" >/dev/null; grep "^Bag at " "$tmp/$name.console" | tail -1)
set -- $bag_line
what="cursor target"
click_thing "$3" "$4" "$5" || fail "no bag under the mouse near the grub ($bag_line)"
shot bag
press_xy 438 313
sync_game
shot bag-taken

ask bags "bags$" >/dev/null
[ "$(holds "Health Tonic")" -ge 1 ] || fail "the grub's tonic is not in the inventory"

# ---- the chest's ring worn --------------------------------------------------------------
# The inventory (I): the ring dragged from its row in the bag (14-pixel rows
# from y 85, names from x 344) onto the first ring window.
listing() {
  ask party_items "^Inventory [0-9]* items" >/dev/null
  awk '/^Inventory [0-9]* items/{m=p; p=NR} {l[NR]=$0} END {for (i = m + 1; i < p; i++) print l[i]}' \
    "$tmp/$name.console" | grep "^Item "
}
row_of() { listing | grep -n "^Item $1 x" | head -1 | cut -d: -f1 | awk '{print $1 - 1}'; }
worn() { ask member_state "^State 0: " | grep -q "$1"; }
key_screen i inventory
shot inventory
for _ in 1 2 3; do
  row=$(row_of "Ring of Forest")
  [ -n "$row" ] || break
  drag 380 $((85 + 14 * row + 7)) 60 300 41 387
  worn ":Ring of Forest" && break
done
shot ring-worn
worn ":Ring of Forest" || fail "the ring is not worn: $(grep '^State 0' "$tmp/$name.console" | tail -1)"
key_screen i hud

# ---- west to the world map ----------------------------------------------------------------
# Whether the question of a level's way out stands open: popup_state ends
# with "Popup closed" or with the open popup's last button.
exit_popup() {
  local before
  before=$(console_count "^Popup New Area")
  ask popup_state "^Popup closed\|^Popup button No " >/dev/null
  [ "$(console_count "^Popup New Area")" -gt "${before:-0}" ]
}
walk_to_point -22 8 0.5 exit_popup || fail "no question to leave the level by the way west: at $(leader_at)"
shot exit-question
ask popup_state "^Popup New Area" | grep -q ": Exit to " || fail "the way west asks $(grep '^Popup New' "$tmp/$name.console" | tail -1)"
popup_button Yes
wait_console "ENDING LOAD OF worldmap1"
sync_game
shot worldmap

# ---- south to Vozido ------------------------------------------------------------------------
walk_to_point -10 -18 0.5 exit_popup || fail "no question to enter Vozido at its marker: at $(leader_at)"
shot enter-question
ask popup_state "^Popup New Area" | grep -q ": \(Enter\|Exit to\) Vozido?" || fail "the marker asks $(grep '^Popup New' "$tmp/$name.console" | tail -1)"
popup_button Yes
wait_console "ENDING LOAD OF Vozido"
sync_game
shot vozido
members0=$(members)

# ---- Rivadara asked along --------------------------------------------------------------------
walk_to_point 2 3 1.0 || fail "the leader did not walk up to Rivadara: at $(leader_at)"
talk_to 'Rivadara#npc' 1
read_on
click_line "Choice Come with us"
wait_console "Rivadara has joined the party!"
shot joined
[ "$(members)" = $((members0 + 1)) ] || fail "Rivadara did not join: $(members) members, $members0 before"
# Her portrait beside the others on the bar.
m=$(mean_of "$tmp/joined.png" "30x20+$((59 + 51 * members0))+425")
awk -v m="$m" 'BEGIN { exit !(m > 0.15) }' || fail "no portrait for Rivadara ($m)"
text_box_closed() { ! text_box_open; }
poll_for 10 text_box_closed || key_in Escape
wait_for 30 "the talk to end" text_box_closed

# ---- F3: saved where the party stands -------------------------------------------------------
gold_saved=$(items)
where_saved=$(leader_at)
save_file="$root/savegame/orrimund0.sav"
key_screen F3 "save and load"
shot save-screen
xdotool mousemove --window "$wid" 100 110 sleep 0.3 click 1 sleep 0.4
click_xy 434 243
wait_file "$save_file" 120
shot saved

# ---- Escape, Quit, Yes: the title; Continue and Load ----------------------------------------
key_screen Escape "game menu"
shot menu
click_xy 290 294
wait_for 30 "the question to quit" popup_open
shot quit-question
to_screen "main menu" popup_button Yes
shot title-again
to_screen "save and load" click_xy 450 278
shot continue
xdotool mousemove --window "$wid" 100 110 sleep 0.3 click 1 sleep 0.4 mousemove --window "$wid" 434 243 sleep 0.3 click 1
wait_console "ENDING LOAD OF Vozido" 2
sync_game
shot loaded
world_lit "$tmp/loaded.png" || fail "Vozido is drawn black after the load"
[ "$(members)" = $((members0 + 1)) ] || fail "the loaded party has $(members) members"
[ "$(items)" = "$gold_saved" ] || fail "the loaded purse is $(items), saved with $gold_saved"
set -- $where_saved
leader_reaches "$1" "$2" 1.0 4 || fail "the leader stands at $(leader_at), saved at $where_saved"
worn ":Ring of Forest" || fail "the ring is not worn after the load"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
