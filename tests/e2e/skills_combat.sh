#!/usr/bin/env bash
# Skills from the roll-out that act in a fight, as a player meets them at
# 640x480 with the full party: a golem Ruvizo summons joins as a fifth
# member (a fifth portrait on the HUD); the creation tab then holds only
# "banish summon", and choosing it sends the golem back (it lies dead, its
# portrait is gone). Then the party fights a grub; in the thick of the
# exchange S, the combat tab and "push" ready a push, and Ruvizo's next blow
# is a push (the hit log names it).
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
# S, the tab at x $1 (a picture of it as $2), then the entry on row y $3.
# The picture is taken as the tab's turn drew it: a fight behind the
# roll-out never stands still, and the moment for the entry would pass.
choose() {
  xdotool key --window "$wid" s
  sync_game 2
  press_xy "$1" 109
  sync_game 2
  shot_now "$2"
  press_xy 110 "$3"
  sleep 0.5
}

start_game skillsfight
console "full_party 1"
wait_console "[Ff]ull_party is TRUE"
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game

# ---- a summon, banished from the roll-out ----------------------------------------------------
console "summon golem"
sync_game
ask party_positions "^Member 4: Golem" >/dev/null
# A hero's type forbids summoning skills, banishing among them, unless the
# developers' switch allows them all.
console "All_summons 1"
wait_console "All_summons is TRUE"
shot summoned
choose 137 creation 157  # the creation tab: "banish summon"
wait_console "^Golem#1 is banished"
shot banished
before=$(grep -c "^Member 4: " "$tmp/$name.console")
ask party_positions "^Member 0: Ruvizo" >/dev/null
sleep 0.3
[ "$(grep -c "^Member 4: " "$tmp/$name.console")" -eq "$before" ] || fail "the golem is still in the party"
# It falls with its death move, and once that has played a summon's body
# is taken from the world: a listing shows it dead or no more.
golem_down() {
  local from=$(($(grep -c '' "$tmp/$name.console") + 1))
  creatures
  ! tail -n +"$from" "$tmp/$name.console" | grep "^Hero Golem#1 at " | grep -qv " dead "
}
poll_for 30 golem_down || fail "the golem still stands: $(grep Golem "$tmp/$name.console" | tail -2)"
# The fifth portrait frame, with its red and blue bars, has left the HUD.
bars() { convert "$1" -crop "40x14+258+464" -format '%[fx:mean.r-mean.g]' info:; }
a=$(bars "$tmp/summoned.png"); b=$(bars "$tmp/banished.png")
awk -v a="$a" -v b="$b" 'BEGIN { exit !(a > 0.08 && b < 0.05) }' || fail "the golem's bars: $a, then $b"

# ---- push, readied in a fight ----------------------------------------------------------------
# A fresh pack of grubs from the level's layout (its load pauses the game,
# which Space resumes).
fresh_pack() {
  console "load_mlayout rand-forest01"
  sync_game
  xdotool key --window "$wid" space
  poll_for 60 a_creature_alive || fail "no grub of the fresh pack stands: $(tail -8 "$tmp/$name.console")"
}
# Whether a creature of the level stands alive.
a_creature_alive() {
  local from
  from=$(wc -l <"$tmp/$name.console")
  ask creatures "creatures$" >/dev/null
  tail -n +"$from" "$tmp/$name.console" | grep "^Creature " | grep -qv " dead "
}
# Whether Ruvizo stands in an exchange of blows (AI state 3/15).
in_exchange() {
  ask creatures "creatures$" >/dev/null
  grep "^Hero Ruvizo " "$tmp/$name.console" | tail -1 | grep -q " ai 3/15 "
}
# Whether Ruvizo's blows since line $from of the log include a push
# (returns 0), or two without it (returns 2: the readied push was spent on
# an exchange he lost, or on none); 1 until then. The first blow after the
# push is readied may belong to an exchange already under way.
blow_since() {
  local hits
  hits=$(tail -n +"$from" "$tmp/$name.console" | grep "^Ruvizo hits ")
  echo "$hits" | grep -q " left with push" && return 0
  [ "$(echo "$hits" | grep -c .)" -ge 2 ] && return 2
  return 1
}
blow_struck() { blow_since; [ $? != 1 ]; }
# Whether the party's last order found no creature left to attack.
none_left() { grep -E "^Party of [0-9] attacks |^No creature to attack" "$tmp/$name.console" | tail -1 | grep -q "^No creature"; }
# A readied push is spent on the next exchange Ruvizo wins or loses; one
# that missed is logged as no hit, so the player readies it again. Each try
# with a fresh pack: the others may have felled every grub of the last one.
pushed=""
for attempt in 1 2 3 4; do
  fresh_pack
  readies=$(grep -c "^Ruvizo readies push" "$tmp/$name.console")
  readied=""
  for _ in 1 2 3 4 5 6; do
    expect_line "^Party of [0-9] attacks \|^No creature to attack" console "party_attack"
    none_left && break
    poll_for 60 in_exchange || continue
    choose 45 combat_tab 185  # the combat tab: speed, dodge, push
    [ "$(grep -c "^Ruvizo readies push" "$tmp/$name.console")" -gt "$readies" ] && { readied=1; break; }
    # Not in an exchange at that moment: the roll-out stays; close it and try again.
    xdotool key --window "$wid" Escape
    sync_game
  done
  [ -n "$readied" ] || continue
  from=$(wc -l <"$tmp/$name.console")
  # The others may fell the grub first: the push stays readied for the next,
  # which a new order sends him to.
  for _ in 1 2 3 4; do
    poll_for 30 blow_struck
    blow_since; r=$?
    [ $r = 0 ] && { pushed=1; break; }
    [ $r = 2 ] && break
    expect_line "^Party of [0-9] attacks \\|^No creature to attack" console "party_attack"
    none_left && break
  done
  [ -n "$pushed" ] && break
done
xdotool key --window "$wid" space
sleep 0.3
shot pushed
xdotool key --window "$wid" space
grep "^Ruvizo hits .* with push" "$tmp/$name.console" ||
  fail "Ruvizo struck no push: $(grep -E ' hits |readies' "$tmp/$name.console" | tail -6)"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
