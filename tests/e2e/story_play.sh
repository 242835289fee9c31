#!/usr/bin/env bash
# The demo's story played from the title as a player plays it, by mouse and
# keys, the console pipe only reading where things stand. The story is
# played act by act, one act a run (STORY_ACT, default 1): an act begins
# with a save made by F3 where it starts, loaded from the title's Continue
# in a fresh game, and ends with a save by F3 kept in the run's "kept"
# folder, for the act after it to start from. Every level is entered by the
# way a player takes (the world map's landmarks, the levels' ways on),
# never by the level picker or a console level change, and checked by the
# game's "ENDING LOAD OF" line; an act that meets a boss checks his flag in
# the save it keeps at its end.
#   Act 1: the title's Start, the tutorial's pages, the forest's way west,
#     the world map to Thalem's market and its way to the temple of Zhorek,
#     where the tiger rider waits.
#     Act 1 also saves in Thalem's market, before the way to the temple,
#     and keeps that save apart (kept/thalem) for a branch beside the
#     chain: the catacombs and the lab come in the story between the
#     market and the temple.
#   Act 1b (from act 1's save in the market): by the world map to Odrin's
#     abbey and its way down to the catacombs, where two clicks on the
#     balls open the skull door; Carados's intro plays at his trigger and
#     the party fights him to his fall, which uncovers the Ring of Light
#     behind where he waited: taken from its bag (after his own, should his
#     come to hand first), it gives its summon. Back up to the abbey, where
#     the act's save is kept.
#   Act 1c (from act 1b's save, in the abbey): by its way out to the world
#     map, whose next roll the Ring of Light forces to the Ghost Rider's
#     night forest: the party fights him in the saddle and on foot until he
#     escapes; by the map to the Khosani stronghold and its way to the lab,
#     where the Giant Salamanka's intro plays at its trigger and the party
#     fights it through its two changes (their scenes skipped by Escape as
#     they begin) to its death, which gives the Ring of Fire. The heroes
#     take the bosses' blows and his companions': a hero whose bar runs low
#     is healed as a player heals him, and a party all down fails the run.
#   Act 2 (from act 1's save, in STORY_KEPT): the hall of the temple, where
#     the tiger rider's intro plays as the party walks in; Ruvizo and Rivud,
#     whom the story has raised to level 12, fight him by themselves, from
#     his saddle to his dismount (its scene skipped by Escape) and on foot,
#     taking his blows, until he escapes; the act's end takes the story on
#     to Eleh, where the third act starts.
#   Act 3 (from act 2's save): Rivud in Eleh's pens finds Ruvizo, who
#     joins at his word and so opens the way out; by the world map to
#     Vozido, where Rivadara joins at hers; on the map's roads the Ghost
#     Rider and the Phoenix Rider, whose rings the story's stages gave, are
#     met as the map's rolls lead to them, and fought until each escapes
#     (the heroes take no harm from them); and on to the forest shrine of
#     Shenwu, where the act stops short of the shrine's riders.
#   Act 4 (from act 3's save): at the shrine the riders' intro plays as the
#     party walks up, and Dadevoz Ivido and the Phoenix Rider, on foot,
#     fight the party, which the story has raised to level 19, until both
#     have fallen (she once more after her rising); by the shrine's way on
#     to the jade temple, where Calvek's intro plays, Calvek fights, changes
#     into Calvek Oni at his fall, and Calvek Oni falls in turn, which gives
#     the Ring of Jade. The heroes take no harm from their blows.
#   Act 5 (from act 4's save, in the jade temple, the three who left at
#     Calvek Oni's fall out of the party): Qifeng comes to the party, and
#     the talk with him brings the three back and takes the party on to the
#     Khosani stronghold; by the world map to the bottom hall of Ikaemos,
#     where Titus's intro plays as the party arrives and the party fights
#     him until he is trapped (the Ring of Stone in its bag). The heroes
#     take his blows: a hero whose bar runs below half is healed as a
#     player heals him, and a party all down fails the run.
#   Act 5b (from act 5's save, a branch beside acts 6 and 7): by the
#     hall's way out and the world map to the Khosani stronghold, which at
#     this turn of the story (Titus trapped, Deviziv free) opens its way to
#     the lab's second hall; there Pyrul's intro plays as the party walks
#     up, and the party fights him through his three stages until he is
#     trapped; out by gate B to the world map, where the act's save is
#     kept (the hall keeps saves out once his fight has begun). The heroes
#     take every blow: a hero whose bar runs below half is healed as a
#     player heals him (Ruvizo's Heal from his hot key aimed at the
#     portrait, or a potion from the inventory), and a party all down fails
#     the run.
#   Act 6 (from act 5's save, in the bottom hall of Ikaemos, Titus
#     trapped): by the hall's way out and the world map to Odrin's abbey,
#     and by its way up to the abbey's second yard, where Deviziv's intro
#     plays as the party walks up to him; the party, the Ring of Light in
#     its bag, fights him through his grabs, throws and teleports until he
#     is trapped. The heroes take every blow: a hero whose bar runs below
#     three fifths is healed as a player heals him, and a party all down
#     fails the run.
#   Act 7 (from act 6's save, in the abbey's second yard): down to the
#     abbey and by the world map to the Khosani stronghold, where the
#     Keeper of Lore, asked of Machival, readies the story's end; by the
#     map to Thalem's market, its besieged quarter (where the act's save is
#     kept: the temple beyond keeps saves out) and the temple of the
#     ending, where the party fights Evil Zhorek (on the floor and on his
#     balcony), Evil Ruvizo and Machival to his fall; at the temple's
#     corner the three who left rejoin, and the ending goes on to the
#     credits.
#   Act 7b (from act 7's save, on the besieged quarter's snow, a branch
#     beside act 7's end): the temple of the ending fought as in act 7 to
#     Machival's fall; then the party leaves by the temple's doors behind
#     where it came in, the three who left rejoin, and the second ending
#     goes on to the credits.
# In a fight without immortal heroes, the run heals a hero whose bar has
# run below half as a player does (Ruvizo's Heal, or a tonic or potion from
# the bag), and a party all down ends the run. A hero who fell is raised
# where the game raises the party: on the world map (act 7 crosses it
# before the temple), or, Ruvizo, by the ending's script once he is the
# last hero left.
# The acts run the game's clock as fast as it goes: each frame counts a
# quarter second (ORRIMUND_FRAME_STEP_MS), the longest the game lets any
# frame count however long it took, so the game plays as it would on a
# machine that gives it four frames a second; at the frame cap of 20 a
# second that is five times the wall's pace, and what the acts wait for
# (walks, fights, scenes) comes in a fifth of the wall's time. Acts whose
# run must act within a scene's first moments (1c) or keep sending the
# heroes at a foe (4, 6) count 150 ms a frame, as do 5b and the temple of
# the ending (7, 7b): at a quarter second the first three changed what the
# story did (in Deviziv's fight the heroes let him be for seventy of his
# blows between the run's clicks), the temple's heroes stood where they
# came in, and 5b has not yet been played at it. Act 2, whose run must
# heal within the tiger's quick blows, keeps the wall's pace (50 ms a
# frame).
story_step_ms=250
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/first_ten_lib.bash" || exit 1

act=${STORY_ACT:-1}
root="$tmp/demo"
write_demo "$root"
mkdir -p "$root/savegame"
save_file="$root/savegame/orrimund0.sav"
kept="$tmp/kept"
rm -rf "$kept"

