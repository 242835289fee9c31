#!/usr/bin/env bash
# Calvek and Calvek Oni in the jade temple, loaded from the level picker as
# a player picks it: walking up to "$calvektrigger" plays his intro, whose
# end lets him go. He casts at the party and, 20 s of the game's clock
# after the level set him up (and a cast), fades out, tinted, and comes
# back 15 from a hero, untinted. Set
# to half his hit points he heals himself at his next cure turn. At 0
# "Calvek-Trans" plays and Calvek Oni fights: with two heroes and more on
# him, one sweep strikes two of them (two "Calvek Oni hits" lines of one
# blow naming two heroes). At 0 "Calvek-Death" plays, the Ring of Jade is
# the party's, three heroes leave the party and a save holds
# "got_ring_of_jade". The heroes are immortal: the demo's first-level
# party would fall before Calvek does; and his hit points move only as the
# run sets them until Calvek Oni's fight.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game jade
log="$tmp/jade.console"
clock() { ask game_time "^Game clock: " | awk '{ print $3 }'; }
# Paused when the game clock stands still from one turn to the next.
clock_stands() {
  local a b
  a=$(clock)
  sync_game 2
  b=$(clock)
  [ "$a" = "$b" ]
}
# Calvek's hit points, from the hit point listing.
calvek_hp() { ask hit_points "^Hit points of " >/dev/null; grep "^HP Calvek [0-9]" "$log" | tail -1 | awk '{ print $3 }'; }
# A sweep of Calvek Oni's whose blows struck two heroes: the "hits" lines
# that follow his "sweeps" line name two.
one_sweep_struck_two() {
  awk '/^Calvek Oni sweeps / { n = 0; first = ""; on = 1; next }
       on && /^Calvek Oni hits / { if (first != "" && $4 != first) { found = 1; exit } first = $4; next }
       { on = 0 }
       END { exit !found }' "$log"
}
# ---- his intro --------------------------------------------------------------------------------
pick_level jadetemple
wait_console "ENDING LOAD OF jadetemple"
# His teleport's timer starts as the level sets him up, before this.
loaded=$(clock)
sync_game
console "immortal"
wait_console "Players_immortal is TRUE"
# Nor do the heroes' blows take his hit points until his heal is tried
# (death off): he holds as many as the story's party fells in a minute,
# and these four felled them before his casts, his teleports and his fades
# had all been seen.
ask "death off" "^Debug_death is FALSE" >/dev/null
shot_now start
expect_line "^Walk order for " console "walk_to 0 -6"
wait_console "^Cutscene Calvek-Intro plays$" 1 1800
wait_console "^Cutscene Calvek-Intro stopped$" 1 1800
released=$(clock)

# ---- he casts, then fades out and comes back 15 from a hero --------------------------------
# He turns on the party by himself; his spells' effects show where they
# play.
calvek_casting() {
  ask effects "effects\$" >/dev/null
  sed -n '/^Effect /p' "$log" | grep -qE " spell (7|8|15|26|34) at "
}
poll_for 120 calvek_casting || fail "Calvek cast nothing at the party: $(grep '^Effect ' "$log" | tail -3)"
shot_now casting
game_wait_console "^Calvek teleports to " 1 600
set -- $(last "^Calvek teleports to " | sed 's/^Calvek teleports to //; s/,//')
# His first teleport is due 20 s after his set-up with the level (sooner
# once two heroes press him), however long the walk to him and his intro
# took; it waits for the end of the cast under way (2 s) and a turn, and
# each time he finds no open ground 15 from a hero it is put off 5 s.
put_off=$(awk '/^Calvek teleports to / { exit } /^Calvek finds no / { n++ } END { print n + 0 }' "$log")
[ $(($7 - loaded)) -le $((23000 + 5000 * put_off)) ] ||
  fail "Calvek's first teleport came $(($7 - loaded)) ms after the level's load ($(($7 - released)) ms after his intro, put off $put_off times)"
echo "Calvek's first teleport came $(($7 - loaded)) ms after the level's load, $(($7 - released)) ms after his intro (put off $put_off times)"

