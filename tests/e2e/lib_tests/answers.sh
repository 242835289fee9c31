#!/usr/bin/env bash
# The runs' reading of the game's answers in bash alone (lib.sh: distances,
# hit points, the newest line of a pattern, lines after a given one, the
# game clock, the leader's place, the text box, the picker's row) against
# what the awk, grep, sed and tail pipelines they stand for say of the same
# lines. No X server and no game: it runs with the unit tests, and the
# game's answers come from a fake console that answers each request.
. "${BASH_SOURCE%/*}/checks.bash" || exit 1

# ---- distances: closer_than against awk's floating point ------------------------------
# Each row: x z px pz r; both the strict and the "at most" test, on both
# sides of the boundary, with the game's three decimals and with others.
while read -r x z px pz r; do
  for le in "<" "<="; do
    want=0
    awk -v x="$x" -v z="$z" -v px="$px" -v pz="$pz" -v r="$r" -v le="$le" \
      'BEGIN { d = (x - px) ^ 2 + (z - pz) ^ 2; exit !(le == "<=" ? d <= r * r : d < r * r) }' || want=1
    got=0
    closer_than "$x" "$z" "$px" "$pz" "$r" "$le" || got=1
    check "($x, $z) within $r of ($px, $pz) by $le" "$got" "$want"
  done
done <<'ROWS'
0.000 0.000 3 4 5
0.000 0.001 3 4 5
-3.000 -4.000 0 0 5
-2.999 -4.000 0 0 5
12.345 -6.789 12.345 -6.789 0.5
12.845 -6.789 12.345 -6.789 0.5
12.846 -6.789 12.345 -6.789 0.5
-1034.125 250.500 -1030 252 5.8
-3 7 -3 7 0
5 2 5 2 1.0
+1.5 -.5 1 0 0.75
1e1 0 10 0 0.5
ROWS
# What is no number at all goes to awk, which takes it as 0.
closer_than "north" 0 0 0 0.5 || check "a word taken as 0 by awk" 1 0
milli "-0.5" && check "milli of -0.5" "$milli_of" "-500"
milli "7" && check "milli of 7" "$milli_of" "7000"
milli "1.23456" && check "milli of 1.23456 (cut)" "$milli_of" "1234"
milli "." && check "milli of a lone point" "taken" "refused"
milli "1e-05" && check "milli of 1e-05" "taken" "refused"

# ---- hit points: read_hp and hp_in against awk's int() -----------------------------------
while IFS= read -r l; do
  want=$(awk '{ for (i = 1; i < NF; i++) if ($i == "hp") print int($(i + 1)) }' <<<"$l")
  check "hp_in of [$l]" "$(hp_in <<<"$l")" "$want"
done <<'ROWS'
Hero Ruvizo at 0.00 0.00 0.00 hp 40 xp 1000 ai 3/14 target -1 text "" 0.0
Creature Velmoran Archer#1 at 11.00 1.12 1.00 hp 30 xp 1000 ai 3/16 target 1000 text "" 0.0
Member 0: Ruvizo at 0.000 0.000 0.000 hp 40 (controlled) holding Ember Sword
Creature Grub at 1 2 3 hp 17.8 xp 5
Creature Grub at 1 2 3 hp -3.5 xp 5
Creature Grub at 1 2 3 hp -0.5 xp 5
Creature Grub at 1 2 3 hp 0 xp 5
Creature Grub at 1 2 3 hp 012 xp 5
Creature Grub at 1 2 3 hp 40, xp 5
Creature Grub at 1 2 3 hp 1e2 xp 5
Creature Grub at 1 2 3 xp 5
Creature Grub at 1 2 3 hp
ROWS
check "hp_in of two lines" "$(printf 'a hp 3 b\nc hp 4.5 d' | hp_in | tr '\n' ' ')" "3 4 "

# ---- the log: newest (line, last) and since against grep and tail ------------------------
name=run
log="$tmp/$name.console"
printf '%s\n' \
  'Creature Grub at 1 2 3 hp 17 xp 5' \
  'Popup Cannot Leave: too far' \
  'Creature Grub at 1 2 4 hp 12 xp 5' \
  'Creature Grub Queen at 5 5 5 hp 90 xp 50' \
  'Screen 800 600 view fov 1.0 0.8 view 640 480' \
  'Popup closed' >"$log"
