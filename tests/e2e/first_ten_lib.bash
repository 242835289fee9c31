# Sourced by the first ten minutes' runs and the story's after lib.sh: the
# game started as ./play.sh starts it, and what a player's hand does in it
# (walks by clicks on the ground, clicks on things, a popup's buttons, the
# world map's walks), with what the runs read back through the console
# (the party, its purse and what it wears).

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
# Where the hero in control stands ("x z"): the one clicks on the ground
# send, and not always the first member, for a click that lands on a
# companion hands control to her. lib.sh's leader is the first member.
# The listing is the one before the log's last "Level" line, read back from
# there by bash itself: the walks look for him several times a second.
leader_at() {
  local -a lines
  local i at="" first="" c="" level='^Level .*, [0-9]* members$' member='^Member [0-9]*: '
  ask party_positions "^Level .*, [0-9]* members$" >/dev/null
  mapfile -t lines <"$tmp/$name.console"
  for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
    [[ ${lines[i]} =~ $level ]] && break
  done
  for ((i--; i >= 0; i--)); do
    [[ ${lines[i]} =~ $level ]] && break
    [[ ${lines[i]} =~ $member ]] || continue
    words_in "${lines[i]}"
    first="${words[4]-} ${words[6]-}"
    [ -z "$c" ] && [[ ${lines[i]} =~ \ [\(]controlled[\)] ]] && c=$first
  done
  [ -n "$c" ] && at=$c || at=$first
  printf '%s\n' "$at"
}
# The party's size, the first hero's experience and the purse's gold.
members() { ask party_positions "^Level " | sed 's/.*, \([0-9]*\) members/\1/'; }
xp_of() { ask creatures "creatures$" >/dev/null; grep "^Hero $1 at " "$tmp/$name.console" | tail -1 | sed 's/.* xp \([0-9]*\) .*/\1/'; }
items() { ask party_items "^Inventory [0-9]* items" | sed 's/.*items, //; s/ gold//'; }
# How many rows of item $1 the bag holds.
holds() { listing | grep -c "^Item $1 x"; }
# Clicks the open popup's button named $1 where popup_state puts it.
popup_button() {
  local at
  at=$(ask popup_state "^Popup button $1 at ")
  set -- ${at##* at }
  click_xy "$1" "$2"
}
popup_open() {
  ask popup_state "^Popup" >/dev/null
  [[ $log_match != "Popup closed"* ]]
}
# The leader walks to ground point ($1, $2) by clicks on the ground, each
# at most $walk_reach (default 6) ahead where the camera shows it, once the
# camera has come to rest (a click while it swings lands elsewhere); true
# once he stands within $3 of it, or (with a fourth argument) once that
# command holds.
walk_to_point() {
  local x=$1 z=$2 r=$3 until=${4:-} hx hz px pz reach=${walk_reach:-6} was="" stuck=0
  for _ in $(seq 1 40); do
    [ -n "$until" ] && $until && return 0
    # A click that fell on a fallen foe's bag opened it, as it would for a
    # player, who closes it and walks on: every later click went to the bag.
    if [ "$(grep '^Showing screen: ' "$tmp/$name.console" | tail -1)" = "Showing screen: container" ]; then
      key_screen Escape hud
    fi
    set -- $(leader_at); hx=$1; hz=$2
    if awk -v a="$hx" -v b="$hz" -v x="$x" -v z="$z" -v r="$r" 'BEGIN { exit !((a - x) ^ 2 + (b - z) ^ 2 < r * r) }'; then
      [ -z "$until" ] && return 0
      # There: what the game does on arrival may take a moment.
      poll_for 8 $until
      return
    fi
    # A click that did not move him may have landed on the hero himself
    # (the camera close behind him, the point beyond his head) or on a
    # wall: as a player does, the next is aimed to one side, then the other.
    if [ -n "$was" ] && awk -v w="$was" -v a="$hx" -v b="$hz" 'BEGIN { split(w, p, " "); exit !((p[1] - a) ^ 2 + (p[2] - b) ^ 2 < 0.09) }'; then
      stuck=$((stuck + 1))
    else
      stuck=0
    fi
    was="$hx $hz"
    set -- $(awk -v a="$hx" -v b="$hz" -v x="$x" -v z="$z" -v reach="$reach" -v n="$stuck" 'BEGIN {
      d = sqrt((x - a) ^ 2 + (z - b) ^ 2); s = d > reach ? reach / d : 1
      t = n == 0 ? 0 : (n % 2 ? 1 : -1) * 0.5 * int((n + 1) / 2)
      dx = (x - a) * s; dz = (z - b) * s
      print a + dx * cos(t) - dz * sin(t), b + dx * sin(t) + dz * cos(t) }')
    px=$1; pz=$2
    settle
    # The leader may have stopped on a way's trigger after the last look:
    # its question opens in the middle of the picture, where the next click
    # would answer it.
    [ -n "$until" ] && $until && return 0
    set -- $(screen_of "$px" 0 "$pz" behind)
    if ! in_view "$@"; then
      # Out of view: a nearer point, else the camera turned until it shows.
      if [ "$reach" -gt 6 ]; then
        reach=6
      else
        face_point "$px" 0 "$pz" "$until" || return 1
      fi
      continue
    fi
    click_xy "$1" "$2"
    if [ -n "$until" ]; then
      # Until the command holds, or the leader has stopped where he was sent.
      walk_goal="$px $pz" walk_until=$until
      poll_for 8 walk_done && $until && return 0
    else
      leader_reaches "$px" "$pz" 1.0 16 || true
    fi
  done
  return 1
}
# Turns the camera until world point ($1, $2, $3) is in view: a point
# behind it round by 60 degrees or more, one in front in holds of the
# arrow key toward it for one of the game's turns each, however slowly a
# loaded machine runs them (a loaded game turns far in one of its turns,
# and a hold timed by the run's clock swings the point past the view and
# back). False when 40 turns never bring it into view. Command $4, if
# given, ends the turning as soon as it holds.
face_point() {
  local key stop=${4:-}
  for _ in $(seq 1 40); do
    [ -n "$stop" ] && $stop && return 0
    settle
    set -- $(screen_of "$1" "$2" "$3" behind) "$@"
    in_view "$1" "$2" && return 0
    if [ "$1" = behind ]; then
      shift
      turn_camera Left 60 "$stop"
      continue
    fi
    # Left swings the camera round the hero to his left: the picture turns
    # to the right.
    key=Right
    [ "$1" -gt 320 ] && key=Left
    shift 2
    nudge_camera "$key"
  done
  return 1
}
# The arrow key $1 held for about one of the game's turns: the game turns
# the camera only for turns the key was held through, and by then the
# second answer has come.
nudge_camera() {
  xdotool keydown "$1"
  sync_game 2
  xdotool keyup "$1"
}
# Whether screen point ($1, $2) lies in the world's part of the window with
# room round it for the looks about it: a pointer at the window's side
# turns the camera, as a player's does, and the HUD below takes clicks.
in_view() { [ "$1" != behind ] && [ "$1" -ge 30 ] && [ "$1" -le 610 ] && [ "$2" -ge 60 ] && [ "$2" -le 390 ]; }
walk_done() {
  $walk_until && return 0
  leader_now
  set -- $walk_goal
  closer_than "${leader_x:-0}" "${leader_z:-0}" "$1" "$2" 1
}
# Moves the mouse over screen point ($1, $2) and the spots offset from it by
# the "dx dy" pairs after $4, until the game's pick under it (the
# pick_state line) matches grep's expression $3; false when none does, or as
# soon as command $4, when given, holds. The matching spot stays under the
# mouse, and its pick_state line in $picked.
picked=""
pick_about() {
  local cx=$1 cy=$2 what=$3 stop=$4 d
  shift 4
  for d in "$@"; do
    [ -n "$stop" ] && $stop && return 1
    set -- $d
    xdotool mousemove --window "$wid" $((cx + $1)) $((cy + $2))
    # The game casts its ray under the mouse every third turn.
    sync_game 4
    picked=$(ask pick_state "^Pick code ")
    grep -q "$what" <<<"$picked" && return 0
  done
  return 1
}
# Clicks what lies at world point ($1, $2, $3), looking round the point for
# the spot where the game's pick (the pick_state line) matches $what
# ("cursor target", "object [1-9]"); false when it never does.
click_thing() {
  face_point "$@" || return 1
  set -- $(screen_of "$1" "$2" "$3")
  pick_about "$1" "$2" "$what" "" "0 0" "0 -8" "0 8" "-8 0" "8 0" "0 -16" "-8 -8" "8 -8" "0 16" "-16 0" \
    "16 0" "0 -24" "-16 -16" "16 -16" "-24 0" "24 0" "-24 -8" "24 -8" || return 1
  xdotool click --window "$wid" 1
  sync_game
}

# The bag's items, one "Item NAME xN" line each, as the game lists them now.
listing() {
  ask party_items "^Inventory [0-9]* items" >/dev/null
  awk '/^Inventory [0-9]* items/{m=p; p=NR} {l[NR]=$0} END {for (i = m + 1; i < p; i++) print l[i]}' \
    "$tmp/$name.console" | grep "^Item "
}
row_of() { listing | grep -n "^Item $1 x" | head -1 | cut -d: -f1 | awk '{print $1 - 1}'; }
# Drags item $1 from its row in the inventory's bag list (14-pixel rows from
# y 85, names from x 344) by way of the points $3... until the first member
# wears it as $2 (" 5:Dagger"): a drag a busy machine cut short is made
# again.
wear() {
  local item=$1 mark=$2 row
  shift 2
  for _ in 1 2 3; do
    row=$(row_of "$item")
    [ -n "$row" ] || return 0
    drag 380 $((85 + 14 * row + 7)) "$@"
    worn "$mark" && return 0
  done
}
# Whether creature $1 is drawn fallen: drawn, and its highest bone lower
# than half $2, the height a grub stands to.
lies_fallen() {
  ask poses "^[0-9]* poses$" >/dev/null
  grep "^Pose $1 top " "$tmp/$name.console" | tail -1 | grep -qv " hidden$" || return 1
  awk -v a="$(pose_top "$1")" -v b="$2" 'BEGIN { exit !(a != "" && b > 0 && a < b / 2) }'
}
pose_top() { grep "^Pose $1 top " "$tmp/$name.console" | tail -1 | awk '{ print $4 }'; }
# Whether the first member wears $1 (":Ring of Forest").
worn() { ask member_state "^State 0: " | grep -q "$1"; }

# Whether the question of a level's way out stands open: popup_state ends
# with "Popup closed" or with the open popup's last button.
exit_popup() {
  local before
  log_scan "$tmp/$name.console" "^Popup New Area"
  before=$log_count
  ask popup_state "^Popup closed\|^Popup button No " >/dev/null
  log_scan "$tmp/$name.console" "^Popup New Area"
  [ "$log_count" -gt "${before:-0}" ]
}
text_box_closed() { ! text_box_open; }

# A picture of the step, $tmp/$1.png, for a person to look at: settled when
# the picture settles, else as it stands after 30 s (a loaded machine may
# keep a flame or the grass moving). The runs decide by what the game says,
# not by these pictures, but for the lit ground and the portraits.
keep() {
  sync_game
  # Where snow falls the picture never stands still: a run that says so
  # (keep_as_is) takes it as it is, not after half a minute's wait.
  if [ -n "${keep_as_is:-}" ]; then
    shot_now "$1"
    return 0
  fi
  settled_picture "$tmp/$1.png" "" && return 0
  echo "the picture $1 did not settle ($settle_diff pixels): kept as it stands" >&2
  cp "$tmp/$1.unsettled-b.png" "$tmp/$1.png" || fail "no picture of the window for $1"
}

# F3 and Save: the game saved as $1 where the party stands, what it held
# kept in $gold_saved and $where_saved.
f3_save() {
  save_file=$1
  gold_saved=$(items)
  where_saved=$(leader_at)
  rm -f "$save_file"
  key_screen F3 "save and load"
  keep save-screen
  xdotool mousemove --window "$wid" 100 110 sleep 0.3 click 1 sleep 0.4
  click_xy 434 243
  wait_file "$save_file" 120
  keep saved
}

# Where the first run keeps its save and what it saved, for the second.
kept_dir() { echo "${FIRST_TEN_KEPT:-$tmp/kept}"; }

# ---- the world map, as the story runs walk it -----------------------------------------------
# The save screen's first save, then Load (or Save): the screen lists the
# saves from (100, 110), its button stands at (434, 243).
first_save_then_button() {
  xdotool mousemove --window "$wid" 100 110 sleep 0.3 click 1 sleep 0.4 mousemove --window "$wid" 434 243 sleep 0.3 click 1
}
# A walk on the world map to the marker at ($1, $2), in long strides, until
# its question stands open. The map may roll an encounter on the way: the
# party is then in the encounter's level, and goes back as a player does,
# by that level's way out (the new game's forest has its own, west of its
# start; every other encounter level's lies 8 east of its start) and Yes,
# onto the map where the encounter came; and walks on. The map rolls
# every ten seconds of its clock from twenty after each arrival, and a ring
# the story holds may force every roll: a loaded machine, whose run spends
# more of the game's time between its clicks, meets more encounters on the
# same walk. Up to eleven are walked back out of.
map_encounters=0
map_walk() {
  local x=$1 z=$2 level
  for _ in $(seq 1 12); do
    loads0=$(console_count "^loading ")
    ends0=$(console_count "ENDING LOAD OF ")
    walk_reach=12 walk_to_point "$x" "$z" 0.5 map_stopped || return 1
    encounter_came || return 0
    through_encounter
  done
  return 1
}
# Goes through the encounter the map's roll has just loaded: arrived in its
# level, the run's fight there if it has one (map_fight), and back onto the
# map by the level's way.
through_encounter() {
  local level
  map_encounters=$((map_encounters + 1))
  level=$(grep "^loading " "$tmp/$name.console" | tail -1 | awk '{ print $2 }')
  wait_console "ENDING LOAD OF " $((ends0 + 1))
  sync_game
  keep "encounter-$map_encounters"
  # The tutorial's lessons came with the first arrival: the forest met
  # again as an encounter does not give them a second time.
  ! poll_for 5 instructions_open || fail "the forest's lessons came again on an encounter there"
  # A run that meets a boss on the map's roads fights him there (its
  # map_fight) before the way back.
  if declare -F map_fight >/dev/null; then map_fight "$level"; fi
  encounter_way_back "$level"
}
# The way back from encounter level $1 onto the map, as a player takes it:
# the level's way out and Yes to its question.
encounter_way_back() {
  local level=$1
  if [ "$(echo "$level" | tr A-Z a-z)" = rand-forest01 ]; then
    # The pen stands between the forest's start and its way west: straight
    # at the way, the walk runs into the pen's fence and gate.
    if awk -v x="$(leader_at | cut -d' ' -f1)" 'BEGIN { exit !(x > -12) }'; then
      walk_to_point -12 8 1.5 || fail "the leader did not come round the pen in $level: at $(leader_at)"
    fi
    walk_to_point -22 8 0.5 exit_popup || fail "no way back from the encounter in $level: at $(leader_at)"
  else
    walk_to_point 8 0 0.5 exit_popup || fail "no way back from the encounter in $level: at $(leader_at)"
  fi
  loads_after worldmap1 popup_button Yes
  sync_game
}
# through_encounter for a run whose heroes take their foes' blows: a fight
# (a rider's, whose intro plays as the party arrives) begins within
# moments of the load, and a wait of up to half a minute of the wall for a
# still picture there would leave the party unwatched and unhealed for
# several times that of the game's clock. The picture is taken as the
# encounter stands, and the run's map_fight comes at once; only the
# forest of the new game, which holds no fight, is looked at for its
# lessons, and after it.
through_encounter_fighting() {
  local level
  map_encounters=$((map_encounters + 1))
  level=$(grep "^loading " "$tmp/$name.console" | tail -1 | awk '{ print $2 }')
  wait_console "ENDING LOAD OF " $((ends0 + 1))
  sync_game
  shot_now "encounter-$map_encounters"
  if declare -F map_fight >/dev/null; then map_fight "$level"; fi
  if [ "$(echo "$level" | tr A-Z a-z)" = rand-forest01 ]; then
    ! poll_for 5 instructions_open || fail "the forest's lessons came again on an encounter there"
  fi
  encounter_way_back "$level"
}
# roam_map, the encounter gone through by through_encounter_fighting.
roam_map_fighting() { roam_map "$1" "$2" "$3" "$4" through_encounter_fighting; }
# Walks the map to and fro between ($1, $2) and ($3, $4), clear of its
# landmarks, until the map rolls an encounter, and goes through it by $5
# (through_encounter if not given).
roam_map() {
  loads0=$(console_count "^loading ")
  ends0=$(console_count "ENDING LOAD OF ")
  for _ in 1 2 3 4 5 6; do
    walk_reach=12 walk_to_point "$1" "$2" 0.5 encounter_came && break
    walk_reach=12 walk_to_point "$3" "$4" 0.5 encounter_came && break
  done
  encounter_came || fail "no encounter came in six walks to and fro on the map"
  "${5:-through_encounter}"
}
# Runs command $2... and waits for one more load of level $1 than before it.
loads_after() {
  local level=$1 n
  shift
  n=$(console_count "ENDING LOAD OF $level")
  "$@"
  wait_console "ENDING LOAD OF $level" $((n + 1))
}
# Whether one of the forest's instructions stands open (popup_state ends
# with "Popup closed" or with the open popup's last button).
instructions_open() {
  local before
  before=$(console_count "^Popup Instructions")
  ask popup_state "^Popup closed\|^Popup button " >/dev/null
  [ "$(console_count "^Popup Instructions")" -gt "${before:-0}" ]
}
encounter_came() {
  log_scan "$tmp/$name.console" "^loading "
  [ "$log_count" -gt "$loads0" ]
}
map_stopped() { encounter_came || exit_popup; }
# Talks to $1 (where he stands now), takes the choice $2 and ends the talk
# as a player does: the answer read, then Farewell (Escape if the box stays
# open). What the party and the log held before is kept for joins.
ask_along() {
  members0=$(members)
  joined0=$(console_count "^Message: .* has joined the party!\$")
  talk_to "$1" 1
  read_on
  click_line "Choice $2"
  read_on
  click_line 'Choice "Farewell."'
  poll_for 10 text_box_closed || key_in Escape
  wait_for 30 "the talk with $1 to end" text_box_closed
}
