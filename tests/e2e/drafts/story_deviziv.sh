#!/usr/bin/env bash
# Deviziv in the abbey's second yard, started as Odrinext02_v2 from the
# level picker's list of starts, as a player meets him: he stands 25 ahead
# of the party, held, until the party walks within 20 of him and his intro
# plays; then he turns on the party by himself. His beam strikes a hero 5 to
# 20 away, his skin glowing; at half his hit points (stage 2) he seizes a
# hero, holds him up and throws him, and the hero lands on the yard's
# ground; at a fifth (stage 3) he fades out and comes back 14 from a hero.
# The yard darkens with his hit points; at 0, with the Ring of Light, his
# end plays and the save holds "trapped_deviziv". Snow falls in the yard,
# so its pictures never stand still: they are taken as they are.
. "${BASH_SOURCE%/*}/../lib.sh"

root="$tmp/demo"
write_demo "$root"
start_game yard
log="$tmp/yard.console"
creatures() { ask creatures "creatures$" >/dev/null; }
line() { grep "^$1 at " "$log" | tail -1; }
field() { awk -v n="$2" '{ print $n }' <<<"$1"; }
deviziv() { creatures; line "Creature Deviziv"; }
# Deviziv's AI state, as "3/50".
ai_of() { awk '{ for (i = 1; i < NF; i++) if ($i == "ai") { print $(i + 1); exit } }' <<<"$1"; }
mean() { mean_of "$1" 640x300+0+100; }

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
console "walk_to 0 -12"
wait_console "^Walk order for Ruvizo"
wait_console "^Cutscene Deviziv-Intro plays$" 1 1800
shot_now intro
wait_console "^Cutscene Deviziv-Intro stopped$" 1 1200
# Let go, he fights of himself: nobody has struck him.
fighting() { case "$(ai_of "$(deviziv)")" in 3/*) return 0 ;; esac; return 1; }
poll_for 90 fighting || fail "Deviziv does not turn on the party after his intro: $(line 'Creature Deviziv')"
grep -q "^Ruvizo hits Deviziv\|^Zazuru hits Deviziv\|^Rivud hits Deviziv\|^Rivadara hits Deviziv" "$log" &&
  echo "note: a hero struck him before he turned on the party"

# ---- the beam, his skin aglow --------------------------------------------------------------
wait_console "^Deviziv's beam strikes " 1 1800
shot_now beam
ask effects "effects$" >/dev/null
grep -q "^Effect DevizivBeam-target.vfx " "$log" || echo "note: the beam's strike effect had ended by the effects list"
shot_now full
full=$(mean "$tmp/full.png")

# ---- stage 2: the grab and the throw --------------------------------------------------------
ask "ai_study Deviziv" "^Study object is" >/dev/null
ask "health 0.5" "^Health: " >/dev/null
wait_console "^Boss Deviziv stage 2$"
wait_console "^Deviziv seizes " 1 1800
held=$(grep "^Deviziv seizes " "$log" | tail -1 | sed 's/^Deviziv seizes //')
creatures
h=$(line "Hero $held")
awk -v y="$(field "$h" 5)" 'BEGIN { exit !(y > 1.0) }' || fail "$held is not lifted off the ground: $h"
shot_now held_up
# He holds him up to 30 s, then throws him; the hero lands in the yard.
wait_console "^Deviziv throws $held$" 1 900
wait_console "^$held lands at " 1 600
set -- $(grep "^$held lands at " "$log" | tail -1 | sed 's/.* lands at //')
awk -v x="$1" -v y="$2" -v z="$3" 'BEGIN { exit !(x > -30 && x < 30 && z > -30 && z < 30 && y > -0.1 && y < 0.6) }' ||
  fail "$held did not land on the yard's ground: $*"
shot_now landed

# ---- the light follows his hit points ------------------------------------------------------
ask "health 0.35" "^Health: " >/dev/null
sync_game
shot_now dim
dim=$(mean "$tmp/dim.png")
awk -v a="$full" -v b="$dim" 'BEGIN { exit !(b < a * 0.8) }' || fail "the yard did not darken: $full at full health, $dim at 0.35"

# ---- stage 3: the teleport -------------------------------------------------------------------
ask "health 0.2" "^Health: " >/dev/null
wait_console "^Boss Deviziv stage 3$"
wait_console "^Deviziv teleports to " 1 1200
set -- $(grep "^Deviziv teleports to " "$log" | tail -1 | sed 's/^Deviziv teleports to //; s/,//')
awk -v d="$3" 'BEGIN { exit !(d > 13.9 && d < 14.1) }' || fail "the teleport is not 14 from a hero: $*"
wait_console "^Deviziv fades at frame " 1 600
shot_now fading
tx=$1 tz=$2
arrived() {
  set -- $(line "Creature Deviziv" | sed 's/.* at //')
  awk -v x="$1" -v z="$3" -v tx="$tx" -v tz="$tz" 'BEGIN { exit !((x - tx) ^ 2 + (z - tz) ^ 2 < 0.25) }'
}
poll_for 60 eval 'creatures; arrived' || fail "Deviziv did not arrive at $tx $tz: $(line 'Creature Deviziv')"
shot_now arrived

# ---- his end -----------------------------------------------------------------------------------
console 'give_item "Ring of Light"'
ask "health 0" "^Health: " >/dev/null
wait_console "^Cutscene Deviziv-Death plays$" 1 1200
shot_now death
wait_console "^Cutscene Deviziv-Death stopped$" 1 1200
console "savegame yard"
wait_console 'Saved "yard.sav".'
kill -TERM $pid; wait $pid; pid=""
[ "$(save_flag "$root/savegame/yard.sav" OdrinExt02 trapped_deviziv)" = 1 ] || fail "trapped_deviziv is not set in the save"
echo "PASS"
