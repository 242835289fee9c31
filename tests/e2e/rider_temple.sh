#!/usr/bin/env bash
# The tiger rider in the temple's hall, started as templeint_v2 from the
# level picker's list of starts, as a player meets him: he sits on his war
# horse at the far end, at the height of its "$sit", held until his intro;
# the party walks in to "$tigertrigger", his intro ("Tiger-Intro") plays,
# and he rides round to a hero's flank and up beside him (sub-state 33) to
# throw his spears from the saddle; with the four spent he fights on with
# the axe (stage 2) and charges past a hero (sub-state 31). Below half his
# hit points he gets down ("Tiger-Dismount") and fights on foot (stage 3)
# while his horse walks off; at 0 he escapes ("Tiger-Escape"), the second
# act ends ("Act2-Outro") and the story goes on in eleh, where a save
# holds both. Ruvizo leaves with his gear taken off (all but a "Short
# Sword"; his rings go to the bag): the pieces leave the party, kept for him,
# and stay so after the save is loaded in a new start of the game.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/rider_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game temple
log="$tmp/temple.console"
# The flat distance between two "Creature" lines' positions.
apart() {
  awk -v ax="$(field "$1" "$3")" -v az="$(field "$1" "$(($3 + 2))")" \
    -v bx="$(field "$2" 4)" -v bz="$(field "$2" 6)" 'BEGIN { printf "%.2f", sqrt((ax - bx)^2 + (az - bz)^2) }'
}
# Whether the tiger's AI line shows state/sub-state $1 (several as "a\|b").
tiger_in() {
  creatures
  line "Creature Tiger Rider" | grep -q " ai \($1\) "
}

# The level's row, then the second start (templeint_v2) in the starts list.
pick_level TempleInt 2 picker
wait_console "ENDING LOAD OF TempleInt"
sync_game
console "immortal"
wait_console "Players_immortal is TRUE"

# Held in the saddle before his intro, out of the fight.
creatures
[ "$(grep -c '^Creature WarHorse1' "$log")" -eq 1 ] || fail "not one war horse: $(grep '^Creature' "$log")"
tiger=$(line "Creature Tiger Rider")
horse=$(line "Creature WarHorse1#1")
[ -n "$tiger" ] && [ -n "$horse" ] || fail "no rider and horse: $(grep '^Creature' "$log")"
seated "$tiger" "$horse" || fail "the rider is not in the saddle before his release: $tiger / $horse"
# His whole hit points, which his level (the party's, within a fifth) sets.
full=$(hp_in <<<"$tiger")
[ "${full:-0}" -gt 0 ] || fail "no hit points of the rider: $tiger"
grep -q "^Creature Tiger Rider at .* ai 1/0 target -1 " <<<"$tiger" || fail "the rider is not held: $tiger"
shot held

# The party walks in; at the trigger his intro plays, letterboxed with the
# HUD gone (black bands above and below the view), and its end lets him go.
console "walk_to 0 -6"
wait_console "^Walk order for "
wait_console "^Cutscene Tiger-Intro plays$" 1 1800
dark() { awk -v m="$(mean_of "$1" "$2")" 'BEGIN { exit !(m < 0.02) }'; }
letterboxed() {
  console_has "^Cutscene Tiger-Intro stopped$" && fail "his intro ended before a letterboxed picture of it"
  shot_now intro
  dark "$tmp/intro.png" 640x76+0+0 && dark "$tmp/intro.png" 640x76+0+404
}
wait_for 30 "the letterbox over his intro" letterboxed
wait_console "^Cutscene Tiger-Intro stopped$" 1 1800
wait_console "^Boss Tiger Rider stage 1$"
ask 'ai_study "Tiger Rider"' "^Study object is Tiger Rider" >/dev/null

# Below half his hit points he leaves the saddle for good, and the party's
# blows can bring him there before he has shown his spears and his charge:
# until the charge, the run gives him back his full health whenever he is
# down to three quarters, as a player at the console could.
kept_above() { health_kept_above "Creature Tiger Rider" "$@"; }
kept_up() { kept_above $((full * 3 / 4)) 1; }
tiger_kept_in() { tiger_in "$1" && return 0; kept_up; return 1; }

# From the saddle he rides round to a hero's flank and up beside him for a
# throw (spear run 33, or the throw itself, 16).
poll_for 90 tiger_kept_in "3/33\|3/16" || fail "no spear run: $(grep '^Creature Tiger Rider at ' "$log" | tail -3)"
tiger=$(line "Creature Tiger Rider")
horse=$(line "Creature WarHorse1#1")
seated "$tiger" "$horse" || fail "the rider is not in the saddle as he rides: $tiger / $horse"
shot_now riding

