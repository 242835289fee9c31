#!/usr/bin/env bash
# Calvek and Calvek Oni in the jade temple, loaded from the level picker as
# a player picks it: walking up to "$calvektrigger" plays his intro, whose
# end lets him go. He casts at the party and within 25 s of the game's
# clock fades out, tinted, and comes back 15 from a hero, untinted. Set
# to half his hit points he heals himself at his next cure turn. At 0
# "Calvek-Trans" plays and Calvek Oni fights: with two heroes and more on
# him, one sweep strikes two of them (two "Calvek Oni hits" lines of one
# blow naming two heroes). At 0 "Calvek-Death" plays, the Ring of Jade is
# the party's, three heroes leave the party and a save holds
# "got_ring_of_jade". The heroes are immortal: the demo's first-level
# party would fall before Calvek does.
. "${BASH_SOURCE%/*}/../lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game jade
log="$tmp/jade.console"
creatures() { ask creatures "creatures\$" >/dev/null; }
# The newest line of the creature listing for $1 ("Creature Calvek").
line() { grep "^$1 at " "$log" | tail -1; }
# Lines the fight repeats are waited for as one more than the log held when
# the run noted them: an old one must not stand in for a new one.
declare -A Seen
before() { Seen[$1]=$(console_count "$1"); }
wait_new() { wait_console "$1" $((${Seen[$1]:-0} + 1)) "${2:-1200}"; }
last() { grep -- "$1" "$log" | tail -1; }
since() { tail -n +"$1" "$log" | grep -q -- "$2"; }
wait_since() { wait_for "$3" "'$2' after line $1 of the log" since "$1" "$2"; }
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
# How green a 12x24 box of picture $1 is about the screen point of world
# point ($2, $3, $4): Calvek's robe is green, the temple's floor is not.
greenness_at() {
  local p=$1
  set -- $(screen_of "$2" "$3" "$4")
  convert "$p" -crop "12x24+$(($1 - 6))+$(($2 - 12))" -format '%[fx:mean.g]' info:
}
# Two "Calvek Oni hits" lines in a row naming two different heroes: one sweep.
one_sweep_struck_two() {
  awk '/^Calvek Oni hits / { if (last != "" && $4 != last) { found = 1; exit } last = $4; next } { last = "" }
       END { exit !found }' "$log"
}

# ---- his intro --------------------------------------------------------------------------------
pick_level jadetemple
wait_console "ENDING LOAD OF jadetemple"
sync_game
console "immortal"
wait_console "Players_immortal is TRUE"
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
wait_console "^Calvek teleports to " 1 600
set -- $(last "^Calvek teleports to " | sed 's/^Calvek teleports to //; s/,//')
[ $(($7 - released)) -le 25000 ] || fail "Calvek's first teleport came $(($7 - released)) ms after his intro"

# The tint of his fade lasts from frame 73 to 85 of his move (30 a
# second): the run pauses the game at frame 79 of a teleport that starts
# where the camera shows him, reckoned from the game's clock less what the
# pause took to land the time before, and takes the picture. Arrived,
# nothing is tinted.
in_view() { [ "$1" != behind ] && [ "$1" -gt 20 ] && [ "$1" -lt 620 ] && [ "$2" -gt 20 ] && [ "$2" -lt 390 ]; }
# How green a 10x20 box of picture $1 about screen point ($2, $3) is.
green_at() { convert "$1" -crop "10x20+$(($2 - 5))+$(($3 - 10))" -format '%[fx:mean.g-mean.r]' info:; }
lag=300
tinted=""
for try in $(seq 1 12); do
  # Where he stands between teleports, and his colour there.
  standing() {
    creatures
    c=$(line "Creature Calvek")
    case "$c" in *" ai 3/51 "* | *" ai 3/52 "*) sleep 0.2; return 1 ;; esac
    [ "$(ask scene_tint "^\(No tinted\|Tinted\) entity")" = "No tinted entity" ]
  }
  poll_for 60 standing || fail "Calvek never stood between teleports: $(line 'Creature Calvek')"
  set -- $(sed 's/.* at //' <<<"$c")
  cx=$1 cz=$3
  set -- $(screen_of "$1" "$(awk -v y="$2" 'BEGIN { print y + 0.9 }')" "$3" behind)
  sx=${1:-} sy=${2:-}
  shot_now "bright$try"
  before "^Calvek teleports to "
  wait_new "^Calvek teleports to " 600
  set -- $(last "^Calvek teleports to " | sed 's/^Calvek teleports to //; s/,//')
  tx=$1 tz=$2 t0=$7
  awk -v d="$3" 'BEGIN { exit !(d > 14.9 && d < 15.1) }' || fail "the teleport is not 15 from a hero: $*"
  aim=$((t0 + 2633 - lag))
  pressed=$(clock)
  for _ in $(seq 1 600); do [ "$pressed" -lt $aim ] || break; pressed=$(clock); done
  xdotool key --window "$wid" space
  wait_for 30 "the game to pause in Calvek's fade" clock_stands
  paused=$(clock)
  # What the pause missed its frame by is taken off the next one's aim.
  lag=$((lag + paused - t0 - 2633))
  tint=$(ask scene_tint "^\(No tinted\|Tinted\) entity")
  shot_now "fading$try"
  creatures
  key_in space
  echo "try $try: paused at frame $(( (paused - t0) * 30 / 1000 )) of his move, $tint" >&2
  in_view "$sx" "$sy" || echo "Calvek faded out of view ($sx $sy)" >&2
  set -- $(line "Creature Calvek" | sed 's/.* at //')
  awk -v x="$1" -v z="$3" -v cx="$cx" -v cz="$cz" 'BEGIN { exit !((x - cx) ^ 2 + (z - cz) ^ 2 < 0.25) }' || continue
  case "$tint" in
  "Tinted entity Calvek factors "*)
    f=$(awk '{ print $5 }' <<<"$tint")
    awk -v f="$f" 'BEGIN { exit !(f <= 0.7) }' && tinted=$try && break
    ;;
  esac