# His fade: from frame 73 of his move he is the scene's tinted figure,
# darkened up to frame 85, then drawn fading out; arrived, nothing is
# tinted. The game reports the first tinted frame of each fade. The run
# presses the pause key as soon as it does, asks the game what it tints and
# takes the picture. A loaded machine's turns are long, and the pause often
# lands past the darkened frames (factors back to 1, only his alpha
# fading) or after his arrival: a pause that finds him neither arrived nor
# tinted fails the run, one that lands late is reported, and three
# teleports are tried.
in_view() { [ "$1" != behind ] && [ "$1" -gt 20 ] && [ "$1" -lt 620 ] && [ "$2" -gt 20 ] && [ "$2" -lt 390 ]; }
# How green a 10x20 box of picture $1 about screen point ($2, $3) is.
green_at() { convert "$1" -crop "10x20+$(($2 - 5))+$(($3 - 10))" -format '%[fx:mean.g-mean.r]' info:; }
tint_now() { ask scene_tint "^\(No tinted\|Tinted\) entity"; }
# Where he stands between teleports, untinted.
standing() {
  creatures
  c=$(line "Creature Calvek")
  case "$c" in *" ai 3/51 "* | *" ai 3/52 "*) sleep 0.2; return 1 ;; esac
  [ "$(tint_now)" = "No tinted entity" ]
}
# Arrived where he said, 15 from the hero he came for ($tx, $tz), untinted.
arrived() {
  creatures
  set -- $(line "Creature Calvek" | sed 's/.* at //')
  awk -v x="$1" -v z="$3" -v tx="$tx" -v tz="$tz" 'BEGIN { exit !((x - tx) ^ 2 + (z - tz) ^ 2 < 1.0) }'
}
came_back() {
  poll_for 60 arrived || fail "Calvek did not arrive at $tx $tz: $(line 'Creature Calvek')"
  [ "$(tint_now)" = "No tinted entity" ] || fail "Calvek is still tinted"
}
dark="" seen=""
for try in 1 2 3; do
  poll_for 60 standing || fail "Calvek never stood between teleports: $(line 'Creature Calvek')"
  set -- $(sed 's/.* at //' <<<"$c")
  set -- $(screen_of "$1" "$(awk -v y="$2" 'BEGIN { print y + 0.9 }')" "$3" behind)
  sx=${1:-} sy=${2:-}
  shot_now "bright$try"
  before "^Calvek teleports to "
  before "^Calvek fades at frame "
  wait_new "^Calvek teleports to " 600
  set -- $(last "^Calvek teleports to " | sed 's/^Calvek teleports to //; s/,//')
  tx=$1 tz=$2
  awk -v d="$3" 'BEGIN { exit !(d > 14.9 && d < 15.1) }' || fail "the teleport is not 15 from a hero: $*"
  wait_new "^Calvek fades at frame " 600
  xdotool key --window "$wid" space
  frame=$(last "^Calvek fades at frame " | awk '{ print $5 }')
  [ "$frame" -ge 73 ] && [ "$frame" -lt 85 ] || fail "his fade's first tinted frame is $frame"
  wait_for 30 "the game to pause in Calvek's fade" clock_stands
  tint=$(tint_now)
  shot_now "fading$try"
  # Where he is, judged while the game stands: once it runs he arrives.
  there=""
  case "$tint" in "Tinted entity Calvek factors "*) ;; *) arrived && there=1 ;; esac
  key_in space
  echo "try $try: tinted from frame $frame; paused: $tint" >&2
  case "$tint" in
  "Tinted entity Calvek factors "*)
    seen=$try
    f=$(awk '{ print $5 }' <<<"$tint")
    if awk -v f="$f" 'BEGIN { exit !(f < 1.0) }'; then
      dark=$try
      came_back
      break
    fi
    ;;
  *)
    # Nothing tinted: the pause is only late when he has arrived by then.
    [ -n "$there" ] || fail "paused in his fade, before his arrival, nothing is tinted: $tint"
    ;;
  esac
  came_back
done
[ -n "$seen" ] || echo "no pause of three landed in Calvek's fade (the game's turns were too long)" >&2
if [ -n "$dark" ]; then
  in_view "$sx" "$sy" && echo "Calvek's colour where he fades: $(green_at "$tmp/bright$dark.png" "$sx" "$sy") as" \
    "the teleport began, $(green_at "$tmp/fading$dark.png" "$sx" "$sy") paused in his fade (tint $f)"
else
  echo "no pause fell in his darkened frames" >&2
fi
shot_now arrived