for p in "Creature Grub" "Creature Grub Queen" "Creature Nobody"; do
  check "line $p" "$(line "$p")" "$(grep "^$p at " "$log" | tail -1)"
done
for p in "^Popup \(closed\|[^:]*: \)" "hp 1[27]" "^Screen " "xp 5\$" "nothing here"; do
  check "last [$p]" "$(last "$p")" "$(grep -- "$p" "$log" | tail -1)"
done
for from in 0 1 2 3 4 5 6 7 9; do
  for p in "^Popup closed" "^Creature Grub at" "^Popup Cannot" "Queen" "^Nothing"; do
    want=0
    tail -n +"$from" "$log" | grep -q -- "$p" || want=1
    got=0
    since "$from" "$p" || got=1
    check "since $from [$p]" "$got" "$want"
  done
done
# A line still being written counts, as grep sees it.
printf 'Creature Grub at 9 9 9 hp 2' >>"$log"
check "line of a line being written" "$(line "Creature Grub")" "$(grep "^Creature Grub at " "$log" | tail -1)"
since 7 "hp 2\$" || check "since a line being written" 1 0
# The point screen_of gives lies in the picture the newest Screen line names.
for xy in "0 0" "639 479" "640 10" "10 480" "-1 5" "behind"; do
  want=1
  if [ "$xy" != behind ] && awk -v x="${xy% *}" -v y="${xy#* }" '{ exit !(x >= 0 && y >= 0 && x < $9 && y < $10) }' \
    <<<"$(grep '^Screen ' "$log" | tail -1)"; then
    want=0
  fi
  got=0
  on_screen $xy || got=1
  check "on_screen $xy" "$got" "$want"
done

# The network runs' reads of a game's log: lines after a mark and the count
# of a pattern, against tail and grep.
(
  unset net_pid
  . "${BASH_SOURCE%/*}/../net_lib.bash" || exit 1
  mkdir -p "$tmp/peer"
  cp "$log" "$tmp/peer/console"
  bad=0
  for mark in 0 1 3 5 6 7 12; do
    for p in "^Popup closed" "^Creature Grub at" "hp 2\$" "^Screen [0-9]* " "^Nothing"; do
      want=0
      tail -n +"$((mark + 1))" "$tmp/peer/console" | grep -q -- "$p" || want=1
      got=0
      net_after peer "$mark" "$p" || got=1
      [ "$got" = "$want" ] || { echo "FAIL: net_after $mark [$p]: $got, want $want" >&2; bad=1; }
    done
  done
  for p in "^Creature Grub at" "^Popup" "^Nothing"; do
    [ "$(net_mark peer "$p")" = "$(grep -c -- "$p" "$tmp/peer/console")" ] ||
      { echo "FAIL: net_mark [$p]" >&2; bad=1; }
  done
  exit $bad
) || failures=$((failures + 1))

# ---- answers to requests: a fake console that answers each line it is sent --------------
# ask writes to $fifo and waits for the answer in the log; a reader of the
# fifo answers as the game would (one line a request).
fifo="$tmp/console.fifo"
log="$tmp/$name.console"
: >"$log"
log_forget "$log"
rm -f "$fifo"; mkfifo "$fifo"
# Held open for writing, as the game holds its end: the answerer never sees
# the pipe's end when a request's writer goes.
exec {keep}<>"$fifo"
(
  exec <"$fifo"
  while IFS= read -r req; do
    case $req in
      game_time) echo "Game clock: 123456 ms" ;;
      party_positions) printf '%s\n' "Member 0: Ruvizo at -3.250 0.000 7.125 hp 40 (controlled) holding Ember Sword" \
        "Member 1: Rivud at 1.000 0.000 2.000 hp 38" ;;
      text_box) echo "Text box state 3 speaker Hodo" ;;
      picker_state) echo "Picker row 12 of 40 level demo_outdoor" ;;
      "door_state gate") echo "Door gate is open, locked" ;;
      pick_state) echo "Pick code 2 mesh 4 object 7 cursor talk on Hodo" ;;
      popup_state) printf '%s\n' "Popup New Area: Leave?" "Popup button Yes at 300 200" "Popup button No at 340 200" ;;
      quit) break ;;
    esac >>"$log"
  done
) &
answerer=$!
pid=$answerer
check "game_ms" "$(game_ms)" "$(grep '^Game clock: ' "$log" | tail -1 | awk '{ print $3 }')"
check "game_s" "$(game_s)" 123
check "leader_at" "$(leader_at)" "$(grep '^Member 0: ' "$log" | tail -1 | awk '{ print $5, $7 }')"
check "controlled" "$(controlled)" \
  "$(grep '(controlled)' "$log" | tail -1 | sed 's/^Member [0-9]*: \([A-Za-z]*\) .*/\1/')"
