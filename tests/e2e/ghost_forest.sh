#!/usr/bin/env bash
# The Ghost Rider in the night forest, started as rand-forestnite1_v2 from
# the level picker's list of starts, as a player meets him on the world
# map: the party arrives within reach of "$bosstrigger" and his intro
# ("Ghost-Intro") plays; its end lets him go. In the saddle he raises his
# two Bone Servants from the ground (alive among the creatures, where they
# lay as dormant bodies before). A Servant the party strikes down lies as a
# dormant body again. Set from the console to half his hit points he gets
# down ("Ghost-Dismount"), his horse walks off and he raises his Bone
# Mages; at 0 he escapes ("Ghost-Escape") and a save holds "ghost_killed2".
# The heroes are immortal: the demo's first-level party would fall before
# he does.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/rider_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game ghost
log="$tmp/ghost.console"
# The last listing's lines of creatures of type $1 (a name pattern); the
# hit points' lines (creature_hp) are not the listing's.
listed() {
  awk '/^[0-9]+ creatures$/ { last = buf; buf = ""; next } /^Creature .* at / { buf = buf $0 "\n" } END { printf "%s", last }' "$log" |
    grep "^Creature $1"
}
# How many of them stand (not " dead") in the last listing.
standing() { listed "$1" | grep -vc " dead text "; }
# The flat distance between the rider's and the horse's "Creature" lines.
apart() {
  awk -v ax="$(field "$1" 5)" -v az="$(field "$1" 7)" -v bx="$(field "$2" 4)" -v bz="$(field "$2" 6)" \
    'BEGIN { printf "%.2f", sqrt((ax - bx)^2 + (az - bz)^2) }'
}

pick_level rand-forestnite1 2 picker
wait_console "ENDING LOAD OF rand-forestnite1"
console "immortal"
wait_console "Players_immortal is TRUE"

# The party arrives within reach of his trigger: his intro plays, and its
# end lets him go.
wait_console "^Cutscene Ghost-Intro plays$" 1 1800
wait_console "^Cutscene Ghost-Intro stopped$" 1 1800
wait_console "^Boss Ghost Rider stage 1$"
# His six companions are there from his set-up on: the Mages and Knights
# lie dormant (his first raising may already have come).
creatures
[ "$(listed "Bone Servant" | wc -l)" -eq 2 ] || fail "not two Servants: $(listed Bone)"
for pair in "Bone Mage" "Bone Knight1"; do
  [ "$(listed "$pair" | grep -c " dead text ")" -eq 2 ] || fail "not two dormant of $pair: $(listed Bone)"
done
seated "$(line "Creature Ghost Rider")" "$(line "Creature WarHorse1")" ||
  fail "he is not in the saddle: $(line "Creature Ghost Rider") / $(line "Creature WarHorse1")"
# The dormant ones lie on the ground before him (a picture is kept).
shot_now dormant
ask 'ai_study "Ghost Rider"' "^Study object is Ghost Rider" >/dev/null

# Until the run sends him below two thirds it keeps him near his full hit
# points, as a player at the console could: the party's blows would
# otherwise bring him down before his Servants both stand.
kept_above() { health_kept_above "Creature Ghost Rider" "$@"; }
# His whole, as the level made him for this party.
rider_whole=$(ask creature_hp "^Creature Ghost Rider hp " | awk '{ print $NF }')
[ -n "$rider_whole" ] && [ "$rider_whole" -ge 10 ] || fail "no whole for the rider: $(last "^Creature Ghost Rider hp ")"
# The console's health is a share of his table's 400 hit points: his whole
# here is the share of them the night forest gave him at his level.
of_whole() { awk -v f="$1" -v w="$rider_whole" 'BEGIN { printf "%.3f", f * w / 400 }'; }
kept_up() { kept_above $((rider_whole * 3 / 4)) "$(of_whole 1)"; }
two_servants() { creatures; [ "$(standing "Bone Servant")" -eq 2 ] && return 0; kept_up; return 1; }
poll_for 300 two_servants || fail "his two Servants never stood together: $(listed Bone)"
seated "$(line "Creature Ghost Rider")" "$(line "Creature WarHorse1")" ||
  fail "he raised them out of the saddle: $(line "Creature Ghost Rider") / $(line "Creature WarHorse1")"
shot_now servants

# The party strikes the nearest creature down, a Servant (named when the
# rider stands nearer): it lies as a dormant body again, its hit points
# whole for its next rising.
servant=$(ask party_attack "^Party of [0-9]* attacks " | sed -n 's/^Party of [0-9]* attacks \(.*\) at [0-9.]*$/\1/p')
case "$servant" in
  "Bone Servant"*) ;;
  *)
    servant=$(listed "Bone Servant" | grep -v " dead text " | head -1 | sed 's/^Creature \(.*\) at .*/\1/')
    ask "party_attack \"$servant\"" "^Party of [0-9]* attacks $servant \|^No creature to attack$" >/dev/null
    ;;