done
[ -n "$tinted" ] || fail "no pause fell in the tint of twelve teleports"
# The heroes at his side and the effects of their fight often stand before
# him in the picture: his colour there is reported, the game's tint is
# what is checked.
echo "Calvek's colour where he fades: $(green_at "$tmp/bright$tinted.png" "$sx" "$sy") as the teleport began," \
  "$(green_at "$tmp/fading$tinted.png" "$sx" "$sy") paused in his fade (tint $f)"
# Arrived where he said, 15 from the hero he came for, untinted.
arrived() {
  creatures
  in_view "$sx" "$sy" || echo "Calvek faded out of view ($sx $sy)" >&2
  set -- $(line "Creature Calvek" | sed 's/.* at //')
  awk -v x="$1" -v z="$3" -v tx="$tx" -v tz="$tz" 'BEGIN { exit !((x - tx) ^ 2 + (z - tz) ^ 2 < 1.0) }'
}
poll_for 60 arrived || fail "Calvek did not arrive at $tx $tz: $(line 'Creature Calvek')"
[ "$(ask scene_tint "^\(No tinted\|Tinted\) entity")" = "No tinted entity" ] || fail "Calvek is still tinted"
shot_now arrived

# ---- his heal ----------------------------------------------------------------------------------
# At half his hit points he heals himself at his next cure turn (every
# 20 s). The heroes' blows take his hit points down meanwhile: a rise from
# one look to the next is his heal; below a third he is set to half again.
ask "ai_study Calvek" "^Study object is Calvek$" >/dev/null
ask "health 0.5" "^Health: " >/dev/null
prev=$(calvek_hp)
max=$(grep "^HP Calvek [0-9]" "$log" | tail -1 | awk '{ print $5 }')
healed() {
  local hp
  hp=$(calvek_hp)
  if awk -v a="$prev" -v b="$hp" 'BEGIN { exit !(b > a + 0.5) }'; then
    echo "Calvek's hit points rose from $prev to $hp"
    return 0
  fi
  if awk -v b="$hp" -v m="$max" 'BEGIN { exit !(b < m / 3) }'; then
    ask "health 0.5" "^Health: " >/dev/null
    hp=$(calvek_hp)
  fi
  prev=$hp
  sleep 0.3
  return 1
}
poll_for 120 healed || fail "Calvek did not heal himself at half his hit points: $(grep '^HP Calvek ' "$log" | tail -3)"

# ---- Calvek Oni --------------------------------------------------------------------------------
ask "health 0" "^Health: " >/dev/null
wait_console "^Cutscene Calvek-Trans plays$" 1 1800
wait_console "^Cutscene Calvek-Trans stopped$" 1 1800
console 'party_attack "Calvek Oni"'
wait_console "^Party of [0-9]* attacks Calvek Oni "
poll_for 240 one_sweep_struck_two ||
  fail "no sweep struck two heroes: $(grep '^Calvek Oni hits ' "$log" | tail -6)"
shot_now sweep

ask 'ai_study "Calvek Oni"' "^Study object is Calvek Oni$" >/dev/null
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