# The game started anew from the title ($1 names its logs): Continue, the
# first save, Load; level $2 loaded.
continue_game() {
  start_plain "$1"
  keep "$1-title"
  to_screen "save and load" click_xy 450 278
  loads_after "$2" first_save_then_button
  sync_game
}
# The act's start in level $1: saved there by F3 and loaded in a fresh game.
# An act after the first starts with no game running, from the save the act
# before it kept (STORY_KEPT), which is loaded as it is.
act_start() {
  if [ -n "$pid" ]; then
    f3_save "$save_file"
    kill -TERM $pid; wait $pid; pid=""
  else
    [ -s "${STORY_KEPT:-}/orrimund0.sav" ] || fail "no save of the act before act $act in '${STORY_KEPT:-}'"
    cp "$STORY_KEPT/orrimund0.sav" "$save_file"
  fi
  continue_game "act$act-start" "$1"
  keep "act$act-started"
}
# The act's end: saved by F3 where the party stands, the save kept for the
# next act, and flags "LEVEL FLAG"... set in it.
act_end() {
  f3_save "$save_file"
  kill -TERM $pid; wait $pid; pid=""
  local level flag
  while [ $# -ge 2 ]; do
    level=$1 flag=$2
    shift 2
    [ "$(save_flag "$save_file" "$level" "$flag")" = 1 ] || fail "$flag of $level is not set in the act's save"
  done
  mkdir -p "$kept"
  cp "$save_file" "$kept/orrimund0.sav"
}
# Enters level $1 by the way at ($2, $3) of the level the party stands in,
# as a player does: the walk there, the question, Yes, the load.
way_to() {
  walk_to_point "$2" "$3" 0.5 exit_popup || fail "no question at the way to $1 at ($2, $3): at $(leader_at)"
  keep "to-$1"
  loads_after "$1" popup_button Yes
  sync_game
  keep "in-$1"
}
# Enters level $1 at its world-map landmark ($2, $3), past any encounter on
# the way.
landmark() {
  map_walk "$2" "$3" || fail "no question at the landmark of $1 at ($2, $3): at $(leader_at)"
  keep "to-$1"
  loads_after "$1" popup_button Yes
  sync_game
  keep "in-$1"
}

# ---- a player's care of the party in a fight ------------------------------------
# A player watches the portraits' bars and heals a hero whose bar has run
# below half: with Ruvizo's Heal (his first hot button, from the lessons)
# aimed at the hero's portrait, or, with Heal still recovering or Ruvizo
# down, with a Health Tonic the hero drinks from the inventory. A bar's
# full length is the most hit points its hero was seen with.
declare -A hp_top=()
low_member="" low_name=""
# The newest party listing's members: "index name hp" a line.
members_hp() {
  ask party_positions "^Level .*, [0-9]* members\$" >/dev/null
  awk '/^Member [0-9]*: / { sub(":", "", $2); b = b $2 " " $3 " " int($9) "\n" }
    /^Level .*, [0-9]* members$/ { last = b; b = "" } END { printf "%s", last }' "$tmp/$name.console"
}
# Whether a standing hero's bar has run below half: the first such hero's
# place in the party and name in $low_member and $low_name.
party_low() {
  local i n hp
  low_member="" low_name=""
  while read -r i n hp; do
    [ "$hp" -gt "${hp_top[$n]:-0}" ] && hp_top[$n]=$hp
    if [ -z "$low_member" ] && [ "$hp" -gt 0 ] && [ $((hp * 2)) -lt "${hp_top[$n]}" ]; then
      low_member=$i low_name=$n
    fi
  done < <(members_hp)
  [ -n "$low_member" ]
}
# Portrait $1 (0 the first) on the bar at 640x480.
portrait_x() { echo $((50 + 51 * $1 + 25)); }
# Ruvizo, standing, casts Heal at the portrait of member $1 ($2 by name):
# his portrait's key (F5 for the first) takes control of him, the hot key 1
# arms the spell and a click on the portrait aims it. False when he is not
# there to cast or Heal is still recovering.
healed_at=-100000
heal_by_hand() {
  local m=$1 who=$2 r hp before now
  set -- $(members_hp | awk '$2 == "Ruvizo" { print $1, $3 }')
  [ $# = 2 ] && [ "$2" -gt 0 ] || return 1
  r=$1
  # Heal recovers for ten seconds of the game's clock after a cast, and its
  # key arms nothing meanwhile.
  now=$(game_ms)
  [ $((now - healed_at)) -ge 10500 ] || return 1
  before=$(console_count "^Ruvizo releases Heal on $who\$")
  xdotool key --window "$wid" "F$((5 + r))"
  sync_game
  xdotool key --window "$wid" 1
  sync_game
  xdotool mousemove --window "$wid" "$(portrait_x "$m")" 440
  sync_game 2
  xdotool click --window "$wid" 1
  sync_game
  if poll_for 5 console_has "^Ruvizo releases Heal on $who\$" $((before + 1)); then
    healed_at=$(game_ms)
    return 0
  fi
  # The aim the click did not take is let go by a right click over the
  # world (over a portrait it would open the hero's status).
  xdotool mousemove --window "$wid" 320 120
  sync_game 2
  xdotool click --window "$wid" 3
  sync_game
  return 1
}
# Member $1 drinks a Health Tonic or a Healing Potion, whichever the bag
# has first: his portrait's key takes control of him, the inventory opens,
# and the tonic's row's menu (a right click: Info or Identify, then Use)
# uses it, which closes the inventory with the potion's Heal aimed, like
# the spell: a click on his portrait gives it to him (without it the potion
# stayed in the bag). A scene playing, or one that begins as the inventory
# is asked for (it does not open then), only ends the try. False when the
# bag holds none or the drink did not come.
drink_tonic() {
  local m=$1 row y tonics potion shown
  for potion in "Health Tonic" "Healing Potion" ""; do
    row=$(row_of "$potion")
    [ -n "$row" ] && break
  done
  [ -n "$potion" ] || return 1
  scene_playing && return 1
  tonics=$(listing | grep "^Item $potion x" | head -1 | sed 's/.* x//; s/ .*//')
  xdotool key --window "$wid" "F$((5 + m))"
  sync_game
  shown=$(console_count "^Showing screen: inventory\$")
  xdotool key --window "$wid" i
  poll_for 120 inventory_or_scene "$shown" || fail "$name: the inventory did not open for a potion: $(tail -5 "$tmp/$name.console")"
  console_has "^Showing screen: inventory\$" $((shown + 1)) || return 1
  y=$((85 + 14 * row + 7))
  mouse_to 380 "$y"
  xdotool click 3
  sync_game
  shown=$(console_count "^Showing screen: hud\$")
  click_xy 400 $((y + 2 + 14 + 5))
  if ! poll_for 10 console_has "^Showing screen: hud\$" $((shown + 1)); then
    # The row's menu did not use it: the inventory is closed as a player
    # closes it.
    [ "$(grep '^Showing screen: ' "$tmp/$name.console" | tail -1)" = "Showing screen: hud" ] ||
      key_screen Escape hud
  fi
  xdotool mousemove --window "$wid" "$(portrait_x "$m")" 440
  sync_game 2
  xdotool click --window "$wid" 1
  sync_game
  [ "$(listing | grep "^Item $potion x" | head -1 | sed 's/.* x//; s/ .*//')" != "$tonics" ]
}
# Whether the inventory has opened since it had opened $1 times, or a
# scene has begun.
inventory_or_scene() { console_has "^Showing screen: inventory\$" $(($1 + 1)) || scene_playing; }
# Before a fight a player sees that Ruvizo's Heal is on his first hot
# button, where heal_by_hand looks for it: his portrait's key takes control
# of him, and on the spells screen Heal, the first spell of his list, is
# carried onto the first hot button. The game reads the mouse once a frame:
# the press is held until a frame has seen it on the entry.
heal_put_on_first_button() {
  local r
  r=$(members_hp | awk '$2 == "Ruvizo" { print $1 }')
  [ -n "$r" ] || fail "no Ruvizo in the party to heal: $(grep '^Member ' "$tmp/$name.console" | tail -4)"
  xdotool key --window "$wid" "F$((5 + r))"
  sync_game
  key_screen c spells
  # The bars' lengths, seen while the heroes stand whole.
  party_below >/dev/null || true
  drag 110 156 170 216 320 286 530 416
  keep ruvizo-heal
  key_screen Escape hud
  # The hot key arms nothing with the mouse left over the buttons' bar: it
  # goes back over the world, where a player's hand rests in a fight.
  xdotool mousemove --window "$wid" 320 200
  sync_game
}
# Heals the first hero whose bar has run below half, as a player does.
tend_party() {
  scene_playing && return 0
  party_low || return 0
  if heal_by_hand "$low_member" "$low_name"; then
    echo "Ruvizo healed $low_name, down to $(members_hp | awk -v n="$low_name" '$2 == n { print $3 }') of ${hp_top[$low_name]}" >&2
  elif drink_tonic "$low_member"; then
    echo "$low_name drank a potion" >&2
  fi
  return 0
}
# A boss whose blows come quickly (the tiger, the Ghost Rider) takes a bar
# from half to nothing within a cast of Heal: against him a player heals a
# hero whose bar has run below three fifths. party_below, tend_party_early
# and tended_early are party_low, tend_party and tended with that mark.
# On a rider's road the rider and his companions strike two heroes at
# once, and the one the party lists first is not always the worse off: a
# heal given to Rivud at 48 of his 86 came too late for Rivadara, struck
# from 26 to nothing meanwhile. There a player heals the hero whose bar is
# the shortest: the three take which hero they pick, "first" (the default)
# or "shortest".
party_below() {
  local pick=${1:-first} i n hp share best=""
  low_member="" low_name=""
  while read -r i n hp; do
    [ "$hp" -gt "${hp_top[$n]:-0}" ] && hp_top[$n]=$hp
    [ "$hp" -gt 0 ] && [ $((hp * 5)) -lt $((hp_top[$n] * 3)) ] || continue
    share=$((hp * 1000 / hp_top[$n]))
    if [ -z "$best" ] || { [ "$pick" = shortest ] && [ "$share" -lt "$best" ]; }; then
      best=$share low_member=$i low_name=$n
    fi
  done < <(members_hp)
  [ -n "$low_member" ]
}
tend_party_early() {
  scene_playing && return 0
  party_below "${1:-first}" || return 0
  if heal_by_hand "$low_member" "$low_name"; then
    echo "Ruvizo healed $low_name, down to $(members_hp | awk -v n="$low_name" '$2 == n { print $3 }') of ${hp_top[$low_name]}" >&2
  elif ! scene_playing && drink_tonic "$low_member"; then
    # A scene that began while the heal was awaited keeps the inventory
    # shut.
    echo "$low_name drank a potion" >&2
  fi
  return 0
}
# tended_early PICK COMMAND...: tended's wait with the early mark, the hero
# healed picked by PICK.
tended_early() {
  local pick=$1
  shift
  "$@" && return 0
  scene_playing && return 1
  party_standing || fail "the party has fallen: $(grep ' hits ' "$tmp/$name.console" | tail -3 | tr '\n' ';')"
  party_below "$pick" && tend_party_early "$pick"
  return 1
}
# Whether foe $1 was struck since his count of blows was $2, or a hero's
# bar has run below three fifths.
struck_or_below() { rider_struck "$1" "$2" || party_below; }
# fought_until with the early mark: fights foe $1 until command $2 holds,
# $3 s of the game's clock at most.
fought_until_early() {
  local foe=$1 until=$2 most=$3 began hits
  began=$(game_s)
  while ! $until; do
    [ $(($(game_s) - began)) -lt "$most" ] || fail "$foe still fights after $most s of the game's clock: $(line "Creature $foe")"
    party_standing || fail "$foe brought the whole party down: $(grep ' hits ' "$tmp/$name.console" | tail -3 | tr '\n' ';')"
    hits=$(console_count " hits $foe for ")
    if poll_for 10 fight_turned "$foe" "$hits" "$until"; then
      tend_party_early
    else
      $until || click_foe "$foe" || true
    fi
  done
}
# Whether foe $1 was struck since his count of blows was $2, a hero's bar
# has run below three fifths, or command $3 holds.
fight_turned() { $3 || struck_or_below "$1" "$2"; }
# Whether the party has a hero standing.
party_standing() { members_hp | awk '$3 > 0 { f = 1 } END { exit !f }'; }
# Whether a scene is playing, when the heroes are the scene's and not the
# player's: the newest scene's line says it plays.
scene_playing() {
  awk '/^Cutscene .* plays$/ { p = 1 } /^Cutscene .* stopped$/ { p = 0 } END { exit !p }' "$tmp/$name.console"
}
# Command $@ as the condition of a wait while a fight goes on: until it
# holds, a hero whose bar has run below half is healed, as a player heals
# him, and a party all down ends the run.
tended() {
  "$@" && return 0
  scene_playing && return 1
  party_standing || fail "the party has fallen: $(grep ' hits ' "$tmp/$name.console" | tail -3 | tr '\n' ';')"
  party_low && tend_party
  return 1
}
# wait_console's wait in a fight, on the game's clock ($3 tenths of a
# second), the party tended meanwhile.
fight_wait_console() {
  game_poll $(($3 / 10)) tended console_has "$1" 1 ||
    fail "$name: waited $(($3 / 10)) s of the game's clock for '$1' in the fight: $(tail -20 "$tmp/$name.console")"
}

act1() {
  # The walks round the pen and across the map take most of the act's
  # time: its game counts a frame as the most a frame may count.
  export ORRIMUND_FRAME_STEP_MS=$story_step_ms
  start_plain "act1-title"
  keep title
  # The main menu's Start: a new game in the forest, the tutorial's pages
  # closed by their OK.
  press_xy 450 225
  wait_console "ENDING LOAD OF rand-forest01"
  sync_game
  for _ in 1 2 3 4 5 6; do
    poll_for 10 popup_open || break
    popup_button OK
  done
  act_start rand-forest01
  # West round the pen to the world map.
  walk_to_point -12 8 1.5 || fail "the leader did not come round the pen: at $(leader_at)"
  way_to worldmap1 -22 8
  landmark thalem1c -18 15
  # The catacombs and the lab come in the story between the market and the
  # temple: acts 1b and 1c go on from a save made here, kept apart from
  # the act's own for act 2.
  f3_save "$save_file"
  mkdir -p "$kept/thalem"
  cp "$save_file" "$kept/thalem/orrimund0.sav"
  way_to TempleInt -12 10
  act_end
}

# Whether the skull door of the catacombs stands open.
skull_door_open() { [ "$(door Puzzle-SkullDoor01)" = open ]; }
carados_intro_began() { console_has "^Cutscene Carados-Intro plays\$"; }
# Whether the container screen stands open.
bag_open() { [ "$(grep '^Showing screen: ' "$tmp/$name.console" | tail -1)" = "Showing screen: container" ]; }
bag_closed() { ! bag_open; }
ring_held() { [ "$(holds "Ring of Light")" -ge 1 ]; }
# Where the catacombs' Ring of Light lies, in its bag, once Carados has
# fallen.
ring_x=0 ring_z=-22
# Whether a bag stands open, or the leader stands within the nearest-object
# key's reach of the ring's bag (3, its height above the floor counted).
by_ring_or_bag_open() {
  bag_open && return 0
  set -- $(leader_at)
  awk -v a="$1" -v b="$2" -v x="$ring_x" -v z="$ring_z" 'BEGIN { exit !((a - x) ^ 2 + (b - z) ^ 2 < 1.5 ^ 2) }'
}
# Fights foe $1 until command $2 holds: the party is sent at him by a click
# whenever 10 s pass without a blow on him, as a player clicks again while
# a fight drags on, and a hero whose bar runs below half is healed; $3
# seconds at most.
struck_or_low() { rider_struck "$1" "$2" || party_low; }
fought_until() {
  local foe=$1 until=$2 most=$3 began hits
  began=$(game_s)
  while ! $until; do
    [ $(($(game_s) - began)) -lt "$most" ] || fail "$foe still fights after $most s of the game's clock: $(line "Creature $foe")"
    party_standing || fail "$foe brought the whole party down: $(line "Creature $foe")"
    hits=$(console_count " hits $foe for ")
    if poll_for 10 struck_or_low "$foe" "$hits"; then
      tend_party
    else
      click_foe "$foe" || true
    fi
  done
}
carados_fallen() { fallen Carados; }
# A picture $2 of the fight with boss $1 in it: the camera, which follows
# the hero in control, is turned toward him by the arrow keys, as a player
# turns it to watch the fight, when he does not come into it by himself.
boss_faced_shot() {
  if ! poll_for 10 tended boss_in_view "$1"; then
    set -- "$1" "$2" $(at_of "$1")
    [ $# = 5 ] && face_point "$3" "$(awk -v y="$4" 'BEGIN { print y + 1.5 }')" "$5" ||
      echo "$1 stayed out of the picture for $2" >&2
  fi
  shot_now "$2"
}
act1b() {
  # The walks across the map and the catacombs take minutes of the game's
  # clock: the act's game counts a frame as the most a frame may count.
  export ORRIMUND_FRAME_STEP_MS=$story_step_ms
  act_start thalem1c
  way_to worldmap1 0 -8
  landmark OdrinExt 18 18
  way_to Catacombs -10 10
  # The two balls before the party, each used by a click on it; with both
  # used the skull door, whose trigger the party stands within reach of,
  # sinks open.
  local tries
  for tries in 1 2 3; do
    skull_door_open && break
    face_point 0 0.5 4 || fail "the balls never came into view: the leader at $(leader_at)"
    click_at -1.5 0.5 4
    poll_for 10 skull_door_open && break
    click_at 1.5 0.5 4
    poll_for 20 skull_door_open && break
  done
  skull_door_open || fail "the skull door did not open after the balls' clicks"
  keep skull-door-open
  walk_to_point 0 -12 0.5 carados_intro_began || fail "Carados's intro did not begin: the leader at $(leader_at)"
  wait_console "^Cutscene Carados-Intro stopped\$" 1 1800
  local began=$SECONDS
  game_wait_console "^Carados hits \| hits Carados for " 1 6000
  boss_faced_shot Carados carados-fight
  fought_until Carados carados_fallen 1200
  echo "the heroes fought Carados for $((SECONDS - began)) s" >&2
  keep carados-fallen
  # His fall shows the Ring of Light behind where he waited: the leader
  # walks up to it and empties whatever bag comes to hand there, as a
  # player does, until the ring is in the party's bag. Carados drops his
  # own where he falls, and he may fall by the ring: then a click on the
  # ground beside the two, or the nearest-object key, opens his first.
  for tries in 1 2 3 4 5 6; do
    ring_held && break
    bag_open || walk_to_point "$ring_x" "$ring_z" 0.1 by_ring_or_bag_open ||
      fail "the leader did not come to the ring: at $(leader_at); $(ask bags '^[0-9]* bags$')"
    if ! bag_open; then
      xdotool key --window "$wid" x
      poll_for 10 bag_open || continue
    fi
    keep "ring-bag-$tries"
    ask bags "^[0-9]* bags\$" >/dev/null
    echo "a bag opened by the ring (try $tries), the leader at $(leader_at): $(awk '/^Bag at /{ b = b "; " $0 } /^[0-9]* bags$/{ l = b; b = "" } END { print substr(l, 3) }' "$tmp/$name.console")" >&2
    # The container screen's Take takes every item marked, and every item
    # is marked when it opens; the screen closes with the take.
    click_xy 438 313
    poll_for 10 bag_closed || key_screen Escape hud
  done
  ring_held || fail "no Ring of Light in the bag: $(listing | tr '\n' ' '); $(ask bags '^[0-9]* bags$')"
  wait_console "^Ruvizo acquired Summon Mist Elemental!\$" 1 600
  keep ring-taken
  way_to OdrinExt 10 -4
  act_end Catacombs carados_cutscene Catacombs catacombs_boss_dead Catacombs got_ring_of_light
}

# The talk of the Guardian of the Stone Portal, which the stronghold's
# script opens on the party's arrival: read through, topic $1 asked, his
# answer read (its picture kept as $2), and the talk closed by its
# farewell, as a player does.
guardian_talk() {
  wait_console "^Conversation with Guardian of the Stone Portal" 1 1800
  wait_for 30 "the guardian's text box to open" text_box_open
  read_on
  click_line "Choice $1"
  read_on
  keep "$2"
  click_line 'Choice "Farewell."'
  poll_for 10 text_box_closed || key_in Escape
  wait_for 30 "the talk with the guardian to end" text_box_closed
}
first_laby_door_open() { [ "$(door door-fliplaby02)" = open ]; }
ghost_met() { console_has "^Cutscene Ghost-Intro plays\$"; }
sal_intro_began() { console_has "^Cutscene GiantSalamanka-Intro plays\$"; }
sal_dead() { console_has "^Cutscene GiantSalamanka-Death plays\$"; }
# The heroes fight on through the Salamanka's change scenes, and her next
# stage comes only once a scene is over: struck down within her first she
# is down for good, and never makes her second change. The run skips each
# change scene by Escape as it begins, as a player in a hurry does; a key
# that came after the scene's end opens the game menu, which it closes.
sal_changes_skipped() {
  local stage
  for stage in 1 2; do
    console_has "^Cutscene GiantSalamanka-Trans$stage plays\$" || continue
    console_has "^Cutscene GiantSalamanka-Trans$stage stopped\$" && continue
    xdotool key --window "$wid" Escape
    poll_for 10 console_has "^Cutscene GiantSalamanka-Trans$stage stopped\$" || true
    sync_game
    [ "$(grep '^Showing screen: ' "$tmp/$name.console" | tail -1)" = "Showing screen: game menu" ] &&
      key_screen Escape hud
  done
  return 0
}
sal_dead_after_changes() { sal_changes_skipped; sal_dead; }
act1c() {
  # The rider's fight and the Salamanka's take minutes of the game's clock,
  # but the Salamanka's change scenes are skipped as they begin, and the
  # heroes strike on through a scene: at a quarter second a frame they
  # brought her down within her first scene, before the run's Escape, and
  # she never made her second change. The act's game counts 150 ms a frame,
  # thrice the frame cap's pace.
  export ORRIMUND_FRAME_STEP_MS=150
  act_start OdrinExt
  [ "$(holds "Ring of Light")" -ge 1 ] || fail "no Ring of Light in the bag: $(listing | tr '\n' ' ')"
  # The heroes take the rider's blows and his Servants', and the
  # Salamanka's: a hero whose bar runs low is healed as a player heals him,
  # by Ruvizo's Heal from his first hot button or a potion from the bag.
  ask party_points "^[0-9]* members\$" >/dev/null
  grep "^Member [0-9]* .* level " "$tmp/$name.console" | tail -"$(members)" >&2
  heal_put_on_first_button
  way_to worldmap1 0 -8
  # The Ring of Light forces the map's next roll to the Ghost Rider's road,
  # whose fight begins as the party arrives.
  for _ in 1 2 3; do
    ghost_met && break
    roam_map_fighting -8 8 8 -4
  done
  ghost_met || fail "the Ghost Rider was not met on the map's roads"
  landmark KhosaniStrng 20 -6
  # The guardian greets the party; asked, he leads it to the labyrinth's
  # first door, which opens as he comes to it with the leader near. The
  # leader follows him beside his way, where a click finds the ground and
  # not him.
  guardian_talk "The labyrinth" guardian-labyrinth
  walk_to_point -3 7 1.0 || fail "the leader did not follow the guardian: at $(leader_at)"
  wait_for 120 "the labyrinth's first door to open" first_laby_door_open
  keep labyrinth-door-open
  way_to KhosaniLab 10 10
  # By the last room's door, which the lab lets a save be made from, to
  # the beast's trigger: gate A shuts behind the party and its intro plays.
  walk_to_point -10 -10 1.5 || fail "the leader did not come to the lab's last room: at $(leader_at)"
  walk_to_point -20 -20 0.5 sal_intro_began || fail "the Salamanka's intro did not begin: the leader at $(leader_at)"
  wait_console "^Cutscene GiantSalamanka-Intro stopped\$" 1 1800
  local began=$SECONDS
  game_wait_console "^Giant Salamanka hits \| hits Giant Salamanka for " 1 9000
  boss_faced_shot "Giant Salamanka" salamanka-fight
  fought_until "Giant Salamanka" sal_dead_after_changes 2700
  wait_console "^Cutscene GiantSalamanka-Death stopped\$" 1 1800
  echo "the heroes fought the Giant Salamanka for $((SECONDS - began)) s" >&2
  for stage in 1 2; do
    console_has "^Cutscene GiantSalamanka-Trans$stage plays\$" || fail "the Salamanka died without its change $stage"
  done
  wait_console "^Ruvizo acquired Summon Red Minotaur!\$" 1 600
  keep salamanka-fallen
  act_end rand-forestnite1 ghost_intro_played rand-forestnite1 ghost_killed rand-forestnite1 ghost_killed2 \
    KhosaniLab salstart KhosaniLab sal_trans1 KhosaniLab sal_trans2 KhosaniLab sal_killed KhosaniLab got_ring_of_fire
}

# The tiger rider's fight as the story's party fights it: "Boss Tiger Rider
# stage N" lines as it goes on, each of its scenes waited for from its start
# to its end. A fight of some minutes of the game's clock: the deadlines are
# twenty minutes of it.
tiger_scene() {
  game_wait_console "^Cutscene $1 plays\$" 1 12000
  wait_console "^Cutscene $1 stopped\$" 1 1800
}
intro_began() { console_has "^Cutscene Tiger-Intro plays\$"; }
# Whether creature $1 (1.5 above his feet) is in the picture.
boss_in_view() {
  creatures
  set -- $(line "Creature $1" | awk '{ print $5, $6 + 1.5, $7 }')
  [ $# = 3 ] && in_view $(screen_of "$1" "$2" "$3" behind)
}
# A picture $2 of the fight with boss $1 in it, as the camera comes to show
# him.
boss_shot() {
  poll_for 60 boss_in_view "$1" || echo "$1 stayed out of the picture for $2" >&2
  shot_now "$2"
}
# Whether the tiger is in the picture, or his scene $1 has begun first: the
# whole fight may be over within the minute a picture is waited for, and a
# late one would show the next level.
tiger_seen() { console_has "^Cutscene $1 plays\$" || boss_in_view "Tiger Rider"; }
# Whether a hero struck the tiger on foot (after his stage 3 began), or his
# escape came first.
tiger_struck_on_foot() {
  console_has "^Cutscene Tiger-Escape plays\$" ||
    awk '/^Boss Tiger Rider stage 3$/ { s = 1 } s && / hits Tiger Rider for / { f = 1; exit } END { exit !f }' "$tmp/$name.console"
}
# Whether the tiger's scene $1 has begun.
tiger_scene_began() { console_has "^Cutscene $1 plays\$"; }
tiger_escaped() { tiger_scene_began Tiger-Escape; }
# Whether the tiger's dismount scene is over. The fight goes on through
# it, and in it his blows took Ruvizo from two thirds of his bar to a
# tenth, where no heal can be given: the run skips it by Escape as it
# begins, as a player in a hurry does; a key that came after the scene's
# end opens the game menu, which it closes.
tiger_dismount_over() {
  console_has "^Cutscene Tiger-Dismount stopped\$" && return 0
  console_has "^Cutscene Tiger-Dismount plays\$" || return 1
  xdotool key --window "$wid" Escape
  poll_for 10 console_has "^Cutscene Tiger-Dismount stopped\$" || true
  sync_game
  [ "$(grep '^Showing screen: ' "$tmp/$name.console" | tail -1)" = "Showing screen: game menu" ] &&
    key_screen Escape hud
  console_has "^Cutscene Tiger-Dismount stopped\$" || return 1
  # He comes down among the heroes as they come out of the scene: a heal
  # the scene cut off is given at once.
  tiger_care
}
# The care a player gives the two heroes against the tiger. His blows come
# quickly (one every second or so, up to 17 each) on whichever hero he is
# at, and Heal recovers for ten seconds after a cast: a hero he keeps at
# takes more between two casts than a heal gives back. So the player casts
# Heal as soon as it is ready and the one worse off has lost a quarter of
# his bar, and, with Heal recovering, gives a hero below two fifths a
# potion from the bag, should it hold one (the temple's bag holds none:
# the story's first potions come in Eleh). The care is looked to between
# every two of the run's steps: a camera turned to find the tiger, or a
# picture awaited, once left the party untended for forty seconds of the
# game's clock while the tiger brought Rivud from 88 hit points to
# nothing.
tiger_care() {
  local i n hp low="" low_hp=0 low_top=0 m who
  scene_playing && return 0
  while read -r i n hp; do
    [ "$hp" -gt "${hp_top[$n]:-0}" ] && hp_top[$n]=$hp
    [ "$hp" -gt 0 ] || continue
    # The one with the least of his bar left.
    if [ -z "$low" ] || [ $((hp * low_top)) -lt $((low_hp * hp_top[$n])) ]; then
      low=$i low_hp=$hp low_top=${hp_top[$n]}
      who=$n
    fi
  done < <(members_hp)
  [ -n "$low" ] || fail "Tiger Rider brought the whole party down: $(grep ' hits ' "$tmp/$name.console" | tail -3 | tr '\n' ';')"
  [ $((low_hp * 4)) -lt $((low_top * 3)) ] || return 0
  m=$low
  # The hot key arms nothing while the mouse rests on the bar below, where
  # the last heal's aim left it: the hand goes back over the world first.
  xdotool mousemove --window "$wid" 320 200
  if heal_by_hand "$m" "$who"; then
    echo "Ruvizo healed $who, down to $low_hp of $low_top" >&2
  elif [ $((low_hp * 5)) -lt $((low_top * 2)) ] && drink_tonic "$m"; then
    echo "$who drank a potion at $low_hp of $low_top" >&2
  fi
  xdotool mousemove --window "$wid" 320 200
  return 0
}
# Whether the care above has a heal to give at once: Heal is ready (see
# heal_by_hand) and a hero has lost a quarter of his bar.
tiger_heal_due() {
  [ $(($(game_ms) - healed_at)) -ge 10500 ] || return 1
  members_hp | awk -v top="$(for n in "${!hp_top[@]}"; do echo "$n=${hp_top[$n]}"; done | tr '\n' ' ')" '
    BEGIN { n = split(top, t, " "); for (i = 1; i <= n; i++) { split(t[i], p, "="); m[p[1]] = p[2] } }
    $3 > 0 && $3 * 4 < m[$2] * 3 { f = 1 } END { exit !f }'
}
# Command $@ as a wait's condition in the tiger's fight: the party is cared
# for at each try, and a party all down fails the run. The care comes
# first: a condition that holds at once (the next stage begun, the tiger
# in the picture) would otherwise pass over a hero his last blows left
# low.
tiger_tended() {
  scene_playing || tiger_care
  "$@"
}
# Sends the one in control at the tiger by a click on him, as a player
# does: the camera, which follows that hero, is turned toward the tiger if
# he is out of the picture, a turn at a time, given up as soon as a heal
# is due; a few spots about him are tried for the game's pick.
tiger_clicked() {
  local x y z
  creatures
  set -- $(line "Creature Tiger Rider" | awk '{ print $5, $6 + 1.2, $7 }')
  [ $# = 3 ] || return 1
  x=$1 y=$2 z=$3
  face_point "$x" "$y" "$z" tiger_heal_due || return 1
  tiger_heal_due && return 1
  set -- $(screen_of "$x" "$y" "$z" behind)
  in_view "$@" || return 1
  pick_about "$1" "$2" "^Pick code 3 .* on Tiger Rider" tiger_heal_due "0 0" "0 -15" "0 15" "-15 0" "15 0" ||
    return 1
  xdotool click --window "$wid" 1
  sync_game
}
# The hero in control, by name, in the newest party listing.
in_control() {
  awk '/^Member [0-9]*: / && / \(controlled\)/ { c = $3 } /^Level .*, [0-9]* members$/ { last = c; c = "" }
    END { print last }' "$tmp/$name.console"
}
# Fights the tiger until command $1 holds, $2 s of the game's clock at
# most: the party is cared for all the while, and the hero in control is
# sent at the tiger whenever ten seconds of the game's clock pass without
# a blow of his on him (the other fights by himself; the one in control
# stands where a heal or a click left him).
tiger_fought() {
  local until=$1 most=$2 began now quiet hits who
  began=$(game_s) quiet=$began who=$(in_control)
  hits=$(console_count "^$who hits Tiger Rider for ")
  while ! $until; do
    now=$(game_s)
    [ $((now - began)) -lt "$most" ] || fail "Tiger Rider still fights after $most s of the game's clock: $(line "Creature Tiger Rider")"
    if [ "$(in_control)" != "$who" ]; then
      who=$(in_control) quiet=$now
      hits=$(console_count "^$who hits Tiger Rider for ")
    elif [ "$(console_count "^$who hits Tiger Rider for ")" -gt "$hits" ]; then
      hits=$(console_count "^$who hits Tiger Rider for ")
      quiet=$now
    elif [ $((now - quiet)) -ge 10 ] && ! scene_playing; then
      control_standing
      tiger_clicked || true
      quiet=$(game_s)
    fi
    poll_for 1 tiger_tended "$until" && break
  done
}
# The care's margins over the fight, from the console's lines: each hero's
# blows taken and fewest hit points after a blow of the tiger, and the
# heals.
tiger_margins() {
  awk '/^Tiger Rider hits / { n = $4; hp = $7 + 0; b[n]++; if (!(n in lo) || hp < lo[n]) lo[n] = hp }
    /^Ruvizo releases Heal on / { h++ }
    END { for (n in lo) printf "%s %d blows, lowest %d; ", n, b[n], lo[n]; printf "heals %d", h }' "$tmp/$name.console"
}
act2() {
  # The tiger's blows come quickly, in runs of three or four within two
  # seconds, and a heal takes the run a dozen of the game's turns and as
  # many of its own steps: on a loaded machine, at 100 or 150 ms a frame, a
  # heal seen due came ten seconds of the game's clock later, when Rivud
  # had gone from 65 hit points to 17. The act's game keeps the wall's
  # pace at the frame cap, 50 ms a frame: the fight's minute or two of the
  # game's clock is played as a player sees it.
  export ORRIMUND_FRAME_STEP_MS=50
  act_start TempleInt
  # The hall takes only Ruvizo and Rivud.
  [ "$(members)" = 2 ] || fail "not two heroes in the hall: $(grep '^Member ' "$tmp/$name.console" | tail -4)"
  heal_put_on_first_button
  walk_to_point 0 -6 0.5 intro_began || fail "the tiger's intro did not begin: the leader at $(leader_at)"
  wait_console "^Cutscene Tiger-Intro stopped\$" 1 1800
  wait_console "^Boss Tiger Rider stage 1\$"
  local began=$SECONDS game_began
  game_began=$(game_s)
  # In the saddle he rides round the heroes and throws his spears until he
  # comes close: they strike at him when he does.
  game_poll 600 tiger_tended console_has " hits Tiger Rider for " ||
    fail "nobody struck the tiger in 600 s of the game's clock"
  poll_for 60 tiger_tended tiger_seen Tiger-Dismount || echo "Tiger Rider stayed out of the picture for tiger-fight" >&2
  console_has "^Cutscene Tiger-Dismount plays\$" || shot_now tiger-fight
  tiger_fought tiger_dismount_over 1200
  game_poll 120 tiger_tended console_has "^Boss Tiger Rider stage 3\$" ||
    fail "the tiger did not come to his stage 3 in 120 s of the game's clock"
  tiger_fought tiger_struck_on_foot 600
  poll_for 60 tiger_tended tiger_seen Tiger-Escape || echo "Tiger Rider stayed out of the picture for tiger-on-foot" >&2
  console_has "^Cutscene Tiger-Escape plays\$" || shot_now tiger-on-foot
  tiger_fought tiger_escaped 1200
  wait_console "^Cutscene Tiger-Escape stopped\$" 1 1800
  # A hero's blow brought him to 0, before his escape.
  awk '/^Cutscene Tiger-Escape plays$/ { exit } /^(Ruvizo|Rivud) hits Tiger Rider for [0-9]+, -?[0-9]+ left/ {
    split($0, w, ", "); if (w[2] + 0 <= 0) f = 1 } END { exit !f }' "$tmp/$name.console" ||
    fail "no hero's blow brought the tiger down: $(grep 'hits Tiger Rider' "$tmp/$name.console" | tail -3)"
  echo "the heroes fought the tiger rider for $((SECONDS - began)) s ($(($(game_s) - game_began)) s of the game's clock); $(tiger_margins)" >&2
  tiger_scene Act2-Outro
  wait_console "ENDING LOAD OF eleh" 1 1800
  wait_console "^Switching char\.\$"
  sync_game
  keep in-eleh
  act_end TempleInt tiger_killed TempleInt act2_done
}

# The riders' encounters: a roll that a rider's ring forces leads to his
# road, where his intro plays as the party arrives (his trigger lies 6
# ahead of the start). The party fights him, in the saddle and on foot
# among what he brings to the fight, until he escapes and his road's way
# back opens; as a player does, it is sent at him by a click when it has
# not struck him for a while (an archer keeps her distance). The heroes
# take his blows and his companions' but in an act that made them immortal,
# and are healed as a player heals them.
rider_intro_began() { console_has "^Cutscene $1-Intro plays\$"; }
rider_struck() { [ "$(console_count " hits $1 for ")" -gt "$2" ]; }
# A picture $3 of the fight with rider $1 (scenes $2) in it, as the camera
# comes to show him, unless he escapes first.
rider_seen() { console_has "^Cutscene $2-Escape plays\$" || boss_in_view "$1"; }
rider_shot() {
  poll_for 20 rider_seen "$1" "$2" || echo "$1 stayed out of the picture for $3" >&2
  console_has "^Cutscene $2-Escape plays\$" || shot_now "$3"
}
# Whether the rider's scene $1 is over. His getting down is a scene the
# fight goes on through: in the Ghost Rider's he and a Servant took
# Rivadara from two thirds of her bar to under a third, where no heal can
# be given. With the heroes taking blows the run skips it by Escape as it
# begins, as a player in a hurry does; a key that came after the scene's
# end opens the game menu, which it closes.
rider_scene_over() {
  console_has "^Cutscene $1 stopped\$" && return 0
  console_has "^Cutscene $1 plays\$" || return 1
  if [ -z "${immortal_on:-}" ]; then
    xdotool key --window "$wid" Escape
    poll_for 10 console_has "^Cutscene $1 stopped\$" || true
    sync_game
    [ "$(grep '^Showing screen: ' "$tmp/$name.console" | tail -1)" = "Showing screen: game menu" ] &&
      key_screen Escape hud
  fi
  console_has "^Cutscene $1 stopped\$"
}
# Fights rider $1 until scene $2 plays: the party is sent at him by a
# click whenever 10 s pass without a hero's blow, and a hero whose bar runs
# below three fifths is healed as a player heals him (the shortest bar
# first); his getting down is skipped as it begins.
rider_fought() {
  local blows
  while ! console_has "^Cutscene $2 plays\$"; do
    [ $(($(game_s) - game_began)) -lt 2700 ] || fail "$1 still rides after 2700 s of the game's clock: $(line "Creature $1")"
    party_standing || fail "$1 brought the whole party down: $(grep ' hits ' "$tmp/$name.console" | tail -3 | tr '\n' ';')"
    blows=$(heroes_blows)
    if poll_for 10 heroes_struck_or_below "$blows"; then
      tend_party_early shortest
    else
      console_has "^Cutscene $2 plays\$" || click_foe "$1" || true
    fi
  done
  case "$2" in *-Dismount) rider_scene_over "$2" || true ;; esac
  wait_console "^Cutscene $2 stopped\$" 1 1800
}
# rider_shot's picture, the party tended while it is awaited.
rider_shot_tended() {
  poll_for 20 tended_early shortest rider_seen "$1" "$2" || echo "$1 stayed out of the picture for $3" >&2
  console_has "^Cutscene $2-Escape plays\$" || shot_now "$3"
}
# On a rider's road the heroes take on his companions by themselves, and a
# click that sends them at him is a long business for the run (the camera
# turned, the mouse moved over him until the game picks him), through
# which nobody is watched or healed: in the saddle before his first blow
# it let him take Ruvizo from 26 to nothing. As a player does, the run
# clicks only when the heroes have struck nobody for a while. A hero's
# blow is a line whose striker is one word (the foes' names have two).
heroes_blows() { console_count "^[A-Za-z]* hits "; }
heroes_struck_or_below() { [ "$(heroes_blows)" -gt "$1" ] || party_below; }
# The first of the rider's companions still standing in a new listing, by
# name ("Bone Servant#1"); none once all lie.
companion_standing() {
  creatures
  awk '/^[0-9]+ creatures$/ { last = buf; buf = ""; next } /^Creature .* at / { buf = buf $0 "\n" } END { printf "%s", last }' \
    "$tmp/$name.console" | grep "^Creature Bone " | grep -v " dead text " | head -1 | sed 's/^Creature \(.*\) at .*/\1/'
}
# His companions fight on after his escape, and would follow the party on
# its walk back to the road's way out, striking at whoever leads: as a
# player does, the party strikes them down first, sent at each by a click
# when it lets one be, the heroes healed meanwhile. One it cannot come to
# in five minutes of the game's clock is left behind.
companions_fought() {
  local c hits began
  began=$(game_s)
  while c=$(companion_standing) && [ -n "$c" ]; do
    if [ $(($(game_s) - began)) -ge 300 ]; then
      echo "$c still stands after 300 s of the game's clock: $(line "Creature $c")" >&2
      return 0
    fi
    party_standing || fail "the $1's companions brought the whole party down: $(grep ' hits ' "$tmp/$name.console" | tail -3 | tr '\n' ';')"
    hits=$(heroes_blows)
    if poll_for 10 heroes_struck_or_below "$hits"; then
      tend_party_early shortest
    else
      click_foe "$c" || true
    fi
  done
}
map_fight() {
  local rider scenes shots blows
  case "$(echo "$1" | tr A-Z a-z)" in
    rand-forestnite1) rider="Ghost Rider" scenes=Ghost shots=ghost ;;
    rand-hills01) rider="Phoenix Rider" scenes=PHNX shots=phoenix ;;
    *) return 0 ;;
  esac
  # The road by day or night without him: the encounter is backed out of.
  poll_for 10 rider_intro_began "$scenes" || return 0
  party_below >/dev/null || true
  wait_console "^Cutscene $scenes-Intro stopped\$" 1 1800
  began=$SECONDS game_began=$(game_s)
  ask creature_hp "living creatures\$" >/dev/null
  echo "on the road: $(awk '/^Creature .* hp .* of /{ b = b "; " $0 } /living creatures$/{ l = b; b = "" } END { print substr(l, 3) }' "$tmp/$name.console")" >&2
  # His companions may take the heroes on first: the one in control is
  # sent at him by a click whenever 10 s pass without a hero's blow, as a
  # player clicks the rider again; a hero whose bar runs below three
  # fifths is healed as a player heals him.
  while ! rider_struck "$rider" 0; do
    [ $(($(game_s) - game_began)) -lt 900 ] || fail "nobody struck the $rider in 900 s of the game's clock: $(grep ' hits ' "$tmp/$name.console" | tail -3)"
    party_standing || fail "the $rider and his companions brought the whole party down: $(grep ' hits ' "$tmp/$name.console" | tail -3 | tr '\n' ';')"
    blows=$(heroes_blows)
    if poll_for 10 heroes_struck_or_below "$blows"; then
      tend_party_early shortest
    else
      rider_struck "$rider" 0 || click_foe "$rider" || true
    fi
  done
  rider_shot_tended "$rider" "$scenes" "$shots-fight"
  rider_fought "$rider" "$scenes-Dismount"
  # Three heroes may bring him down on foot before a picture shows him.
  rider_shot_tended "$rider" "$scenes" "$shots-on-foot"
  rider_fought "$rider" "$scenes-Escape"
  echo "the heroes fought the $rider for $((SECONDS - began)) s; heals: $(console_count '^Ruvizo releases Heal on ')" >&2
  if [ -n "${immortal_on:-}" ]; then
    keep "$shots-escaped"
    return 0
  fi
  # His companions outlast him, striking on while a still picture would be
  # awaited: the picture is taken as it stands.
  shot_now "$shots-escaped"
  companions_fought "$rider"
  # The heroes they have hurt are healed before the walk back, the second
  # by a tonic, if the bag holds one, while Heal recovers.
  for _ in 1 2; do
    party_below shortest || break
    tend_party_early shortest
  done
  echo "after the $rider's companions: $(members_hp | tr '\n' ';'); heals: $(console_count '^Ruvizo releases Heal on ')" >&2
}
# Both riders met on the map's roads in this act: each one's intro played.
riders_met() { console_has "^Cutscene Ghost-Intro plays\$" && console_has "^Cutscene PHNX-Intro plays\$"; }