esac
# Ruvizo's blows take 0 to 3 of its hit points: alone he could wear it
# down for minutes on a loaded machine. strike_down SERVANT KEEP brings it
# near its end, as a player at the console could, and has the party strike
# it down, the rider kept by KEEP meanwhile. A hero struck in melee strikes
# back at whoever struck him, whatever his order, and the rider and the
# other Servant stand at him: as a player would, the run points him at the
# Servant again every few seconds. Held in the rider's exchange for a
# minute, he leaves the last hit point to the console: what follows is the
# Servant's fall and what the rider does of it, not the blow that brought it.
# strike_down's third word, a check, ends it early once what it was for has
# come another way (a Mage risen meanwhile).
strike_down() {
  servant=$1 keep=$2 enough=${3:-false}
  at_console() {
    ask "ai_study \"$servant\"" "^Study object is $servant" >/dev/null
    ask "health $1" "^Health: " >/dev/null
    ask 'ai_study "Ghost Rider"' "^Study object is Ghost Rider" >/dev/null
  }
  fallen() {
    creatures
    listed "$servant " | grep -q " dead text " && return 0
    $enough && return 0
    $keep
    if ((${EPOCHREALTIME/./} / 1000 >= again_at)); then
      ask "party_attack \"$servant\"" "^Party of [0-9]* attacks $servant \|^No creature to attack$" >/dev/null
      again_at=$((${EPOCHREALTIME/./} / 1000 + 5000))
    fi
    return 1
  }
  creatures
  listed "$servant " | grep -q " dead text " && return 0
  # Not when it is near its end already: a blow (3 at the most) between the
  # listing and the console would fell it first, and a body given hit
  # points rises again with them.
  local hp
  hp=$(listed "$servant " | hp_in)
  [ "${hp:-0}" -le 4 ] || at_console 0.04
  again_at=0
  poll_for 60 fallen && return 0
  echo "note: Ruvizo held by the rider for a minute; $servant's last hit point went at the console"
  at_console 0
  poll_for 60 fallen || fail "$servant did not fall: $(listed "$servant ")"
}
# Its whole: its type's hit points as a share of them at the level the
# party's arrival raised it to, as the game gives them.
servant_whole=$(ask creature_hp "^Creature $servant hp " | awk '{ print $NF }')
[ -n "$servant_whole" ] && [ "$servant_whole" -ge 1 ] || fail "no whole for $servant: $(last "^Creature $servant hp ")"
strike_down "$servant" kept_up
# Its hit points come back once its fall has played out.
whole() { creatures; listed "$servant " | grep " dead text " | grep -q " hp $servant_whole "; }
poll_for 30 whole || fail "$servant does not lie as a whole dormant body: $(listed "$servant ")"

# Below two thirds he gets down after his scene, and his horse walks off.
dismounted "Ghost Rider" "health $(of_whole 0.5)" Ghost-Dismount
ghost=$rider_on_foot
first=$(apart "$ghost" "$(line "Creature WarHorse1")")
walked_off() {
  creatures
  awk -v a="$(apart "$(line "Creature Ghost Rider")" "$(line "Creature WarHorse1")")" -v b="$first" \
    'BEGIN { exit !(a > b + 3.0) }'
}
poll_for 180 walked_off || fail "his horse does not walk off: $first, then $(line "Creature WarHorse1")"

# On foot he raises his Mages while fewer than two of his own stand; his
# hit points are kept between the thresholds (a third to two thirds) while
# they rise.
# With both Servants up again (risen at his next summon) he raises no more
# until the party strikes one down.
mage_stands() { [ "$(standing "Bone Mage")" -ge 1 ]; }
mage_up() {
  creatures
  mage_stands && return 0
  kept_above $((rider_whole * 2 / 5)) "$(of_whole 0.5)"
  [ "$(standing "Bone Servant")" -ge 2 ] &&
    strike_down "$(listed "Bone Servant" | head -1 | sed 's/^Creature \(.*\) at .*/\1/')" "kept_above $((rider_whole * 2 / 5)) $(of_whole 0.5)" mage_stands
  return 1
}
poll_for 480 mage_up || fail "no Mage rose: $(listed Bone)"
console_has "^Boss Ghost Rider stage 3$" && fail "he went below a third before his Mages rose"
shot_now mages

# At 0 he escapes, and the forest's way back opens.
console "health 0"
wait_console "^Cutscene Ghost-Escape plays$"
wait_console "^Cutscene Ghost-Escape stopped$" 1 1800
shot gone 20000

save_and_quit ghost
[ "$(save_flag "$root/savegame/ghost.sav" rand-forestnite1 ghost_killed2)" = 1 ] ||
  fail "ghost_killed2 is not set in the save"
echo "PASS"
