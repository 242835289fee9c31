#!/usr/bin/env bash
# What the story's scripts ask of the world, as a player meets it. In the
# abbey's chicken yard the camera cuts to the shot from its camera point,
# looking at the hero, while the two aspirants go to the hens (their order
# to label 2), and after the shot the camera's own view comes back. The
# besieged city of the last act lies under falling snow, which stops once
# the party has left it. In the temple of the ending each of Machival's
# three forms fights after the scene before it and, brought down, plays
# the next; after his death scene the dead are cleared away.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game run
camera_at() { ask camera_view "^Camera at " | awk '{ print $3, $4, $5 }'; }
creature_at() { ask creatures "^Creature $1 " | awk '{ for (i = 3; i < NF; i++) if ($i == "at") { print $(i + 1), $(i + 3); exit } }'; }
near() { awk -v p="$1" -v x="$2" -v z="$3" -v r="$4" 'BEGIN { split(p, a, " "); exit !((a[1] - x) ^ 2 + (a[2] - z) ^ 2 < r * r) }'; }
# Bright pixels in the sky band above the horizon of picture $1, left of the
# camera-mode word that the HUD shows at the top right as each level starts.
flakes() { convert "$1" -crop 560x100+0+0 +repage -colorspace gray -threshold 55% -format '%[fx:round(mean * w * h)]' info:; }

# ---- the camera shot over the chicken yard ------------------------------------------------
pick_level OdrinExt
wait_console "ENDING LOAD OF OdrinExt"
sync_game
near "$(creature_at 'Aspirant#chick1')" 7 5 1 || fail "the first aspirant is not at his place: $(creature_at 'Aspirant#chick1')"
shot yard
console "walk_to 6 0"
shotted=""
for _ in $(seq 1 30); do
  set -- $(camera_at)
  awk -v x="$1" -v y="$2" -v z="$3" 'BEGIN { exit !((x - 12) ^ 2 + (y - 5) ^ 2 + (z + 6) ^ 2 < 0.01) }' && { shotted=1; break; }
  sleep 0.3
done
[ -n "$shotted" ] || fail "no shot from the camera point: the camera at $(camera_at)"
shot camera-shot
gathered=""
for _ in $(seq 1 30); do
  near "$(creature_at 'Aspirant#chick1')" 9 2 1.2 && near "$(creature_at 'Aspirant#chick2')" 10 -1 1.2 && { gathered=1; break; }
  sleep 0.3
done
[ -n "$gathered" ] || fail "the aspirants did not go to the hens: $(creature_at 'Aspirant#chick1'), $(creature_at 'Aspirant#chick2')"
# The shot lasts five seconds, then the camera follows the hero again.
back=""
for _ in $(seq 1 40); do
  set -- $(camera_at)
  awk -v x="$1" -v y="$2" -v z="$3" 'BEGIN { exit !((x - 12) ^ 2 + (y - 5) ^ 2 + (z + 6) ^ 2 > 1) }' && { back=1; break; }
  sleep 0.3
done
[ -n "$back" ] || fail "the camera stayed at the camera point: $(camera_at)"
shot after-shot

# ---- snow over the besieged city, and none once the party has left -------------------------
# The pointer rests on the panel, out of the sky.
pick_level thalem3a
wait_console "ENDING LOAD OF thalem3a"
xdotool mousemove --window "$wid" 600 470
# The snow never stands still: pictures until one shows it falling.
snowing() { shot_now snow; [ "$(flakes "$tmp/snow.png")" -gt 40 ]; }
poll_for 30 snowing || true  # the check below says what fell
pick_level masad
wait_console "ENDING LOAD OF masad"
xdotool mousemove --window "$wid" 600 470
shot no-snow
falling=$(flakes "$tmp/snow.png")
after=$(flakes "$tmp/no-snow.png")
[ "$falling" -gt 40 ] || fail "no snow falls over the city ($falling bright pixels in its sky)"
[ "$after" -lt 5 ] || fail "the snow went on after the city was left ($after bright pixels)"

# ---- The ending's three forms fall, and the dead are cleared from the temple ---------------
pick_level TempleInt2
wait_console "ENDING LOAD OF TempleInt2"
# The narrator's scene, then Machival's intro, whose end lets Evil Zhorek fight.
wait_console "^Cutscene Machival-intro stopped"
console immortal
wait_console "Players_immortal is TRUE"
# Zhorek fights the party at once: his blows, their spells and the words
# over the struck never stand still long enough for a settled picture.
sync_game
shot_now temple-forms
# Below 0.8 of his health Evil Zhorek must stand on a balcony: he rises,
# glides over and lands on its top, 4 above the floor.
height_of() { ask creatures "^Creature $1 " | awk '{ for (i = 3; i < NF; i++) if ($i == "at") { print $(i + 2); exit } }'; }
above() { awk -v y="$(height_of "Evil Zhorek")" -v lo="$1" -v hi="$2" 'BEGIN { exit !(y > lo && y < hi) }'; }
# Standing, out of his leap (sub-states 35 to 38), at a height between $1 and $2.
stands() {
  ask creatures "^Creature Evil Zhorek " | awk -v lo="$1" -v hi="$2" '{
    for (i = 3; i < NF; i++) { if ($i == "at") y = $(i + 2); if ($i == "ai") { split($(i + 1), a, "/"); sub_state = a[2] } }
    exit !(y > lo && y < hi && (sub_state < 35 || sub_state > 38)) }'
}
ask 'ai_study "Evil Zhorek"' "^Study object is Evil Zhorek" >/dev/null
ask "health 0.7" "^Health: " >/dev/null
wait_for 90 "Evil Zhorek to rise" above 1.0 100
shot_now zhorek-air
wait_for 90 "Evil Zhorek to land on a balcony" stands 3.95 4.05
sync_game 10
stands 3.95 4.05 || fail "Evil Zhorek did not stay on the balcony: $(height_of "Evil Zhorek")"
# Each form brought down in turn: its fall plays the next scene, whose end
# lets the next form fight.
fell() {
  ask "ai_study \"$1\"" "^Study object is $1" >/dev/null
  ask "health 0" "^Health: 0.000" >/dev/null
  wait_console "^Cutscene $2 stopped"
}
fell "Evil Zhorek" Machival-Trans1
fell "Evil Ruvizo" Machival-Trans2
fell Machival Machival-Death
# The last listing of the creatures: the forms' bodies would stay on the
# dead list, which it includes. Dark Ruvizo's minions that were never
# summoned stay behind out of play, as they were made.
listing() {
  ask creatures "^[0-9]* creatures$" >/dev/null
  awk '/^[0-9]* creatures$/ { last = block; block = ""; next } /^(Hero|Creature) / { block = block $0 "\n" } END { printf "%s", last }' "$tmp/$name.console"
}
cleared() {
  local l
  l=$(listing)
  ! grep -q '^Creature \(Evil Zhorek\|Evil Ruvizo\|Machival\) ' <<<"$l" && ! grep '^Creature ' <<<"$l" | grep -qv ' dead text '
}
poll_for 60 cleared || fail "the dead were not cleared from the temple: $(listing | grep '^Creature ')"
shot temple-cleared
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
