#!/usr/bin/env bash
# Deviziv in the abbey's second yard, started as Odrinext02_v2 from the
# level picker's list of starts, as a player meets him: he stands 25 ahead
# of the party, held, until the party walks within 20 of him and his intro
# plays; then he turns on the party by himself. At half his hit points
# (stage 2) he seizes a hero, holds him up and throws him, and the hero
# lands on the yard's ground; the heroes lit by the yard's lights darken
# with his hit points; in stage 3 he fades out, comes back 14 from a hero
# and opens with his beam on him, his skin glowing. (Close combat keeps his
# beam back in the stages before, and the heroes close in at once.) At 0,
# with the Ring of Light, his end plays and the save holds
# "trapped_deviziv". Snow falls in the yard, so its pictures never stand
# still: they are taken as they are.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
# The demo's Deviziv falls to a party of four within a minute of the
# game's clock, while this run follows each of his stages over minutes of
# its own looks: its copy of the world gives him ten times his hit points,
# so that he outlasts the party's blows between the looks.
table="$root/data/tables/characterinfo/deviziv.tbl"
grep -q '^\$Max Hit Points: 900\b' "$table" || fail "Deviziv's table no longer has 900 hit points: $(grep 'Hit Points' "$table")"
sed 's/^\(\$\(Max \)\?Hit Points: \)900\b/\19000/' "$table" >"$table.new" && rm -f "$table" && mv "$table.new" "$table" ||
  fail "no copy of Deviziv's table with his hit points raised"