# Waits for hero $1 to join the party after the talk: the game's word of it
# and one member more.
more_members() { [ "$(members)" -gt "$members0" ]; }
joins() {
  wait_console "^Message: .* has joined the party!\$" $((joined0 + 1)) 600
  [ "$log_match" = "Message: $1 has joined the party!" ] || fail "not $1 joined: $log_match"
  wait_for 60 "$1 to join the party" more_members
}
act3() {
  # The act's walks (to the pens' people, across the map twice, and back out
  # of the encounters the map rolls) take minutes of the game's clock, and
  # its riders' fights are the heroes' own, healed as a player heals them:
  # its game counts 150 ms a frame, thrice the frame cap's pace, where at a
  # quarter second the run's heal came too late (Ruvizo went from 91 to
  # nothing in ten of the Ghost Rider's blows).
  export ORRIMUND_FRAME_STEP_MS=150
  act_start eleh
  # The second act's end took Ruvizo away.
  ! grep "^Member [0-9]*: " "$tmp/$name.console" | tail -"$(members)" | grep -q "^Member [0-9]*: Ruvizo " ||
    fail "Ruvizo is still in the party in Eleh"
  # Ruvizo, found in the pens, opens the way out by joining.
  ask_along 'Ruvizo#$npc' "Come with me"
  joins Ruvizo
  keep ruvizo-joined
  # The heroes take the riders' blows and their companions' on the map's
  # roads: a hero whose bar runs low is healed as a player heals him, by
  # Ruvizo's Heal from his first hot button or a potion from the bag.
  heal_put_on_first_button
  way_to worldmap1 -8 0
  landmark Vozido -10 -18
  walk_to_point 2 3 1.0 || fail "the leader did not walk up to Rivadara: at $(leader_at)"
  ask_along 'Rivadara#npc' "Come with us"
  joins Rivadara
  keep rivadara-joined
  ask party_points "^[0-9]* members\$" >/dev/null
  grep "^Member [0-9]* .* level " "$tmp/$name.console" | tail -"$(members)" >&2
  way_to worldmap1 -10 0
  # The rings of light and fire came with the story's stages, and their
  # riders wait on the map's roads: every roll of the map leads to one not
  # met yet. The walks so far may have been too short for a roll; the
  # party walks the map until it has met both.
  # A rider's fight begins as the party arrives on his road: each
  # encounter of these walks is gone through with its fight started at once.
  for _ in 1 2 3; do
    riders_met && break
    roam_map_fighting -8 8 8 -4
  done
  riders_met || fail "the riders were not both met on the map's roads"
  landmark Shenwu 5 21
  act_end eleh found_ruvizo Vozido found_rivadara2 rand-forestnite1 ghost_intro_played rand-forestnite1 ghost_killed2 \
    rand-hills01 phoenix_intro_played rand-hills01 phoenix_killed2
}