# The four spears thrown, he takes the axe and charges past a hero. Heroes
# fighting about him hem his horse in, and its run needs room: until the
# charge, a hero found fighting him is ordered back to his own place in a
# line across the hall, clear of its walls (where a horse hemmed in by the
# party cannot walk off once its rider is down). The line lies on the side
# of the hall away from him: his charge needs 4 between him and the hero,
# and a line he had followed the heroes to kept them by his horse, where
# every charge he chose turned into a blow of the axe.
stage2() { console_has "^Boss Tiger Rider stage 2$" && return 0; creatures; kept_up; return 1; }
poll_for 180 stage2 || fail "no stage 2: $(grep '^Creature Tiger Rider at ' "$log" | tail -3)"
declare -A Back=([Ruvizo]=-4.5 [Zazuru]=-1.5 [Rivadara]=1.5 [Rivud]=4.5)
stand_back() {
  local who z
  z=$(awk -v z="$(field "$(line "Creature Tiger Rider")" 7)" 'BEGIN { print (z + 0 > 0) ? -10 : 10 }')
  for who in $(grep '^Hero ' "$log" | tail -4 | awk '$12 ~ /^3\// { print $2 }'); do
    [ -n "${Back[$who]}" ] && ask "ai_order $who walk ${Back[$who]} 0 $z" "^$who \(takes\|refuses\) the order" >/dev/null
  done
  return 0
}
charged() { tiger_in "3/31" && return 0; kept_up; stand_back; return 1; }
poll_for 240 charged || fail "no charge: $(grep '^Creature Tiger Rider at ' "$log" | tail -3)"
tiger=$(line "Creature Tiger Rider")
horse=$(line "Creature WarHorse1#1")
seated "$tiger" "$horse" || fail "the rider is not in the saddle as he charges: $tiger / $horse"
shot_now charge

# Below half he gets down, and his horse walks off.
console "health 0.45"
wait_console "^Cutscene Tiger-Dismount plays$"
wait_console "^Cutscene Tiger-Dismount stopped$" 1 1800
wait_console "^Boss Tiger Rider stage 3$"
creatures
tiger=$(line "Creature Tiger Rider")
horse=$(line "Creature WarHorse1#1")
awk -v y="$(field "$tiger" 6)" 'BEGIN { exit !(y < 0.5) }' || fail "the rider is still up in the air on foot: $tiger"
first=$(apart "$tiger" "$horse" 5)
# The heroes close in on him where he landed, beside his horse, and on a
# slow machine they hem it in before it starts: a hero found fighting is
# sent back to his place again. And their blows may bring him to his end
# before it is away: he is kept above a quarter of his hit points (still
# below half, so he stays on foot).
walked_off() {
  creatures
  awk -v a="$(apart "$(line "Creature Tiger Rider")" "$(line "Creature WarHorse1#1")" 5)" -v b="$first" \
    'BEGIN { exit !(a > b + 3.0) }' && return 0
  kept_above $((full / 4)) 0.4
  stand_back
  return 1
}
poll_for 180 walked_off || fail "his horse does not walk off: $first, then $(line "Creature WarHorse1#1")"
shot_now on_foot

# The party's bag as the game lists it now, a "name xN" line an item.
inventory() {
  local from
  from=$(wc -l <"$tmp/$name.console")
  ask party_items "^Inventory [0-9]* items" >/dev/null
  tail -n +$((from + 1)) "$tmp/$name.console" | sed -n 's/^Item //p'
}
# How many of $2 the listing $1 holds.
count_of() {
  printf '%s\n' "$1" | awk -v want="$2" '
    match($0, / x[0-9]+$/) && substr($0, 1, RSTART - 1) == want { n = substr($0, RSTART + 2) }
    END { print n + 0 }'
}
# Ruvizo's gear before the end: "slot:item" lines.
gear=$(ask member_state "^State [0-9]*: Ruvizo " | sed 's/.* equipment//; s/ \([0-9][0-9]*\):/\n\1:/g' | sed '/^$/d')
bag_before=$(inventory)
# The gear the story takes off him and keeps, as it must list it after.
kept_gear() { printf '%s\n' "$gear" | grep -v ':Short Sword$' | grep -v ':Ring of ' || true; }
[ -n "$(kept_gear)" ] || fail "Ruvizo wears nothing for the story to take off: $gear"
# Each kept piece is listed as kept and is not in the bag; each ring he
# wore is in the bag.
stripped_as_told() {
  local bag kept slot item
  bag=$(inventory)
  kept=$(ask stripped_gear "^Stripped gear [0-9]* pieces")
  while IFS=: read -r slot item; do
    [ -n "$item" ] || continue
    case "$item" in
      "Short Sword") ;;
      "Ring of "*)
        [ "$(count_of "$bag" "$item")" -eq $(($(count_of "$bag_before" "$item") + 1)) ] ||
          fail "$1: his $item is not in the bag: $bag" ;;
      *)
        grep -q "^Stripped Ruvizo slot $slot $item charges " "$tmp/$name.console" ||
          fail "$1: his $item (slot $slot) is not kept for him: $kept"
        [ "$(count_of "$bag" "$item")" -eq "$(count_of "$bag_before" "$item")" ] ||
          fail "$1: his $item went to the bag: $bag" ;;
    esac
  done <<<"$gear"
  [ "$kept" = "Stripped gear $(kept_gear | wc -l) pieces" ] || fail "$1: not the pieces he wore are kept: $kept, of $gear"
}

# At 0 the second act ends: Ruvizo leaves and the story goes on in eleh.
console "health 0"
wait_console "^Cutscene Tiger-Escape plays$"
wait_console "^Cutscene Tiger-Escape stopped$" 1 1800
wait_console "^Cutscene Act2-Outro plays$"
wait_console "ENDING LOAD OF eleh"
wait_console "^Switching char\.$"
sync_game
shot eleh
stripped_as_told "in eleh"

# His escape and the second act's end are kept in a save made in eleh.
save_and_quit temple
for flag in tiger_killed act2_done; do
  [ "$(save_flag "$root/savegame/temple.sav" TempleInt $flag)" = 1 ] || fail "$flag is not set in the save"
done
# Loaded in a new start of the game: the gear is still kept, not the bag's.
start_game temple-load
console "loadgame temple"
wait_console "ENDING LOAD OF eleh ="
sync_game
stripped_as_told "after the load"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