controlled_is Ruvizo || check "controlled_is Ruvizo" 1 0
check "text_box_state" "$(text_box_state)" "$(grep '^Text box state' "$log" | tail -1 | awk '{ print $4 }')"
text_box_open || check "text_box_open" 1 0
text_box_closed && check "text_box_closed" 0 1
text_box_still || check "text_box_still" 1 0
check "door" "$(door gate)" "$(grep '^Door gate is ' "$log" | tail -1 | awk '{ print $4 }' | tr -d ,)"
pick_shows " on Hodo\$" || check "pick_shows on Hodo" 1 0
pick_shows " on Rivud\$" && check "pick_shows on Rivud" 0 1
new_area_open || check "new_area_open" 1 0
check "new_area_yes" "$new_area_yes" "300 200"
popup_closed && check "popup_closed" 0 1
reach_x=-3 reach_z=7 reach_r=0.5
leader_near || check "leader_near within 0.5" 1 0
# (-3.25, 7.125) lies 0.28 from (-3, 7).
reach_r=0.25
leader_near && check "leader_near within 0.25" 0 1
# A run with a leader_at of its own (the hero in control) is measured by it.
(
  leader_at() { echo "10.000 20.000"; }
  reach_x=10 reach_z=20.4 reach_r=0.5
  leader_near
) || check "leader_near by the run's own leader_at" 1 0
(
  leader_at() { echo "10.000"; }
  reach_x=10 reach_z=0 reach_r=50
  leader_near
) && check "leader_near with no second figure" 0 1
# And a run with a line of its own (another log) gives health_kept_above
# its hit points.
(
  line() { echo "Creature Grub at 1 2 3 hp 99 xp 5"; }
  ask() { echo "asked $1" >>"$tmp/asked"; }
  : >"$tmp/asked"
  health_kept_above "Creature Grub" 100 1.0
  health_kept_above "Creature Grub" 50 1.0
  [ "$(cat "$tmp/asked")" = "asked health 1.0" ]
) || check "health_kept_above by the run's own line" 1 0
# The first hour's leader_at (the hero in control, else the first member, of
# the listing before the last "Level" line) against the awk it stands for,
# on listings with and without a hero in control, one still being written.
(
  . "${BASH_SOURCE%/*}/../first_ten_lib.bash" || exit 1
  ask() { :; }
  by_awk() {
    awk '/^Member [0-9]*: / { if (first == "") first = $5 " " $7; if (/ \(controlled\)/) c = $5 " " $7 }
      /^Level .*, [0-9]* members$/ { at = c != "" ? c : first; c = first = "" }
      END { print at }' "$tmp/$name.console"
  }
  bad=0
  for listing in \
    "" \
    "Member 0: A at 1.000 0 2.000 hp 4|Level x, 1 members" \
    "Member 0: A at 1.000 0 2.000 hp 4|Member 1: B at 3.000 0 4.000 hp 5 (controlled)|Level x, 2 members" \
    "Member 0: A at 1 0 2 hp 4 (controlled)|Member 1: B at 3 0 4 hp 5 (controlled)|Level x, 2 members|Member 0: C at 9 0 9" \
    "Member 0: A at 1 0 2 hp 4|Level x, 1 members|noise|Member 0: B at 5 0 6 hp 1|Game clock: 5 ms|Level y, 1 members" \
    "Member 0: A at 1 0 2 (controlled)|Level x, 1 members|Level y, 0 members" \
    "Member 0: A at 1 0 2|Level x, 1 members|Member 0: B at 3 0 4|Level y, 1 memb"; do
    tr '|' '\n' <<<"$listing" | head -c -1 >"$tmp/$name.console"
    [ "$(leader_at)" = "$(by_awk)" ] || { echo "FAIL: leader_at of [$listing]: '$(leader_at)', awk '$(by_awk)'" >&2; bad=1; }
  done
  exit $bad
) || failures=$((failures + 1))
console quit
wait "$answerer"
pid=""

checks_done "answers read in bash: all checks passed"