# Whether creature $1 has fallen: in the newest listing he lies dead, or
# his body has gone once his death has played.
fallen() {
  creatures
  awk '/^[0-9]+ creatures$/ { block = current; current = ""; next } { current = current $0 "\n" }
    END { printf "%s", block }' "$tmp/$name.console" | grep "^Creature $1 at" | grep -qv " dead " && return 1
  return 0
}
# The Phoenix Rider, brought to 0, rises with half her hit points: her end
# is her second fall, after a blow that found her risen.
phoenix_rose() {
  awk '/ hits Phoenix Rider#1 for [0-9]+, -?[0-9]+ left/ { split($0, w, ", "); left = w[2] + 0
    if (left <= 0) fell = 1; else if (fell) rose = 1 } END { exit !rose }' "$tmp/$name.console"
}
phoenix_ended() { phoenix_rose && fallen "Phoenix Rider#1"; }
riders_ended() { fallen "Dadevoz Ivido#1" && phoenix_ended; }
shrine_intro_began() { console_has "^Cutscene SERP-PHNX-Intro plays\$"; }
calvek_intro_began() { console_has "^Cutscene Calvek-Intro plays\$"; }
oni_engaged() { console_has "^Calvek Oni hits \\| hits Calvek Oni for "; }
calvek_changed() { console_has "^Cutscene Calvek-Trans plays\$"; }
# A blow on Calvek since $1 of them, or his change.
calvek_struck_or_changed() { calvek_changed || rider_struck Calvek "$1"; }
# Whether Calvek stands where the newest listing has him: not fading out or
# in at a teleport, when a click would find nobody there.
calvek_standing() {
  creatures
  case "$(line "Creature Calvek")" in "" | *" ai 3/51 "* | *" ai 3/52 "*) return 1 ;; esac
}
# His teleports may bring Calvek by the hall's way out, and the one in
# control, chasing him, onto it: the game asks whether to leave for the
# forest and stands still until the question is answered. A player stays.
stay_in_temple() {
  popup_open || return 0
  echo "the way out asked: $(last "^Popup .*: ")" >&2
  popup_button No
  wait_for 30 "the way out's question to close" popup_closed
}
# A step of the one in control toward Calvek, as a player walks up to a foe
# too far off for a click on him to reach: a click on the ground 6 nearer
# him, or halfway to him when he is nearer than that.
toward_calvek() {
  local cx cz
  set -- $(at_of Calvek)
  [ $# = 3 ] || return 1
  cx=$1 cz=$3
  set -- $(leader_at)
  [ $# = 2 ] || return 1
  set -- $(awk -v a="$1" -v b="$2" -v x="$cx" -v z="$cz" 'BEGIN {
    d = sqrt((x - a) ^ 2 + (z - b) ^ 2); s = d > 12 ? 6 / d : 0.5; print a + (x - a) * s, b + (z - b) * s }')
  set -- $(screen_of "$1" 0 "$2" behind)
  in_view "$@" || return 1
  click_xy "$1" "$2"
}
# Where Calvek Oni stands in the newest listing: "x z".
oni_at() {
  creatures
  grep "^Creature Calvek Oni at " "$tmp/$name.console" | tail -1 | awk '{ print $5, $7 }'
}
act4() {
  # Calvek's fight and Calvek Oni's take minutes of the game's clock, and
  # his fight's length varies widely (from under three minutes to over seven
  # in runs alike): the act's game counts 150 ms of its clock a frame,
  # thrice the frame cap's pace, so that a loaded machine's slow frames
  # still bring the longest to its end soon. At a quarter second a frame
  # the run's clicks, which keep the heroes on him, came too seldom in the
  # game's time: the heroes let him be, and he had not changed after half
  # an hour of the game's clock.
  export ORRIMUND_FRAME_STEP_MS=150
  act_start Shenwu
  # The riders' blows would bring the heroes down over the fight, where a
  # player would heal.
  ask immortal "^Players_immortal is TRUE" >/dev/null
  # Dadevoz Ivido and the Phoenix Rider stand beyond the trigger of their
  # intro, on foot: the shrine has no horse for them.
  walk_to_point 0 -8 0.5 shrine_intro_began || fail "the riders' intro did not begin: the leader at $(leader_at)"
  wait_console "^Cutscene SERP-PHNX-Intro stopped\$" 1 1800
  local began=$SECONDS
  game_wait_console "^Dadevoz Ivido#1 hits \|^Phoenix Rider#1 hits \| hits Dadevoz Ivido#1 for \| hits Phoenix Rider#1 for " 1 9000
  boss_shot "Dadevoz Ivido#1" shrine-fight
  ask bosses "^[0-9]* bosses\$" >/dev/null
  grep "^Boss \(Dadevoz Ivido\|Phoenix Rider\)#1 " "$tmp/$name.console" | tail -2 >&2
  game_poll 2700 riders_ended || fail "waited 2700 s of the game's clock for the riders to fall"
  echo "the heroes fought the shrine's riders for $((SECONDS - began)) s" >&2
  keep riders-fallen
  way_to jadetemple 0 18
  # Calvek waits beyond the trigger of his intro, which the party's
  # arrival may already start.
  poll_for 10 calvek_intro_began || walk_to_point 0 -6 0.5 calvek_intro_began ||
    fail "Calvek's intro did not begin: the leader at $(leader_at)"
  wait_console "^Cutscene Calvek-Intro stopped\$" 1 1800
  began=$SECONDS game_began=$(game_s)
  game_wait_console "^Calvek hits \| hits Calvek for " 1 9000
  boss_shot Calvek calvek-fight
  # At his fall he changes into Calvek Oni, who fights on in his place.
  # Left to themselves the heroes let him be for long stretches of the
  # game's clock: his Freeze holds one for 30 s and his Blind keeps one
  # from seeing him past arm's length, and his teleports take him out of
  # the picture, where the others never turn on him: a fight had 60 s of
  # the game's clock without a blow, and on a loaded machine, whose frames
  # come slowly, one so drawn out outran its deadline. As a player does,
  # the one in control turns to him (the others take on only foes in the
  # picture) and clicks him whenever 10 s pass without a blow on him; he
  # comes back 15 from a hero, as far as a click reaches, so one too far
  # off is first walked toward. The one in control may be frozen all the same: the frames'
  # pace above is what keeps the longest fights within the deadline.
  local hits
  while ! calvek_changed; do
    [ $(($(game_s) - game_began)) -lt 1800 ] || fail "Calvek has not changed after 1800 s of the game's clock: $(line "Creature Calvek")"
    stay_in_temple
    hits=$(console_count " hits Calvek for ")
    poll_for 10 calvek_struck_or_changed "$hits" || calvek_changed || ! calvek_standing || click_foe Calvek ||
      toward_calvek || true
  done
  wait_console "^Cutscene Calvek-Trans stopped\$" 1 1800
  echo "the heroes fought Calvek for $((SECONDS - began)) s" >&2
  # Calvek Oni comes on from the hall's far end; a party that ended
  # Calvek's fight beyond his sight walks up to him, as a player would.
  poll_for 45 oni_engaged || {
    set -- $(oni_at)
    [ $# = 2 ] || fail "no Calvek Oni among the creatures"
    walk_to_point "$1" "$2" 6 oni_engaged || fail "Calvek Oni never fought: the leader at $(leader_at), he at $*"
  }
  boss_shot "Calvek Oni" calvek-oni-fight
  game_wait_console "^Cutscene Calvek-Death plays\$" 1 18000
  wait_console "^Cutscene Calvek-Death stopped\$" 1 1800
  echo "the heroes fought Calvek and Calvek Oni for $((SECONDS - began)) s" >&2
  keep calvek-fallen
  act_end Shenwu phoenix_serpent Shenwu serpent_dead Shenwu phoenix_dead jadetemple calvek_intro \
    jadetemple calvek_xform jadetemple calvek_dead jadetemple got_ring_of_jade
}

# Whether Qifeng, sent from the hall's side, has stopped at its middle
# (the demo's meeting place, -3 -2).
qifeng_stands() {
  ask ai_dump "^Qifeng at " | awk '/AI_STATE_TRAVELING/ { exit 1 }
    { x = $3; z = $5 + 0; exit !((x + 3) ^ 2 + (z + 2) ^ 2 < 4) }'
}
stronghold_loads() { console_count "ENDING LOAD OF [Kk]hosani[Ss]trng"; }
more_stronghold_loads() { [ "$(stronghold_loads)" -gt "$1" ]; }
act5() {
  # Qifeng's walk, the map's walk and its encounters, and Titus's fight
  # take minutes of the game's clock: the act's game counts a frame as the
  # most a frame may count.
  export ORRIMUND_FRAME_STEP_MS=$story_step_ms
  act_start jadetemple
  # Calvek Oni's fall took three heroes away; Qifeng, whom it sent, ends
  # the act in the temple by his talk.
  [ "$(members)" = 1 ] || fail "not Ruvizo alone in the temple: $(grep '^Member ' "$tmp/$name.console" | tail -4)"
  local loads
  loads=$(stronghold_loads)
  # He comes to the hall's middle; the party's fight may have ended far
  # from there, so Ruvizo walks over to him once he stands.
  poll_for 120 qifeng_stands || fail "Qifeng did not come: $(ask ai_dump "^Qifeng at ")"
  set -- $(ask ai_dump "^Qifeng at ")
  walk_to_point "$3" "${5%:}" 5 || fail "Ruvizo did not get to Qifeng: the leader at $(leader_at)"
  # The talk's end takes the party on: the stronghold loads, and its
  # guardian's talk may open before a wait for Qifeng's box to close would
  # see it closed.
  talk_to Qifeng 1
  read_on
  click_line "Choice To the stronghold"
  read_on
  click_line 'Choice "Farewell."'
  wait_for 120 "the stronghold to load" more_stronghold_loads "$loads"
  sync_game
  keep in-khosanistrng
  # With the Ring of Fire won, the guardian speaks of the portal as the
  # party arrives.
  guardian_talk "The portal" guardian-portal
  [ "$(members)" = 4 ] || fail "the three did not come back: $(grep '^Member ' "$tmp/$name.console" | tail -4)"
  # Titus cannot be hurt but by a party holding the Ring of Stone.
  [ "$(holds "Ring of Stone")" -ge 1 ] || fail "no Ring of Stone in the bag: $(listing | tr '\n' ' ')"
  way_to worldmap1 0 -8
  # Titus's intro starts as the party arrives: its camera moves on, and
  # the picture is taken as it is.
  keep_as_is=1 landmark IkaemosBottomInt2 -21 -8
  # He waits 12 ahead of the start; his intro plays as the party arrives.
  # His blows are light, but a hero whose bar runs below half is healed
  # all the same, as a player heals him.
  wait_console "^Cutscene Titus-Intro plays\$" 1 1800
  wait_console "^Cutscene Titus-Intro stopped\$" 1 1800
  local began=$SECONDS
  fight_wait_console "^Titus hits \| hits Titus for " 1 6000
  boss_shot_tended Titus titus-fight
  fight_wait_console "^Cutscene Titus-Death plays\$" 1 12000
  wait_console "^Cutscene Titus-Death stopped\$" 1 1800
  echo "the heroes fought Titus for $((SECONDS - began)) s" >&2
  keep titus-fallen
  act_end jadetemple got_ring_of_jade KhosaniStrng act4_intro IkaemosBottomInt2 titus_intro \
    IkaemosBottomInt2 trapped_titus
}

# A picture $2 of the fight with boss $1 in it, as the camera comes to show
# him, the party tended meanwhile.
boss_shot_tended() {
  poll_for 60 tended boss_in_view "$1" || echo "$1 stayed out of the picture for $2" >&2
  shot_now "$2"
}
# A hero in control who has fallen sends nobody anywhere: a player takes
# control of one still standing, by his portrait's key.
control_standing() {
  local m
  ask party_positions "^Level .*, [0-9]* members\$" >/dev/null
  m=$(awk '/^Member [0-9]*: / { sub(":", "", $2); b = b $2 " " int($9) (/ \(controlled\)/ ? " c" : "") "\n" }
    /^Level .*, [0-9]* members$/ { last = b; b = "" }
    END { n = split(last, l, "\n"); for (i = 1; i <= n; i++) { split(l[i], f, " "); if (f[3] == "c" && f[2] > 0) exit
      if (f[2] > 0 && up == "") up = f[1] } print up }' "$tmp/$name.console")
  [ -n "$m" ] || return 0
  xdotool key --window "$wid" "F$((5 + m))"
  sync_game
}
# Whether boss $1 was struck since his count of blows was $2, or a hero's
# bar has run below half.
boss_struck_or_low() { [ "$(console_count " hits $1 for ")" -gt "$2" ] || party_low; }
# Fights boss $1 until scene $2 plays, $3 s of the game's clock at most: a
# hero whose bar runs below half is healed as a player heals him, and the
# party is sent at the boss by a click whenever 10 s pass without a blow on
# him (he teleports out of their reach, or throws the one in control). The
# pairs after: a line of his stages and the picture taken once it has come,
# as the camera shows him.
boss_fought() {
  local boss=$1 scene=$2 most=$3 began hits
  shift 3
  began=$(game_s)
  while ! console_has "^Cutscene $scene plays\$"; do
    [ $(($(game_s) - began)) -lt "$most" ] || fail "$boss still fights after $most s of the game's clock: $(line "Creature $boss")"
    party_standing || fail "$boss brought the whole party down: $(line "Creature $boss")"
    if [ $# -ge 2 ] && console_has "$1"; then
      boss_shot_tended "$boss" "$2"
      shift 2
      continue
    fi
    hits=$(console_count " hits $boss for ")
    if poll_for 10 boss_struck_or_low "$boss" "$hits"; then
      tend_party
    else
      control_standing
      console_has "^Cutscene $scene plays\$" || click_foe "$boss" || true
    fi
  done
}
pyrul_intro_began() { console_has "^Cutscene Pyrul-Intro plays\$"; }
# Before a boss a player sees that Ruvizo's Heal is on his first hot
# button, where the run's heals look for it: his portrait's key takes
# control of him, and on the spells screen Heal, the first spell of his
# roll-out, is carried onto the first hot button.
heal_on_first_button() {
  local r
  r=$(members_hp | awk '$2 == "Ruvizo" { print $1 }')
  [ -n "$r" ] || fail "no Ruvizo in the party to heal: $(grep '^Member ' "$tmp/$name.console" | tail -4)"
  xdotool key --window "$wid" "F$((5 + r))"
  sync_game
  key_screen c spells
  drag 110 156 170 216 320 286 530 416
  keep ruvizo-heal
  key_screen Escape hud
}
act5b() {
  # Pyrul's three stages take minutes of the game's clock: the act's game
  # counts 150 ms of its clock a frame, thrice the frame cap's pace.
  export ORRIMUND_FRAME_STEP_MS=150
  act_start IkaemosBottomInt2
  way_to worldmap1 16 -20
  # The landmark leads in by the stronghold's variant of Pyrul's turn, whose
  # script opens the way to the hall.
  local opened
  opened=$(console_count "^enabled kl2\$")
  landmark KhosaniStrng 20 -6
  console_has "^enabled kl2\$" $((opened + 1)) || fail "the stronghold did not open its way to Pyrul's hall"
  way_to KhosaniLab2 -10 10
  # His intro plays at "$salstart", 8 ahead of the start; gate A shuts.
  walk_to_point 0 -10 0.5 pyrul_intro_began || fail "Pyrul's intro did not begin: the leader at $(leader_at)"
  wait_console "^Cutscene Pyrul-Intro stopped\$" 1 1800
  local began=$SECONDS
  fight_wait_console "^Pyrul hits \| hits Pyrul for " 1 9000
  boss_shot_tended Pyrul pyrul-fight
  # His sweeps and fire bring the heroes' bars down over the fight: the run
  # heals them as a player does.
  boss_fought Pyrul Pyrul-Death 5400 "^Boss Pyrul stage 2\$" pyrul-stage2 "^Boss Pyrul stage 3\$" pyrul-stage3
  for stage in 2 3; do
    console_has "^Boss Pyrul stage $stage\$" || fail "Pyrul fell without his stage $stage"
  done
  wait_console "^Cutscene Pyrul-Death stopped\$" 1 1800
  echo "the heroes fought Pyrul for $((SECONDS - began)) s" >&2
  # A hero's blow brought him down, not the console.
  awk '/^Cutscene Pyrul-Death plays$/ { exit } / hits Pyrul for [0-9]+, -?[0-9]+ left/ {
    split($0, w, ", "); if (w[2] + 0 <= 0) f = 1 } END { exit !f }' "$tmp/$name.console" ||
    fail "no hero's blow brought Pyrul down: $(grep 'hits Pyrul for' "$tmp/$name.console" | tail -3)"
  keep pyrul-fallen
  # The hall keeps saves out once his fight has begun: the party leaves by
  # gate B, open since his fall, for the world map, and saves there.
  way_to worldmap1 0 14
  act_end IkaemosBottomInt2 trapped_titus KhosaniLab2 pyrulstart KhosaniLab2 trapped_pyrul
  [ "$(save_flag "$kept/orrimund0.sav" OdrinExt02 trapped_deviziv)" != 1 ] || fail "Deviziv is trapped in the branch's save"
}

deviziv_intro_began() { console_has "^Cutscene Deviziv-Intro plays\$"; }
# Enters level $1 by the way at ($2, $3) as way_to does, where the walk may
# pass by another way out first: its question (not $4, the wanted one's)
# is answered No, as a player stays, and the walk goes on. On a loaded
# machine the walk from the abbey's gate to its yard's way met the world
# map's.
way_to_asked() {
  local level=$1 x=$2 z=$3 question=$4
  for _ in 1 2 3 4; do
    walk_to_point "$x" "$z" 0.5 exit_popup || fail "no question at the way to $level at ($x, $z): at $(leader_at)"
    if [ "$(last "^Popup New Area: ")" = "Popup New Area: $question" ]; then
      keep "to-$level"
      loads_after "$level" popup_button Yes
      sync_game
      keep "in-$level"
      return 0
    fi
    echo "the walk to $level met another way: $(last "^Popup New Area: ")" >&2
    popup_button No
    wait_for 30 "the way's question to close" popup_closed
  done
  fail "the walk to $level met other ways four times: at $(leader_at)"
}
# tend_party_early in Deviziv's fight, whose end is his scene's beginning.
tend_against_deviziv() {
  scene_playing && return 0
  party_below || return 0
  if heal_by_hand "$low_member" "$low_name"; then
    echo "Ruvizo healed $low_name, down to $(members_hp | awk -v n="$low_name" '$2 == n { print $3 }') of ${hp_top[$low_name]}" >&2
  elif ! scene_playing && drink_tonic "$low_member"; then
    echo "$low_name drank a potion" >&2
  fi
  return 0
}
tended_against_deviziv() {
  "$@" && return 0
  scene_playing && return 1
  party_standing || fail "the party has fallen: $(grep ' hits \|^Deviziv.s ' "$tmp/$name.console" | tail -3 | tr '\n' ';')"
  party_below && tend_against_deviziv
  return 1
}
# Whether Deviziv was struck since his count of blows was $1, or a hero's
# bar has run below three fifths: his beam takes 125 hit points at once,
# and a hero healed only below half would be left for it to end.
deviziv_struck_or_below() { rider_struck Deviziv "$1" || party_below; }
# Fights Deviziv until his death scene plays, $1 s of the game's clock at
# most: a hero whose bar runs below three fifths is healed as a player
# heals him, and the party is sent at him by a standing hero's click
# whenever 10 s of the game's clock pass without a blow on him (he
# teleports out of their reach, or throws the one in control), also while
# a hero stays low with nothing to heal him. A picture of his second stage
# once it has come.
deviziv_fought() {
  local most=$1 began hits seen sent shot=""
  began=$(game_s) sent=$(game_s) seen=$(console_count " hits Deviziv for ")
  while ! console_has "^Cutscene Deviziv-Death plays\$"; do
    [ $(($(game_s) - began)) -lt "$most" ] || fail "Deviziv still fights after $most s of the game's clock: $(line "Creature Deviziv")"
    party_standing || fail "Deviziv brought the whole party down: $(grep ' hits \|^Deviziv.s ' "$tmp/$name.console" | tail -3 | tr '\n' ';')"
    if [ -z "$shot" ] && console_has "^Boss Deviziv stage 2\$"; then
      shot=1
      poll_for 60 tended_against_deviziv boss_in_view Deviziv || echo "Deviziv stayed out of the picture for deviziv-stage2" >&2
      shot_now deviziv-stage2
      continue
    fi
    hits=$(console_count " hits Deviziv for ")
    [ "$hits" -gt "$seen" ] && seen=$hits sent=$(game_s)
    if [ $(($(game_s) - sent)) -ge 10 ]; then
      control_standing
      console_has "^Cutscene Deviziv-Death plays\$" || click_foe Deviziv || true
      sent=$(game_s)
      continue
    fi
    poll_for 10 deviziv_struck_or_below "$hits" && tend_against_deviziv
  done
}
# Takes control of hero $1 by his portrait's key, as a player does.
control_of() {
  local m
  m=$(members_hp | awk -v n="$1" '$2 == n { print $1 }')
  [ -n "$m" ] || fail "no $1 in the party: $(grep '^Member ' "$tmp/$name.console" | tail -4)"
  xdotool key --window "$wid" "F$((5 + m))"
  sync_game
}
act6() {
  # Deviziv has thrice Titus's hit points: the act's game counts 150 ms of
  # its clock a frame, thrice the frame cap's pace, so that the walks and
  # the fight take a third of the wall's time. At a quarter second a frame,
  # on a loaded machine, the run's clicks came too seldom in the game's
  # time: the heroes let him be for seventy of his blows.
  export ORRIMUND_FRAME_STEP_MS=150
  act_start IkaemosBottomInt2
  # Deviziv cannot be hurt but by a party holding the Ring of Light, which
  # the story gave with the catacombs' stage.
  [ "$(holds "Ring of Light")" -ge 1 ] || fail "no Ring of Light in the bag: $(listing | tr '\n' ' ')"
  way_to worldmap1 16 -20
  landmark OdrinExt 18 18
  # Snow falls in the yard: its pictures are taken as they are.
  keep_as_is=1 way_to_asked OdrinExt02 -10 -10 "Exit to Ruins of Odrin Monastery?"
  keep_as_is=1
  heal_put_on_first_button
  # From 5 to 20 away his beam strikes the one who walks up to him for 125
  # hit points, more than Ruvizo's whole bar: a player leads with Zazuru,
  # whose bar takes it, and keeps Ruvizo, the healer, behind.
  control_of Zazuru
  # He stands 25 ahead of the start; within 20 of him his intro plays.
  walk_to_point 0 -12 0.5 deviziv_intro_began || fail "Deviziv's intro did not begin: the leader at $(leader_at)"
  wait_console "^Cutscene Deviziv-Intro stopped\$" 1 1800
  local began=$SECONDS
  game_poll 900 tended_against_deviziv console_has "^Deviziv hits \| hits Deviziv for " ||
    fail "nobody struck Deviziv in 900 s of the game's clock"
  poll_for 60 tended_against_deviziv boss_in_view Deviziv || echo "Deviziv stayed out of the picture for deviziv-fight" >&2
  shot_now deviziv-fight
  # His beam, his grabs and his throws bring the heroes' bars down over the
  # fight: the run heals them as a player does.
  deviziv_fought 3600
  console_has "^Boss Deviziv stage 2\$" || fail "Deviziv fell without his second stage"
  wait_console "^Cutscene Deviziv-Death stopped\$" 1 1800
  echo "the heroes fought Deviziv for $((SECONDS - began)) s; beams and lightning: $(console_count "^Deviziv's .* strikes "); heals: $(console_count '^Ruvizo releases Heal on ')" >&2
  # A hero's blow brought him down, not the console.
  awk '/^Cutscene Deviziv-Death plays$/ { exit } / hits Deviziv for [0-9]+, -?[0-9]+ left/ {
    split($0, w, ", "); if (w[2] + 0 <= 0) f = 1 } END { exit !f }' "$tmp/$name.console" ||
    fail "no hero's blow brought Deviziv down: $(grep 'hits Deviziv for' "$tmp/$name.console" | tail -3)"
  # A potion sought as his death scene began opens the inventory once the
  # scene is over: a player closes it.
  if [ "$(grep '^Showing screen: ' "$tmp/$name.console" | tail -1)" = "Showing screen: inventory" ]; then
    key_screen Escape hud
  fi
  # A hero his beam or his grab felled stays down until the world map
  # raises him in the next act: the one in control at the save is one
  # still standing, as a player leaves it.
  control_standing
  keep deviziv-fallen
  act_end IkaemosBottomInt2 trapped_titus OdrinExt02 deviziv_intro OdrinExt02 trapped_deviziv
}

# Where creature $1 stands in the newest listing: "x y z" (its name may
# hold spaces).
at_of() {
  creatures
  line "Creature $1" | sed 's/.* at \([-0-9.]*\) \([-0-9.]*\) \([-0-9.]*\) .*/\1 \2 \3/'
}
# Whether Evil Zhorek stands on a balcony: 3 or more above the floor, and
# not mid-leap (listed dead while out of reach).
zhorek_on_balcony() {
  creatures
  line "Creature Evil Zhorek" | grep -q " dead " && return 1
  set -- $(at_of "Evil Zhorek")
  awk -v y="${2:-0}" 'BEGIN { exit !(y >= 3) }'
}
# Clicks foe $1 where he stands, as a player sends the party at him: his
# place in the picture is looked round for a spot where the game picks him
# as a foe (pick code 3). False when no spot does, the camera then turned a
# little for the next try: the fights that call it tend the party before
# they try again.
click_foe() {
  set -- $(at_of "$1")
  [ $# = 3 ] || return 1
  set -- "$1" "$(awk -v y="$2" 'BEGIN { print y + 0.6 }')" "$3"
  face_point "$@" || return 1
  set -- $(screen_of "$@")
  if pick_about "$1" "$2" "^Pick code 3 " "" "0 0" "0 -10" "0 10" "-10 0" "10 0" "0 -20" "0 20" "-20 0" "20 0" \
    "-10 -20" "10 -20"; then
    xdotool click --window "$wid" 1
    sync_game
    return 0
  fi
  nudge_camera Left
  return 1
}
# Fights form $1 of the ending until scene $2 plays: the party is sent at
# him by a click every 10 s, as a player clicks again while a fight drags
# on. Evil Zhorek leaps to a balcony and back as his health falls: a
# picture of him up there, the heroes striking at him from below.
form_fought() {
  local form=$1 scene=$2 sent=0 up=0
  while ! console_has "^Cutscene $scene plays\$"; do
    [ $(($(game_s) - game_fight_began)) -lt 1800 ] || fail "$form still stands after 1800 s of the game's clock: $(line "Creature $form")"
    party_standing || fail "$form brought the whole party down: $(line "Creature $form")"
    if [ "$form" = "Evil Zhorek" ] && [ $up = 0 ] && zhorek_on_balcony; then
      up=1
      boss_shot "$form" zhorek-on-balcony
    fi
    if [ $((SECONDS - sent)) -ge 10 ]; then
      control_standing
      if ! click_foe "$form" && [ "$form" = "Evil Zhorek" ] && zhorek_on_balcony; then
        # Up on his balcony he may be out of the picture from where the one
        # in control stands, and the others may find no way up to him: the
        # one in control walks to the balcony's foot below him, as a player
        # does, and is sent at him from there.
        set -- $(at_of "Evil Zhorek")
        walk_to_point "$(awk -v x="$1" 'BEGIN { print x - (x < 0 ? -3 : 3) }')" "$3" 2.0 || true
        click_foe "$form" || true
      fi
      sent=$SECONDS
    fi
    poll_for 3 tended console_has "^Cutscene $scene plays\$" || true
  done
  wait_console "^Cutscene $scene stopped\$" 1 1800
}
# A game started anew ($1 names its logs) from the save on the besieged
# quarter's snow, whose pictures are taken as they are. The temple's forms
# are fought at 150 ms a frame: at a quarter second the heroes stood where
# they came in, never reaching Evil Zhorek.
temple_game() {
  export ORRIMUND_FRAME_STEP_MS=150
  keep_as_is=1
  continue_game "$1" thalem3a
  keep "$1-started"
}
# The temple of the ending entered from the besieged quarter: its two
# intros, and the three forms fought to Machival's fall. The three who left
# at his fall are counted for their joining again at the ending.
ending_temple_fought() {
  heal_on_first_button
  way_to TempleInt2 0 16
  keep_as_is=""
  wait_console "^Cutscene Nar-TempleAct4 plays\$" 1 1800
  wait_console "^Cutscene Machival-intro stopped\$" 1 3000
  fight_began=$SECONDS game_fight_began=$(game_s)
  boss_shot_tended "Evil Zhorek" zhorek-fight
  form_fought "Evil Zhorek" Machival-Trans1
  form_fought "Evil Ruvizo" Machival-Trans2
  boss_shot_tended Machival machival-fight
  form_fought Machival Machival-Death
  echo "the heroes fought the ending's three forms for $((SECONDS - fight_began)) s" >&2
  keep machival-fallen
  # The forms fell to the heroes' blows, not to the console.
  local form
  for form in "Evil Zhorek" "Evil Ruvizo" Machival; do
    grep -q "hits $form for " "$tmp/$name.console" || fail "no hero struck $form"
  done
  # Ruvizo, the one hero left once the three have gone, stands to walk on.
  members_hp | awk '$2 == "Ruvizo" && $3 > 0 { f = 1 } END { exit !f }' ||
    fail "Ruvizo is not standing after Machival's fall: $(grep '^Member ' "$tmp/$name.console" | tail -4 | tr '\n' ';')"
  local who
  for who in Zazuru Rivud Rivadara; do before "^Message: $who has joined the party!\$"; done
}
# Ending $1 (End1, End2) once its way was taken: its two scenes, the
# credits' text on the screen, the three who left back in the party, and
# nothing of ending $2.
ending_credits() {
  local scene who
  wait_console "^Showing screen: credits\$" 1 600
  wait_for 60 "the credits' text on the screen" credits_text credits
  case $1 in
    End1) set -- "$@" End1-EnterForge End1-Montage ;;
    End2) set -- "$@" End2-LeaveTemple End2-Montage ;;
  esac
  for scene in "$3" "$4"; do
    console_has "^Cutscene $scene plays\$" || fail "the ending went to the credits without its scene $scene"
  done
  console_has "^Cutscene $2-" && fail "the other ending's scenes played too: $(grep "^Cutscene $2-" "$tmp/$name.console" | head -2)"
  # The three who left at Machival's fall came back for the ending.
  for who in Zazuru Rivud Rivadara; do
    console_has "^Message: $who has joined the party!\$" $((${Seen["^Message: $who has joined the party!\$"]} + 1)) || fail "$who did not join the party again at the ending"
  done
  kill -TERM $pid; wait $pid; pid=""
}
# The leader out of the temple by its doors, or the second ending begun.
left_temple() { console_has "^Cutscene End2-LeaveTemple plays\$" || console_has "^Showing screen: credits\$"; }
act7b() {
  [ -s "${STORY_KEPT:-}/orrimund0.sav" ] || fail "no save of act 7 in '${STORY_KEPT:-}'"
  cp "$STORY_KEPT/orrimund0.sav" "$save_file"
  temple_game act7b-start
  ending_temple_fought
  # The way out lies behind where the party came in: the leader walks
  # there as a player does, once the death scene has let go of the screen,
  # and the second ending takes the party out.
  walk_to_point 0 -18 1.5 || fail "the leader did not come back to the temple's doors: at $(leader_at)"
  walk_to_point 0 -22 0.5 left_temple || fail "the way out did not end the story: the leader at $(leader_at)"
  ending_credits End2 End1
}
act7() {
  # The act crosses the map twice, at the story's fastest pace; the temple
  # is fought in a game of its own at a slower one (below).
  export ORRIMUND_FRAME_STEP_MS=$story_step_ms
  # Snow falls in the abbey's second yard: its pictures are taken as they
  # are. The world map raises a hero who fell before the save.
  keep_as_is=1
  act_start OdrinExt02
  way_to OdrinExt 10 -24
  keep_as_is=""
  way_to worldmap1 0 -8
  landmark KhosaniStrng 20 -6
  # The Keeper of Lore's word of Machival readies the story's end.
  walk_to_point 2 2 1.5 || fail "the leader did not walk up to the Keeper of Lore: at $(leader_at)"
  ask_along 'Keeper of Lore' "Machival"
  keep keeper-asked
  way_to worldmap1 0 -8
  landmark thalem1c -18 15
  # Snow falls in the besieged quarter: its pictures are taken as they are.
  keep_as_is=1 way_to thalem3a 12 10
  keep_as_is=1
  # The temple keeps saves out once its intro has played, and the ending
  # goes on to the credits: the act's save is made on the quarter's snow,
  # before the way in, and kept for the second ending's branch.
  f3_save "$save_file"
  for flag in "OdrinExt02 trapped_deviziv" "KhosaniStrng ready_for_end"; do
    set -- $flag
    [ "$(save_flag "$save_file" "$1" "$2")" = 1 ] || fail "$2 of $1 is not set in the save in thalem3a"
  done
  mkdir -p "$kept"
  cp "$save_file" "$kept/orrimund0.sav"
  kill -TERM $pid; wait $pid; pid=""
  temple_game act7-temple
  ending_temple_fought
  # The way on lies at the temple's corner: there the three rejoin, the
  # first ending's two scenes play and the credits follow. The leader
  # walks up to it until the ending begins, for its scenes and the credits
  # take the screen from the walk.
  walk_to_point -15 -15 1.0 corner_or_ending || fail "the leader did not come near the temple's corner: at $(leader_at)"
  walk_to_point -20 -20 0.5 ending_began || fail "the ending did not begin at the temple's corner: the leader at $(leader_at)"
  ending_credits End1 End2
}
# The leader by the temple's corner, or the ending already begun: a walk
# toward the corner may reach the ending's place on its way.
corner_or_ending() {
  ending_began && return 0
  reach_x=-15 reach_z=-15 reach_r=1.0
  leader_near
}
ending_began() { console_has "^Cutscene End1-EnterForge plays\$" || console_has "^Showing screen: credits\$"; }
# A picture of the credits once their text shows: something bright in the
# screen's middle, where they rise.
credits_text() {
  shot_now "$1"
  m=$(convert "$tmp/$1.png" -crop 464x480+148+0 -format '%[fx:maxima.r]' info:)
  awk -v m="$m" 'BEGIN { exit !(m > 0.5) }'
}

case $act in
  1) act1 ;;
  1b) act1b ;;
  1c) act1c ;;
  2) act2 ;;
  3) act3 ;;
  4) act4 ;;
  5) act5 ;;
  5b) act5b ;;
  6) act6 ;;
  7) act7 ;;
  7b) act7b ;;
  *) fail "no act $act" ;;
esac
echo "PASS"