# ---- his heal ----------------------------------------------------------------------------------
# He heals himself at a cure turn (every 20 s of the game's clock) that
# finds him a fifth or more below where the turn before found him, and
# only if he can start the cast then: a turn that finds him in a move he
# may not break off passes and only marks where he stands. Set to half
# his hit points he heals at his next turn, unless the turn before found
# him below five eighths already or he could not cast; on a loaded machine
# the heroes' blows then took him to his fall first. So the blows do no
# harm while the run waits (death off: only the run and his heal change his
# hit points), and while no heal comes his hit points are set lower, by
# two fifths at a time, so that each turn finds him below the last. The
# heal is the one rise of his hit points after the last "Health:" answer.
ask "ai_study Calvek" "^Study object is Calvek$" >/dev/null
ask "death off" "^Debug_death is FALSE" >/dev/null
from=$(($(grep -c "" "$log") + 1))
ask "health 0.5" "^Health: " >/dev/null
heal_rise() {
  tail -n +"$from" "$log" | awk '
    /^Health: / { v = $2; next }
    v == "" { next }
    /^HP Calvek [0-9]/ { if ($3 > v + 0.5) { print v " to " $3; found = 1; exit } v = $3 }
    END { exit !found }'
}
healed() {
  calvek_hp >/dev/null
  rise=$(heal_rise) && return 0
  sleep 0.3
  return 1
}
heal_cast() { tail -n +"$from" "$log" | grep -q "^Calvek casts Heal at Calvek$"; }
for f in 0.3 0.18 0.11 0.07; do
  poll_for 45 heal_cast && break
  echo "no heal yet: his hit points set to $f of his whole" >&2
  ask "health $f" "^Health: " >/dev/null
done
poll_for 45 heal_cast || fail "Calvek never cast his heal: $(grep '^Calvek casts ' "$log" | tail -3)"
poll_for 60 healed || fail "Calvek's hit points did not rise after his heal: $(grep '^HP Calvek [0-9]' "$log" | tail -3)"
echo "Calvek healed himself: his hit points rose from $rise"
ask "death on" "^Debug_death is TRUE" >/dev/null

# ---- Calvek Oni --------------------------------------------------------------------------------
ask "health 0" "^Health: " >/dev/null
wait_console "^Cutscene Calvek-Trans plays$" 1 1800
wait_console "^Cutscene Calvek-Trans stopped$" 1 1800
# Calvek's spells may still hold a hero paralysed or blind: the party is
# sent at him again every 10 s until two of them press him and a sweep
# strikes both. Four heroes can fell him before a sweep finds two of them
# (on a loaded machine his sweeps come seldom): his hit points are set
# back to full whenever they fall below half while the run waits: the
# heroes take 20 of them in less than one of its looks.
ask 'ai_study "Calvek Oni"' "^Study object is Calvek Oni$" >/dev/null
console 'party_attack "Calvek Oni"'
wait_console "^Party of [0-9]* attacks Calvek Oni "
party_sent=$SECONDS
pressed() {
  one_sweep_struck_two && return 0
  creatures
  health_kept_above "Creature Calvek Oni" 350 1.0
  party_sent_again "Calvek Oni"
  sleep 0.3
  return 1
}
poll_for 240 pressed || fail "no sweep struck two heroes: $(grep '^Calvek Oni \(hits\|sweeps\) ' "$log" | tail -6)"
grep -A2 "^Calvek Oni sweeps " "$log" | tail -3
shot_now sweep

ask "health 0" "^Health: " >/dev/null
wait_console "^Cutscene Calvek-Death plays$" 1 1800
wait_console "^Cutscene Calvek-Death stopped$" 1 1800
shot gone 20000
members=$(ask party_positions "^Level jadetemple, ")
[ "$members" = "Level jadetemple, 1 members" ] || fail "three heroes did not leave the party: $members"
last "^Member 0: " | grep -q "^Member 0: Ruvizo " || fail "Ruvizo is not the one left: $(last '^Member 0: ')"
sync_game
console "savegame jade"
wait_console 'Saved "jade.sav".'
kill -TERM $pid; wait $pid; pid=""
[ "$(save_flag "$root/savegame/jade.sav" jadetemple got_ring_of_jade)" = 1 ] || fail "got_ring_of_jade is not set in the save"
echo "PASS"
