#!/usr/bin/env bash
# The demo's first minutes as a new player plays them, by mouse and keys
# only (the console pipe only reads where things stand and what the game
# holds): the title's Start, the tutorial's four pages, Hodo the pedlar's
# talk (his lesson's experience) and his shop (a dagger bought), the chest
# behind the start opened and emptied, the walk east to the clearing, the
# fire bolt cast from the second hot button at a grub, which is then fought
# to its death with the sword (the hero's experience reaches the next
# level; a grub that falls to the sword first lies as it fell, and the bolt
# and the fight go on to the second grub after its bag), Heal cast from
# the first hot button on the hero, the grub's bag emptied, the chest's
# ring worn, the dagger taken in hand and the sword taken up again; the
# game saved there (F3). The save and what it holds are kept in the test's
# "kept" folder for first_ten_on.sh, which goes on from it. Every step
# keeps its picture in the test's folder. The two are a fixture pair:
# e2e_first_ten sets up what e2e_first_ten_on requires, which is given
# FIRST_TEN_KEPT naming this run's "kept" folder.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/first_ten_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
rm -rf "$(kept_dir)"
# Most of the run is the game's own time (the walks, the grub's fight): each
# frame counts 150 ms (ORRIMUND_FRAME_STEP_MS), thrice the frame cap's pace.
# No more: the hero fights without help and heals himself once the grub has
# bitten him low, and between two of the run's looks the grub bites on.
export ORRIMUND_FRAME_STEP_MS=150

# ---- the title, Start, the tutorial's pages ---------------------------------------------
start_plain play
keep title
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
keep start
[ "$(members)" = 1 ] || fail "a new game's party is not one hero"
xp0=$(xp_of Ruvizo)
level_of() { ask member_state "^State 0: " | sed 's/.* level \([0-9]*\) .*/\1/'; }
level0=$(level_of)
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
keep shop
# The dagger, third in his list, and Buy.
click_xy 60 147
click_xy 455 364
sync_game
keep bought
[ "$(holds Dagger)" = 1 ] || fail "the dagger was not bought"
gold1=$(items)
[ "$gold1" = $((gold0 - 15)) ] || fail "the dagger cost $((gold0 - gold1)), not 15"
key_in Escape
keep shop-closed

# ---- the chest behind the start -------------------------------------------------------------
# From beside it: the hero, with the camera behind him, may stand between
# the camera and the chest, and then the next place is tried.
# A click aimed at the ground beside the chest may land on the chest: the
# hero then walks up and opens it, as he would for a player.
what="cursor target"
chest_open() { console_has "^Showing screen: container$"; }
chest_spot=""
open_or_there() {
  chest_open && return 0
  set -- $(leader_at) $chest_spot
  awk -v a="$1" -v b="$2" -v x="$3" -v z="$4" 'BEGIN { exit !((a - x) ^ 2 + (b - z) ^ 2 < 1.0) }'
}
chest_clicked() {
  local spot
  for spot in "2.2 -1.4" "1.2 -2.2" "4.2 -1.2"; do
    chest_spot=$spot
    set -- $spot
    walk_to_point "$1" "$2" 1.0 open_or_there
    chest_open && return 0
    open_or_there || continue
    click_thing 3 0.8 -2.5 && return 0
  done
  return 1
}
chest_clicked || fail "no chest under the mouse from beside it: at $(leader_at)"
keep chest
press_xy 438 313
sync_game
keep chest-taken
[ "$(holds "Ring of Forest")" = 1 ] || fail "the chest's ring is not in the inventory"

