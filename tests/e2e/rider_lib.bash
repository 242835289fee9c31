# Sourced by the rider bosses' end-to-end scripts after lib.sh, with $log
# their game's console log: who sits where, from the "Creature" lines of
# `creatures` ("Creature <name> at x y z ...").
line() { grep "^$1 at " "$log" | tail -1; }
field() { awk -v n="$2" '{ print $n }' <<<"$1"; }
# Whether rider line $1 (a name of two words) sits within 1.0 of the ground
# position of horse line $2 (a name of one word), over its back (1.1 long),
# and more than 1.0 above its feet. He is put on the seat once a frame, and
# a listing taken on a loaded machine as the horse charges may find him
# half a unit from its middle.
seated() {
  awk -v tx="$(field "$1" 5)" -v ty="$(field "$1" 6)" -v tz="$(field "$1" 7)" \
    -v hx="$(field "$2" 4)" -v hy="$(field "$2" 5)" -v hz="$(field "$2" 6)" \
    'BEGIN { dx = tx - hx; dz = tz - hz; exit !(dx * dx + dz * dz < 1.0 && ty - hy > 1.0) }'
}
creatures() { ask creatures "creatures$" >/dev/null; }
# A rider $1 sent below his first stage by `$2`: his dismount scene $3
# plays out, his second stage begins, and he stands on the ground. His
# listing's line is left in $rider_on_foot.
dismounted() {
  ask "$2" "^Health: " >/dev/null
  wait_console "^Cutscene $3 plays$"
  wait_console "^Cutscene $3 stopped$" 1 1800
  wait_console "^Boss $1 stage 2$"
  creatures
  rider_on_foot=$(line "Creature $1")
  awk -v y="$(field "$rider_on_foot" 6)" 'BEGIN { exit !(y < 0.5) }' ||
    fail "$1 is still up in the air on foot: $rider_on_foot"
}