grep -c '^\$\(Max \)\?Hit Points: 9000' "$table" | grep -qx 2 || fail "Deviziv's hit points were not raised: $(grep 'Hit Points' "$table")"
start_game yard
log="$tmp/yard.console"
field() { awk -v n="$2" '{ print $n }' <<<"$1"; }
deviziv() { creatures; line "Creature Deviziv"; }
# Deviziv's AI state, as "3/50".
ai_of() { awk '{ for (i = 1; i < NF; i++) if ($i == "ai") { print $(i + 1); exit } }' <<<"$1"; }
# How lit the hero in control is: the red of his body, found above the
# middle of the bright green ring under him (the camera's pitch and
# distance change as Deviziv comes near). The level's lights light the
# figures; the ground keeps its own lit map, so only they show the yard's
# light.
ring_of() { convert "$1" -crop 640x410+0+0 +repage -fx 'g>0.8 && r<0.55 && b<0.55 && g-r>0.35 ? 1 : 0' -format '%@' info:; }
# The mean red, green and blue of the hero's body above his ring, or
# nothing when no ring shows.
body_of() {
  local ring
  ring=$(ring_of "$1" 2>/dev/null)
  set -- "$1" $(sed 's/[x+]/ /g' <<<"$ring")
  [ "${2:-0}" -gt 40 ] || return 0
  convert "$1" -crop "$(($2 / 10))x$(($2 * 2 / 5))+$(($4 + $2 / 2 - $2 / 20))+$(($5 + $3 / 2 - $2 * 3 / 5))" \
    -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info:
}
# Deviziv walks about the yard and may stand between the camera and the
# hero, and a thrown hero lies on the ground a while, where the strip above
# his ring is the grass: the picture is taken again until the strip shows
# his red body (Deviziv is dark violet, the grass green, the snow white).
shot_body() {
  shot_now "$1"
  set -- $(body_of "$tmp/$1.png")
  [ $# = 3 ] && awk -v r="$1" -v g="$2" -v b="$3" 'BEGIN { exit !(r > 1.15 * g && r > 1.5 * b) }'
}
hero_lit() {
  local rgb
  rgb=$(body_of "$1")
  [ -n "$rgb" ] || fail "no ring under the hero in control in $1: $(ring_of "$1")"
  cut -d' ' -f1 <<<"$rgb"
}

# ---- the yard, held -----------------------------------------------------------------------
pick_level OdrinExt02 2
wait_console "ENDING LOAD OF OdrinExt02"
sync_game
# The demo's heroes have fewer hit points than one beam takes.
console "immortal"
wait_console "Players_immortal is TRUE"
d=$(deviziv)
[ "$(ai_of "$d")" = 1/0 ] && grep -q "target -1 " <<<"$d" || fail "Deviziv is not held before his intro: $d"
shot_now held

# ---- the walk up to him, his intro ----------------------------------------------------------
expect_line "^Walk order for Ruvizo" console "walk_to 0 -12"
wait_console "^Cutscene Deviziv-Intro plays$" 1 1800
shot_now intro
wait_console "^Cutscene Deviziv-Intro stopped$" 1 1200
# Let go, he fights of himself: nobody has struck him.
fighting() { case "$(ai_of "$(deviziv)")" in 3/*) return 0 ;; esac; return 1; }
poll_for 90 fighting || fail "Deviziv does not turn on the party after his intro: $(line 'Creature Deviziv')"
grep -q "^Ruvizo hits Deviziv\|^Zazuru hits Deviziv\|^Rivud hits Deviziv\|^Rivadara hits Deviziv" "$log" &&
  echo "note: a hero struck him before he turned on the party"

# The yard at his full light, for the dimming below: his hit points are
# still near their full 9000 (level 1, where his hall holds him).
sync_game
poll_for 60 shot_body full || true
full=$(hero_lit "$tmp/full.png")

# ---- stage 2: the grab and the throw --------------------------------------------------------
ask "ai_study Deviziv" "^Study object is" >/dev/null
before "^Boss Deviziv stage 2$"
before "^Deviziv seizes "
before "^Deviziv throws "
before "^[A-Za-z]* lands at "
ask "health 0.5" "^Health: " >/dev/null
wait_new "^Boss Deviziv stage 2$"
wait_new "^Deviziv seizes " 1800
held=$(last "^Deviziv seizes " | sed 's/^Deviziv seizes //')
creatures
h=$(line "Hero $held")
awk -v y="$(field "$h" 5)" 'BEGIN { exit !(y > 1.0) }' || fail "$held is not lifted off the ground: $h"
shot_now held_up
# He holds him up to 30 s, then throws him; the hero lands in the yard.
wait_new "^Deviziv throws " 900
[ "$(last "^Deviziv throws ")" = "Deviziv throws $held" ] || fail "Deviziv threw another than $held: $(last "^Deviziv throws ")"
wait_new "^[A-Za-z]* lands at " 600
[ "$(last "^[A-Za-z]* lands at " | cut -d' ' -f1)" = "$held" ] || fail "another than $held landed: $(last " lands at ")"
set -- $(last "^$held lands at " | sed 's/.* lands at //')
awk -v x="$1" -v y="$2" -v z="$3" 'BEGIN { exit !(x > -30 && x < 30 && z > -30 && z < 30 && y > -0.1 && y < 0.6) }' ||
  fail "$held did not land on the yard's ground: $*"
shot_now landed

# ---- the light follows his hit points ------------------------------------------------------
ask "health 0.35" "^Health: " >/dev/null
sync_game
# The sparks of his blows are red too, and brighter than any lit body: a
# picture counts once it shows the body darker than at his full light.
# Darkened, the body is too dark for shot_body's test of its colour, and
# with the camera above it the strip takes in some of the ring's glow and
# the grass: it counts while red still leads blue (Deviziv's violet and the
# night sky lead with blue) and the green stays far below the grass's own
# (0.34, its lit map untouched by the yard's lights), so that the strip is
# mostly body, not the ground a thrown hero lies on. Seized and thrown
# again, he may lie there for a while of the game's clock. Each picture
# sets Deviziv back to 0.35 first: the heroes' blows would otherwise take
# him on to his third stage and his end while the run looks.
darkened() {
  local rgb
  ask "health 0.35" "^Health: " >/dev/null
  shot_now dim
  rgb=$(body_of "$tmp/dim.png")
  [ -n "$rgb" ] || return 1
  set -- $rgb
  awk -v a="$full" -v r="$1" -v g="$2" -v b="$3" 'BEGIN { exit !(r < a * 0.6 && r > b && g < 0.2) }'
}
# When he has seized the hero in control, that hero hangs in his hand with
# no ring under him until he is thrown, and may be seized again as soon as
# he lands (30 s of the game's clock a hold, more of the wall's on a starved
# machine): such looks say so, and the run looks for three more minutes
# once, when all its looks came while he was held. A look that finds no
# ring otherwise says where the party and Deviziv were.
held_looks=0 free_looks=0
held_in_control() {
  local who
  who=$(controlled)
  [ -n "$who" ] && [ "$(grep -E "^Deviziv (seizes|throws) $who\$" "$log" | tail -1)" = "Deviziv seizes $who" ]
}
darkened_or_told() {
  darkened && return 0
  [ -n "$(body_of "$tmp/dim.png")" ] && { free_looks=$((free_looks + 1)); return 1; }
  cp "$tmp/dim.png" "$tmp/no_ring.png"
  if held_in_control; then
    held_looks=$((held_looks + 1))
    return 1
  fi
  free_looks=$((free_looks + 1))
  ask party_positions "^Member 3: " >/dev/null
  echo "no ring under the hero in control in this look: $(grep '^Member ' "$log" | tail -4 | tr '\n' ';') $(deviziv)" >&2
  return 1
}
poll_for 180 darkened_or_told || {
  echo "note: $held_looks of the looks came while Deviziv held the hero in control, $free_looks while free"
  [ "$free_looks" = 0 ] && poll_for 180 darkened_or_told
} || fail "the yard did not darken: $full at full health, $(body_of "$tmp/dim.png") at 0.35"

# ---- stage 3: the teleport -------------------------------------------------------------------
# The heroes' blows may have brought him there already (holding a hero he
# lets them strike him); he teleports every 20 s in it: the run waits for
# a teleport after its own step.
before "^Deviziv teleports to "
ask "health 0.2" "^Health: " >/dev/null
wait_console "^Boss Deviziv stage 3$"
wait_new "^Deviziv teleports to "
at=$(grep -n "^Deviziv teleports to " "$log" | tail -1 | cut -d: -f1)
set -- $(last "^Deviziv teleports to " | sed 's/^Deviziv teleports to //; s/,//')
awk -v d="$3" 'BEGIN { exit !(d > 13.9 && d < 14.1) }' || fail "the teleport is not 14 from a hero: $*"
wait_since "$at" "^Deviziv fades at frame " 60
shot_now fading
# Arrived, he opens with his beam on the hero he came for, his skin aglow
# as it strikes (the glow fades over a second: the picture is taken at once).
# Where he stands and what effects play are asked together as it strikes
# (the game answers both in one turn). On a loaded machine the beam found
# may be one he cast where he stood, or a later teleport's: the place is the
# last one he went to, and a beam away from it is followed by the next.
arrived=""
from=$at
for _ in 1 2 3; do
  wait_since "$from" "^Deviziv's beam strikes " 90
  from=$(($(wc -l <"$log") + 1))
  console "creatures"
  ask effects "effects$" >/dev/null
  shot_now beam
  set -- $(last "^Deviziv teleports to " | sed 's/^Deviziv teleports to //; s/,//')
  tx=$1 tz=$2
  set -- $(line "Creature Deviziv" | sed 's/.* at //')
  awk -v x="$1" -v z="$3" -v tx="$tx" -v tz="$tz" 'BEGIN { exit !((x - tx) ^ 2 + (z - tz) ^ 2 < 1.0) }' &&
    arrived=1 && break
  echo "a beam struck with Deviziv at $1 $3, not at $tx $tz: the next" >&2
done
[ -n "$arrived" ] || fail "Deviziv did not arrive at $tx $tz: $(line 'Creature Deviziv')"
shot_now arrived
# The strike's glow lasts a few seconds of the game's clock, which a loaded
# machine may spend before the game answers: then his next beam is asked
# about as it strikes.
if ! grep -q "^Effect DevizivBeam-target.vfx " "$log"; then
  n=$(console_count "^Deviziv's beam strikes ")
  wait_console "^Deviziv's beam strikes " $((n + 1)) 900
  ask effects "effects$" >/dev/null
  grep -q "^Effect DevizivBeam-target.vfx " "$log" || fail "no strike of his beam among the effects"
fi

# ---- his end -----------------------------------------------------------------------------------
console 'give_item "Ring of Light"'
ask "health 0" "^Health: " >/dev/null
wait_console "^Cutscene Deviziv-Death plays$" 1 1200
shot_now death
wait_console "^Cutscene Deviziv-Death stopped$" 1 1200
expect_line 'Saved "yard.sav".' console "savegame yard"
kill -TERM $pid; wait $pid; pid=""
[ "$(save_flag "$root/savegame/yard.sav" OdrinExt02 trapped_deviziv)" = 1 ] || fail "trapped_deviziv is not set in the save"
echo "PASS"