# ---- east to the clearing: the fire bolt from its hot button, then the sword --------------
grub="Grub#east1"
grub_at() { ask creatures "creatures$" >/dev/null; grep "^Creature $grub at " "$tmp/$name.console" | tail -1; }
hero_line() { ask creatures "creatures$" >/dev/null; grep "^Hero Ruvizo at " "$tmp/$name.console" | tail -1; }
hp_in() { sed 's/.* hp \(-\?[0-9]*\) .*/\1/'; }
# The hero comes up behind the grub as it digs, to within 14 of it: the
# game picks a creature under the mouse only within 15 of the hero, and a
# digging grub notices only those who come within 10 from behind. He walks
# there in short strides, for a stride goes on past the moment the run sees
# him there: the grub still digs while the run aims, however slowly a
# loaded machine lets it, and turns on him once the bolt has struck.
in_bolt_range() {
  local hero_at
  hero_at=$(leader_at)
  set -- $(grub_at)
  awk -v x="$4" -v z="$6" -v h="$hero_at" 'BEGIN { split(h, p, " "); exit !((p[1] - x) ^ 2 + (p[2] - z) ^ 2 < 14 * 14) }'
}
walk_reach=2 walk_to_point 24 -8 1.5 in_bolt_range || fail "the leader did not come within the bolt's range of $grub: at $(leader_at)"
# The hot buttons of a 640x480 window: the first at (514, 400), each 32
# square, 40 apart. A spell's button, then its target (the hero by his
# portrait, the grub where the mouse is over it): true once the game says
# the hero let the spell go at it (he may first walk into range); the
# whole tried again when the spell went nowhere.
cast_on() {
  local slot=$1 spell=$2 who=$3 before
  before=$(console_count "^Ruvizo releases $spell on $who\$")
  for _ in 1 2 3 4 5 6; do
    [ "$who" = Ruvizo ] || ! grub_dead || return 1
    settle
    if [ "$who" = Ruvizo ]; then
      click_xy $((514 + 40 * slot + 16)) 416
      click_xy 74 440
    else
      # A grub close to the hero stands behind him in the picture, and a
      # click there is a click on the hero: the mouse finds it first.
      grub_under_mouse || continue
      click_xy $((514 + 40 * slot + 16)) 416
      xdotool mousemove --window "$wid" $grub_x $grub_y
      sync_game 4
      ask pick_state "^Pick code " | grep -q "^Pick code 5 .* object $grub_object " || continue
      xdotool click --window "$wid" 1
      sync_game
    fi
    poll_for 10 console_has "^Ruvizo releases $spell on $who\$" $((${before:-0} + 1)) && return 0
  done
  return 1
}
grub_dead() { grub_at | grep -q " dead "; }
# Looks round the grub's place in the picture for a spot where the game
# picks it: as an enemy (pick code 3), its object then kept in
# $grub_object, or (a spell's target still asked for) as that object; the
# spot in $grub_x $grub_y. The camera is turned a little and the look
# taken again when the hero hides it.
grub_object=""
grub_under_mouse() {
  local cx cy at
  for _ in 1 2 3 4; do
    set -- $(grub_at)
    set -- "$4" "$(awk -v y="$5" 'BEGIN { print y + 0.25 }')" "$6"
    face_point "$@" || continue
    set -- $(screen_of "$@")
    cx=$1 cy=$2
    for d in "0 0" "0 -8" "-8 0" "8 0" "0 8" "-16 0" "16 0" "0 -16" "-16 -8" "16 -8" "-24 0" "24 0"; do
      set -- $d
      xdotool mousemove --window "$wid" $((cx + $1)) $((cy + $2))
      # The game casts its ray under the mouse every third turn.
      sync_game 4
      at=$(ask pick_state "^Pick code ")
      case "$at" in
        "Pick code 3 "*) grub_object=$(echo "$at" | awk '{ print $7 }') ;;
        "Pick code 5 "*" object $grub_object "*) [ -n "$grub_object" ] || continue ;;
        *) continue ;;
      esac
      grub_x=$((cx + $1)) grub_y=$((cy + $2))
      return 0
    done
    # The hero may stand before it: the camera turned a little.
    nudge_camera Left
    nudge_camera Left
  done
  return 1
}
hp_grub0=$(grub_at | hp_in)
hp_hero_start=$(hero_line | hp_in)
# The bolt at the grub, which is then hurt. On a loaded machine the grub
# may reach the hero and fall to his sword before the run has aimed: the
# bolt then goes to the second grub, further east, once this one's fight
# is checked.
# A bolt may miss (one in ten): as a player would, the hero casts again.
bolt_at_grub() {
  for _ in 1 2 3; do
    cast_on 1 "Fire Bolt" "$grub" || return 1
    shot_now firebolt  # the bolt is in flight
    poll_for 30 grub_hurt && return 0
  done
  fail "three fire bolts never hurt $grub (it had $hp_grub0): $(grub_at)"
}
grub_hurt() { [ "$(grub_at | hp_in)" -lt "$hp_grub0" ]; }
bolted=""
if bolt_at_grub; then
  bolted=1
else
  grub_dead || fail "no fire bolt from the second hot button at $grub: $(tail -5 "$tmp/$name.console")"
fi
what="cursor target"
# Whether the grub is dead; noted on the way whether it ever went for the
# hero (a target of its own), the game told of its bite, or the hero lost
# hit points: it fights back. (A bite the run did not see in time still
# shows in the game's lines: the bolt may kill the grub at once, and the
# level it brings restores the hero's hit points.)
fought_back=""
dead() {
  local line
  line=$(grub_at)
  case "$line" in *" target -1 "*) ;; *) fought_back=1 ;; esac
  [ "$(hero_line | hp_in)" -lt "$hp_hero_start" ] && fought_back=1
  console_has "^$grub hits Ruvizo for " && fought_back=1
  case "$line" in *" dead "*) return 0 ;; esac
  return 1
}
# A grub can bite as hard as the sword strikes: as a player does, the hero
# heals himself from the first hot button once the fight has brought him
# below two thirds of his hit points (a cast takes a while under load, and
# the grub bites on), and then goes back at the grub.
healed_in_fight=""
heal_now() {
  hp_hero0=$(hero_line | hp_in)
  cast_on 0 Heal Ruvizo || fail "no heal from the first hot button: $(tail -5 "$tmp/$name.console")"
  shot_now healed
  [ "$hp_hero0" -ge 40 ] || wait_for 30 "the heal to raise the hero's $hp_hero0 hit points" healed
}
healed() { [ "$(hero_line | hp_in)" -gt "$hp_hero0" ]; }
fight_on() {
  dead && return 0
  if [ -z "$healed_in_fight" ] && [ "$(hero_line | hp_in)" -lt 26 ]; then
    healed_in_fight=1
    heal_now
    dead && return 0
    on_the_hero || { set -- $(grub_at); click_thing "$4" 0.6 "$6" || true; }
  fi
  sleep 0.5
  return 1
}
# A grub that has turned on the hero is fought back without an order: the
# run clicks it only while it has not, for a grub close to the hero stands
# behind him in the picture, and a loaded machine's look round it for the
# mouse takes a whole fight, with no heal while the grub bites.
on_the_hero() { grub_at | grep -q " target [0-9]"; }
fight_to_death() {
  for _ in 1 2 3; do
    dead && break
    on_the_hero && break
    set -- $(grub_at)
    click_thing "$4" 0.6 "$6" && break
  done
  wait_for 240 "$grub to die" fight_on
}
fight_to_death
# Its death played, it lies lower than the other grub stands.
ask poses "^[0-9]* poses$" >/dev/null
stand_top=$(pose_top Grub#east2)
fallen() { lies_fallen "$grub" "$stand_top"; }
wait_for 30 "the dead grub to lie lower than the other stands ($stand_top)" fallen
keep grub-dead
[ -n "$fought_back" ] || fail "the grub never fought back: $(grub_at)"
xp2=$(xp_of Ruvizo)
[ "$xp2" -gt "$xp1" ] || fail "the grub's death gave no experience ($xp1, then $xp2)"
[ "$(level_of)" -gt "$level0" ] || fail "Hodo's tale and the grub left the hero at level $(level_of) ($xp2 experience)"
# Heal from the first hot button, on the hero himself (if the fight did
# not already call for it).
[ -n "$healed_in_fight" ] || heal_now
bags_n() { ask bags "bags$" | awk '{ print $1 }'; }
bags0=$(bags_n)
purse0=$(items)
bag_line=$(grep "^Bag at " "$tmp/$name.console" | tail -1)
set -- $bag_line
what="cursor target"
bag_clicked() {
  local spot
  click_thing "$3" "$4" "$5" && return 0
  # The hero may stand between the camera and the bag: from beside it.
  for spot in "$(awk -v x="$3" -v z="$5" 'BEGIN { print x - 1.5, z + 1.5 }')" \
    "$(awk -v x="$3" -v z="$5" 'BEGIN { print x + 1.5, z + 1.5 }')"; do
    walk_to_point $spot 1.0 || continue
    click_thing "$3" "$4" "$5" && return 0
  done
  return 1
}
bag_clicked "$@" || fail "no bag under the mouse near the grub ($bag_line)"
keep bag
press_xy 438 313
sync_game
keep bag-taken

bag_taken() { [ "$(bags_n)" -lt "$bags0" ]; }
wait_for 30 "the grub's bag to be emptied ($bag_line)" bag_taken
# Its gold went into the purse.
[ "$(items)" -gt "$purse0" ] || fail "the bag's gold did not reach the purse ($purse0, then $(items))"

# ---- the second grub, by the bolt, when the first fell to the sword ------------------------
if [ -z "$bolted" ]; then
  grub="Grub#east2" grub_object=""
  hp_grub0=$(grub_at | hp_in)
  set -- $(grub_at)
  walk_reach=2 walk_to_point "$4" "$6" 1.5 in_bolt_range ||
    fail "the leader did not come within the bolt's range of $grub: at $(leader_at)"
  bolt_at_grub || fail "no fire bolt from the second hot button at $grub: $(tail -5 "$tmp/$name.console")"
  fight_to_death
  keep second-grub-dead
fi

# ---- the chest's ring worn, the dagger tried, the sword again ------------------------------------
# The inventory (I): the ring dragged from the bag onto the first ring
# window, then Hodo's dagger into the weapon window (the tall one right of
# the figure) by way of the space above it; the sword goes back to the bag,
# and is his to take up again the same way (his fire bolt is in it).
key_screen i inventory
keep inventory
wear "Ring of Forest" ":Ring of Forest" 60 300 41 387
keep ring-worn
worn ":Ring of Forest" || fail "the ring is not worn: $(grep '^State 0' "$tmp/$name.console" | tail -1)"
wear Dagger " 5:Dagger" 330 120 283 150
keep dagger-held
worn " 5:Dagger" || fail "the dagger is not in the hero's hand: $(grep '^State 0' "$tmp/$name.console" | tail -1)"
[ "$(holds "Ember Sword")" = 1 ] || fail "the sword did not go back to the bag: $(listing)"
wear "Ember Sword" " 5:Ember Sword" 330 120 283 150
keep sword-again
worn " 5:Ember Sword" || fail "the sword is not back in the hero's hand: $(grep '^State 0' "$tmp/$name.console" | tail -1)"
[ "$(holds Dagger)" = 1 ] || fail "the dagger did not go back to the bag: $(listing)"
key_screen i hud

# ---- F3: saved where the party stands -------------------------------------------------------
f3_save "$root/savegame/orrimund0.sav"
kill -TERM $pid; wait $pid; pid=""

# What the second run finds again after its load.
kept=$(kept_dir)
mkdir -p "$kept"
cp "$save_file" "$kept/orrimund0.sav"
printf 'gold %s\nwhere %s\nstand %s\n' "$gold_saved" "$where_saved" "$stand_top" >"$kept/expect"
echo "PASS"
