#!/usr/bin/env bash
# Saves in a boss's level, made at each moment the game lets a player save,
# load in a fresh game as they were made, and the fight goes on from there.
# BOSS_SAVES_RUN picks the level: "titus" (the default, Titus's hall, last
# stage 3), "deviziv" (the abbey's second yard, last stage 3), "phoenix"
# (the hills, the Phoenix Rider, stage 2 on foot), "ghost" (the night
# forest, the Ghost Rider, stage 2 on foot), "tiger" (the temple hall, the
# tiger rider, stage 3 on foot; his escape takes the party away), "shrine"
# (the shrine, the Dadevoz Ivido beside the Phoenix Rider) or "salamanka"
# (the lab, the Giant Salamanka, stage 3; the lab keeps saves out before
# the party has reached its last room, which the refusal names), "calvek"
# (the jade temple, Calvek, and Calvek Oni after his change, whose one
# stage is the fight's last), "pyrul" (the lab's second hall, Pyrul, stage
# 3) or "machival" (the ending's temple, Evil Zhorek, Evil Ruvizo, then
# Machival; the last two levels keep saves out once the fight has begun,
# which the refusal names, so that only the save before it is loaded);
# "layout"
# saves a monster layout's creatures, one wounded, and a level gained but
# not spent, and a fresh game loads them where they stood, in the pack
# they fought in (one group, the same leader), and the hero's points to
# spend (the portrait's "+") still there.
#
# Each level: a save before the intro (the boss held and neutral, type 4);
# after the intro, a save while the boss fights the party is refused with
# "Cannot save in combat." and writes no file, and one once he is held at
# rest (his AI idle, the party out of combat) is written; the same in a
# later stage; and a save after his end (gone from sight; Titus, Deviziv,
# and the Salamanka dead bosses, type 10; the escaped riders dead bosses
# and the Dadevoz Ivido a dead creature, type 6, whose bodies go once
# their deaths have played, so that the save has them no more). Each save is loaded by a new game with its AI held: the
# console's "bosses" shows him at the saved type, stage, hit points
# (within 1%) and place (within 0.5); let go, a boss in his fight turns on the party again in his stage and without his
# intro, a beaten one stays out of sight, and one saved before his intro
# meets the party with it. Cost: three to five game starts a level (seven
# in the shrine, whose Phoenix Rider is also saved after her rising), under
# a minute a run.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/first_ten_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
run=${BOSS_SAVES_RUN:-titus}
# Each frame counts 50 ms of the game's clock (ORRIMUND_FRAME_STEP_MS), the
# wall's pace at the frame cap, so that a loaded machine's slow frames slow
# the game with the run: the heroes' blows land though the AI is held, and
# at thrice that pace they took a boss through a stage, into its scene,
# between a run's rest and its save. The waits that count the game's time
# read its clock; a save's reading of the boss takes off whatever blows the
# log shows between it and the save.
export ORRIMUND_FRAME_STEP_MS=50

# "Boss Titus is type 9, stage 3, hp 96.0 of 480, at x y z" as its words.
boss_now() { ask bosses "bosses\$" >/dev/null; newest "^Boss $boss is type "; }
field() { awk -v k="$1" '{ gsub(",", ""); for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }'; }
place() { awk '{ for (i = 1; i < NF; i++) if ($i == "at") print $(i + 1), $(i + 3) }'; }
# His line of `creatures`, and his AI state there ("3/50").
# The waits look at him several times a second: his_line_now sets his to
# the line (empty when the log has none) without starting a process.
his_line() { his_line_now; [ -z "$his" ] || printf '%s\n' "$his"; }
his_line_now() {
  ask creatures "creatures\$" >/dev/null
  log_scan "$tmp/$name.console" "^Creature $boss at "
  his=""
  [ "$log_count" = 0 ] || his=$log_match
}
ai_of() { awk '{ for (i = 1; i < NF; i++) if ($i == "ai") { print $(i + 1); exit } }'; }
# His AI state in his line: the word after the first "ai" (but the last).
his_ai() {
  local i
  words_in "$his"
  for ((i = 0; i < ${#words[@]} - 1; i++)); do
    [ "${words[i]}" = ai ] && { printf -v ai '%s' "${words[i + 1]}"; return 0; }
  done
  ai=""
}
fighting() {
  local ai
  his_line_now
  his_ai
  case "$ai" in 3/*) return 0 ;; esac
  return 1
}
hold_ai() { ask "pause_ai on" "^Ai_paused is TRUE" >/dev/null; }
let_ai_go() { ask "pause_ai off" "^Ai_paused is FALSE" >/dev/null; }

# The console's save $1: 0 when written, 1 when refused (in combat, or in
# a place the game keeps from saves).
try_save() {
  local refused
  refused=$(console_count "^Cannot save ")
  console "savegame $1"
  wait_for 60 "an answer to 'savegame $1'" eval \
    "console_has 'Saved \"$1.sav\"\.' || [ \"\$(console_count '^Cannot save ')\" -gt $refused ]"
  console_has "Saved \"$1.sav\"\."
}
# Held (the AI held) while he fights the party: a caster is caught between
# his casts, which are no fight to the saving rule.
held_in_fight() {
  hold_ai
  his_line_now
  [[ $his =~ \ ai\ 3/[0-9-]*\ target\ [0-9] ]] && return 0
  let_ai_go
  return 1
}
# While he fights the party, save $1 is refused and no file is written.
refused_in_fight() {
  game_poll 90 fighting || fail "$boss does not fight the party: $(his_line)"
  game_poll 90 held_in_fight || fail "$boss has let the party be: $(his_line)"
  local before
  before=$(console_count "^Cannot save in combat\.")
  try_save "$1" && fail "save $1 was written while $boss fought the party"
  [ "$(console_count "^Cannot save in combat\.")" -gt "$before" ] || fail "save $1 refused, but not for the fight: $(tail -2 "$tmp/$name.console")"
  [ ! -e "$root/savegame/$1.sav" ] || fail "a refused save left $1.sav"
  ls "$root/savegame" 2>/dev/null | grep -q "^$1\.sav\." && fail "a refused save left a part of $1.sav"
  return 0
}
# Saves as $1 with the AI held and the boss at rest, so that what the save
# holds is what the run read; his line is kept in $tmp/$1.boss.
save_at_rest() {
  hold_ai
  ask "ai_study \"$boss\"" "^Study object is " >/dev/null
  ask "ai_state idle" "^AI state of $boss set to AI_STATE_IDLE" >/dev/null
  calm_fights
  boss_now >"$tmp/$1.boss"
  try_save "$1" || fail "save $1 refused with $boss at rest: $(his_line)"
  # A hero's blow under way lands though the AI is held: the save holds
  # what the reading had less the blows between the reading and the save,
  # or (a blow of the save's frame printed after it) up to a sync after it.
  sync_game
  # With death off a blow is logged as if it hurt, and takes nothing.
  if [ -n "${harmless:-}" ]; then echo "0 0" >"$tmp/$1.taken"; else blows_after_reading "$1" >"$tmp/$1.taken"; fi
}
# The blows on the boss logged after the last reading of him: those before
# the save $1's line, and all of them by now. The log names him as the
# game does, "#1" and all (the shrine's "Dadevoz Ivido#1"), and a status's
# tick (a poison, a spell's burn) counts as a blow.
blows_after_reading() {
  awk -v full="$boss" -v saved="Saved \"$1.sav\"." "$blow_sum"'
    index($0, "Boss " full " is ") == 1 { before = 0; all = 0; done = 0; next }
    $0 == saved { done = 1; next }
    { d = blow(full) } d { all += d; if (!done) before += d }
    END { print before + 0, all + 0 }' "$tmp/$name.console"
}
# The awk function blow(NAME): the hit points a line of the log took from
# NAME (a blow, or a status's tick; less what a tick gave back), else 0.
blow_sum='
  function blow(n,   w) {
    if (index($0, " hits " n " for ")) { split($0, w, " for "); return w[2] + 0 }
    if (index($0, n " loses ") == 1) { split(substr($0, length(n) + 8), w, " "); return w[1] + 0 }
    if (index($0, n " gains ") == 1) { split(substr($0, length(n) + 8), w, " "); return -w[1] }
    return 0
  }'
quit_game() { kill -TERM $pid; wait $pid; pid=""; }
# Every creature that fights the party, held at rest (the AI held first):
# the party is out of combat, and the fight's creatures stay as they are.
# As a player waits until the fight is over, the run saves only once a
# listing made turns after the last were set at rest shows none fighting.
calm_fights() {
  game_poll 60 fights_at_rest || fail "the fights did not come to rest: $(fighting_creatures | tr '\n' ';')"
}
fights_at_rest() {
  local who
  fighting_creatures |
    while IFS= read -r who; do
      ask "ai_study \"$who\"" "^Study object is " >/dev/null
      ask "ai_state idle" "^AI state of .* set to " >/dev/null
    done
  sync_game
  [ -z "$(fighting_creatures)" ]
}
# The grubs as "name x z hp", one a line.
grubs() {
  local from
  from=$(wc -l <"$tmp/$name.console")
  ask creatures "creatures\$" >/dev/null
  tail -n +"$((from + 1))" "$tmp/$name.console" | awk '$1 == "Creature" && $2 ~ /^Grub#/ { print $2, $4, $6, $8 }' | sort
}
points() { ask party_points "members\$" >/dev/null; grep "^Member 0 " "$tmp/$name.console" | tail -1; }
# The AI groups with grubs in them, each by its leader and members.
grub_groups() {
  local from
  from=$(wc -l <"$tmp/$name.console")
  ask ai_groups "^[0-9]* groups\$" >/dev/null
  tail -n +"$((from + 1))" "$tmp/$name.console" | awk '/^Group [0-9]* led by / && / Grub#/ { $1 = $2 = ""; print }' | sort
}
# A fresh game loads save $1 with its AI held: the boss is as saved.
load_fresh() {
  start_game "load-$1"
  hold_ai
  console "loadgame $1"
  wait_console "ENDING LOAD OF $level ="
  console_has "could not be loaded\|not loaded\|Unable to read header" &&
    fail "save $1 was refused: $(grep 'not loaded\|could not' "$tmp/$name.console" | tail -2)"
  sync_game
  local saved now
  saved=$(cat "$tmp/$1.boss")
  now=$(boss_now)
  [ -n "$now" ] || fail "$1: no $boss after the load"
  echo "$1: saved '$saved', loaded '$now'"
  for k in type stage; do
    [ "$(field $k <<<"$now")" = "$(field $k <<<"$saved")" ] || fail "$1: the $k differs: saved '$saved', loaded '$now'"
  done
  # A hero's blow under way in the save lands as the game goes on, the AI
  # held or not: what the load gave him is what he has now and every blow
  # the loaded game has landed on him since.
  # The line of a blow that lands in the frame of the reading may be
  # printed after it: the blows up to the reading, or up to a sync after it.
  local landed all
  sync_game
  landed=$(awk -v who="$boss" "$blow_sum"'
    $0 ~ "^Boss " { if (index($0, "Boss " who " is ") == 1) total = sum; next }
    { sum += blow(who) } END { print total + 0 }' "$tmp/$name.console")
  all=$(awk -v who="$boss" "$blow_sum"'{ sum += blow(who) } END { print sum + 0 }' "$tmp/$name.console")
  local taken
  taken=$(cat "$tmp/$1.taken" 2>/dev/null || echo "0 0")
  awk -v a="$(field hp <<<"$saved")" -v b="$(field hp <<<"$now")" -v m="$(field of <<<"$saved")" -v l="$landed" \
    -v t="$all" -v taken="$taken" 'BEGIN { split(taken, s); e = (0.01 * m) ^ 2
      for (i = 1; i <= 2; i++) if ((a - s[i] - b - l) ^ 2 <= e || (a - s[i] - b - t) ^ 2 <= e) exit 0
      exit 1 }' ||
    fail "$1: hit points differ: saved '$saved' less blows of ${taken% *} before the save (${taken#* } by a sync after), loaded '$now' after blows of $landed ($all by now)"
  awk -v a="$(place <<<"$saved")" -v b="$(place <<<"$now")" \
    'BEGIN { split(a, p); split(b, q); exit !((p[1] - q[1]) ^ 2 + (p[2] - q[2]) ^ 2 <= 0.25) }' ||
    fail "$1: the place differs: saved '$saved', loaded '$now'"
  if [[ "$saved" == *hidden* ]] && [[ "$now" != *hidden* ]]; then fail "$1: he shows again: '$now'"; fi
  # The party cannot fall from the moment the boss is let go: a lone hero
  # of 40 hit points lasts a few of his blows, which a loaded machine lets
  # land between two console lines, and a fallen party ends the game.
  ask "immortal on" "^Players_immortal is TRUE" >/dev/null
  let_ai_go
}
# Loaded in his fight: he takes it up again, in the stage he was saved in,
# without his intro.
fights_on() {
  game_poll 90 fighting || fail "$1: $boss does not take up his fight: $(his_line)"
  [ "$(field stage <<<"$(boss_now)")" = "$(field stage <"$tmp/$1.boss")" ] ||
    fail "$1: his stage changed once he fought: $(boss_now)"
  console_has "^Cutscene $intro plays$" && fail "$1: his intro played again"
  return 0
}
# No line of his in an answer of `bosses` asked now.
gone() {
  local -a lines
  local from
  mapfile lines <"$tmp/$name.console"
  from=${#lines[@]}
  # (wc counts a last line still being written as none)
  [ "$from" = 0 ] || [[ ${lines[from - 1]} == *$'\n' ]] || from=$((from - 1))
  ask bosses "bosses\$" >/dev/null
  ! since $((from + 1)) "^Boss $boss is type "
}
# Loaded after his end: he stays beaten and out of sight.
stays_beaten() {
  sync_game 20
  local now
  now=$(boss_now)
  if [[ "$(cat "$tmp/$1.boss")" == *hidden* ]] && [[ "$now" != *hidden* ]]; then fail "$1: beaten, he came back: '$now'"; fi
  [ -n "$dead_type" ] && fighting && fail "$1: beaten, he fights again: $(his_line)"
  console_has "^Cutscene $intro plays$" && fail "$1: his intro played after his end"
  return 0
}
# Loaded from before his intro: neutral, in his first stage, and the
# party meets him with his intro.
meets_anew() {
  [ "$(field type <"$tmp/$1.boss")" = 4 ] || fail "$1: before his intro he is no neutral: $(cat "$tmp/$1.boss")"
  go_on
  wait_console "^Cutscene $intro plays$" 1 1800
  wait_console "^Cutscene $intro stopped$" 1 1800
  game_poll 90 fighting || fail "$1: after his intro $boss does not fight: $(his_line)"
}
# Sets him to $1 of his hit points and waits for stage $2.
wound() {
  ask "ai_study \"$boss\"" "^Study object is " >/dev/null
  ask "health $1" "^Health: " >/dev/null
  wait_console "^Boss ${kind:-$boss} stage $2\$"
}

# ---- a monster layout's creatures and a level gained -------------------------------------------
if [ "$run" = layout ]; then
  start_game layout
  enter_forest_with_layout
  console "add_xp 5000"
  sync_game
  hold_ai
  g=$(grubs | head -1 | awk '{ print $1 }')
  [ -n "$g" ] || fail "no grubs of the layout: $(grep '^Creature' "$tmp/$name.console" | tail -3)"
  ask "ai_study \"$g\"" "^Study object is $g\$" >/dev/null
  ask "health 0.5" "^Health: " >/dev/null
  calm_fights
  grubs >"$tmp/grubs.saved"
  grub_groups >"$tmp/groups.saved"
  grep -q "led by Grub#" "$tmp/groups.saved" || fail "the layout's grubs are in no group: $(tail -5 "$tmp/$name.console")"
  points >"$tmp/points.saved"
  grep -q " has [1-9][0-9]* stat points" "$tmp/points.saved" || fail "no points to spend after a level: $(cat "$tmp/points.saved")"
  try_save layout || fail "the layout's save was refused: $(tail -3 "$tmp/$name.console")"
  quit_game

  start_game layout-load
  hold_ai
  console "loadgame layout"
  wait_console "ENDING LOAD OF rand-forest01"
  console_has "no match in the level\|not loaded\|could not be loaded" &&
    fail "the layout's save lost creatures: $(grep 'no match\|not loaded' "$tmp/$name.console" | tail -3)"
  grubs >"$tmp/grubs.loaded"
  grub_groups >"$tmp/groups.loaded"
  cmp -s "$tmp/groups.saved" "$tmp/groups.loaded" ||
    fail "the grubs' groups differ: saved $(tr '\n' ';' <"$tmp/groups.saved") loaded $(tr '\n' ';' <"$tmp/groups.loaded")"
  points >"$tmp/points.loaded"
  [ "$(sed 's/^Member 0 //' "$tmp/points.loaded")" = "$(sed 's/^Member 0 //' "$tmp/points.saved")" ] ||
    fail "the points to spend differ: saved '$(cat "$tmp/points.saved")', loaded '$(cat "$tmp/points.loaded")'"
  [ "$(wc -l <"$tmp/grubs.loaded")" = "$(wc -l <"$tmp/grubs.saved")" ] ||
    fail "the grubs differ: saved $(tr '\n' ';' <"$tmp/grubs.saved") loaded $(tr '\n' ';' <"$tmp/grubs.loaded")"
  join "$tmp/grubs.saved" "$tmp/grubs.loaded" | awk '
    { if (($2 - $5) ^ 2 + ($3 - $6) ^ 2 > 0.25 || ($4 - $7) ^ 2 > 1) { print; bad = 1 } }
    END { exit bad }' || fail "a grub is not as saved: $(join "$tmp/grubs.saved" "$tmp/grubs.loaded" | tr '\n' ';')"
  quit_game
  echo "PASS"
  exit 0
fi

# Beaten with the ring that holds him in hand: his end plays.
beat_with_ring() {
  ask "give_item \"$ring\"" "^Gave 1 " >/dev/null
  ask "ai_study \"$boss\"" "^Study object is " >/dev/null
  console "health 0"
}
# The level's frame hook held, so that the intro the party's arrival starts
# waits until the first save is made.
arrive_held() {
  ask "Do_frame_callback off" "^Do_frame_callback is FALSE" >/dev/null
  pick_level $level $start
  wait_console "ENDING LOAD OF $level ="
}
frame_on() { ask "Do_frame_callback on" "^Do_frame_callback is TRUE" >/dev/null; }
start=1 walk="" dead_type=10 kind="" beaten_hidden=1 retired="" change="" kept_out=""
case $run in
  titus)
    boss=Titus level=IkaemosBottomInt2 intro=Titus-Intro ring="Ring of Stone" ending=Titus-Death
    last_hp=0.2 last_stage=3
    arrive() { arrive_held; }
    go_on() { frame_on; }
    beat() { beat_with_ring; }
    ;;
  deviziv)
    boss=Deviziv level=OdrinExt02 start=2 intro=Deviziv-Intro ring="Ring of Light" ending=Deviziv-Death
    walk="walk_to 0 -12" last_hp=0.2 last_stage=3
    arrive() { pick_level $level $start; wait_console "ENDING LOAD OF $level ="; }
    go_on() { expect_line "^Walk order for " console "$walk"; }
    beat() { beat_with_ring; }
    ;;
  phoenix)
    # Her stage 2 on foot after her dismount's scene; beaten, she rises
    # once and her second fall ends the encounter with her escape, after
    # which she is a dead boss whose body goes, as her kind's do. The
    # console's health is a share of her table's 500 hit points, and the
    # hills make her with 368 of them (at the level of the party that meets
    # her there): 0.45 of the table is three fifths of hers, below her
    # dismount's two thirds and above her third stage's 30%.
    boss="Phoenix Rider" level=rand-hills01 start=2 intro=PHNX-Intro ending=PHNX-Escape
    last_hp=0.45 last_stage=2 dead_type="" beaten_hidden="" retired=1
    arrive() { arrive_held; }
    go_on() { frame_on; }
    risen() { awk '{ gsub(",", ""); for (i = 1; i < NF; i++) if ($i == "hp") exit !($(i + 1) > 0) }' <<<"$(boss_now)"; }
    beat() {
      ask "ai_study \"$boss\"" "^Study object is " >/dev/null
      ask "health 0" "^Health: " >/dev/null
      game_poll 60 risen || fail "she did not rise: $(boss_now)"
      console "health 0"
    }
    ;;
  ghost)
    # Off his horse after his dismount's scene; at 0 his escape ends it,
    # and he is a dead boss whose body goes, as his kind's do. The
    # console's health is a share of his table's 400 hit points, and the
    # night forest makes him with half of them (200, at the level the
    # story's party first meets him): a quarter of the table is half his.
    boss="Ghost Rider" level=rand-forestnite1 start=2 intro=Ghost-Intro ending=Ghost-Escape
    last_hp=0.25 last_stage=2 dead_type="" beaten_hidden="" retired=1
    arrive() { arrive_held; }
    go_on() { frame_on; }
    beat() { ask "ai_study \"$boss\"" "^Study object is " >/dev/null; console "health 0"; }
    ;;
  tiger)
    # Off his horse with the axe after his dismount's scene (stage 3); his
    # escape ends the act and the party leaves the hall, so no save is
    # made after it here.
    boss="Tiger Rider" level=TempleInt start=2 intro=Tiger-Intro ending=""
    # Below half his hit points he dismounts; his fall is kept well off
    # while the immortal party strikes on until the save.
    walk="walk_to 0 -6" last_hp=0.48 last_stage=3
    arrive() { pick_level $level $start; wait_console "ENDING LOAD OF $level ="; }
    go_on() { expect_line "^Walk order for " console "$walk"; }
    ;;
  shrine)
    # The Dadevoz Ivido fights on foot in his last stage from the start,
    # beside the Phoenix Rider. Fallen, he is a dead creature (type 6) with
    # no scene of his own, and his body goes once his death has played, as
    # his kind's do: a save after that loads without him, and he does not
    # come back.
    boss="Dadevoz Ivido#1" kind="Dadevoz Ivido" level=Shenwu intro=SERP-PHNX-Intro ending=-
    last_hp=0.5 last_stage=3 dead_type="" beaten_hidden="" retired=1
    arrive() { pick_level $level; wait_console "ENDING LOAD OF $level ="; }
    intro_began() { console_has "^Cutscene $intro plays$"; }
    go_on() {
      walk_to_point 0 -10 3 intro_began || fail "the leader did not reach the riders' trigger: at $(leader_at)"
    }
    beat() { ask "ai_study \"$boss\"" "^Study object is " >/dev/null; console "health 0"; }
    ;;
  salamanka)
    # Both its changes of form (stages 2 and 3), each after its scene: the
    # save in its last stage is made once the second scene is over, as no
    # save is made while a scene plays. Beaten, its death scene. The lab
    # keeps saves out until the party has reached its last room, which is
    # on the way to the beast.
    # Of 600 hit points, a fifth is a few of the four heroes' blows: from its
    # wound to its beating their blows do no harm (death off), or they end
    # it between its second scene and its last stage.
    boss="Giant Salamanka" level=KhosaniLab intro=GiantSalamanka-Intro ending=GiantSalamanka-Death calm=1
    walk="walk_to -20 -20" last_hp=0.2 last_stage=3
    arrive() { pick_level $level; wait_console "ENDING LOAD OF $level ="; }
    go_on() { expect_line "^Walk order for " console "$walk"; }
    beat() { ask "ai_study \"$boss\"" "^Study object is " >/dev/null; console "health 0"; }
    ;;
  calvek)
    # Calvek casts and teleports; at 0 his change's scene plays and Calvek
    # Oni fights in his place, in the one stage of his table; at 0 Calvek
    # Oni's death scene, after which he is a dead boss out of sight.
    boss=Calvek level=jadetemple intro=Calvek-Intro ending=Calvek-Death
    # The party arrives close enough to his trigger for his intro to
    # start at once: the frame hook is held for the save before it.
    walk="walk_to 0 -6" change=Calvek-Trans changed="Calvek Oni" last_stage=1
    arrive() { arrive_held; }
    go_on() { frame_on; expect_line "^Walk order for " console "$walk"; }
    beat() { ask "ai_study \"$boss\"" "^Study object is " >/dev/null; console "health 0"; }
    ;;
  pyrul)
    # His hall keeps saves out once his intro has begun: only the save
    # before it is written.
    boss=Pyrul level=KhosaniLab2 intro=Pyrul-Intro ending=Pyrul-Death
    walk="walk_to 0 -10" last_hp=0.2 last_stage=3 kept_out=1
    arrive() { pick_level $level; wait_console "ENDING LOAD OF $level ="; }
    go_on() { expect_line "^Walk order for " console "$walk"; }
    to_last() { wound $last_hp $last_stage; }
    beat() { ask "ai_study \"$boss\"" "^Study object is " >/dev/null; console "health 0"; }
    ;;
  machival)
    # The temple's narration and Machival's intro at the party's arrival
    # let Evil Zhorek go; each form's fall plays its change and lets the
    # next go, Machival the last. The temple keeps saves out once the intro
    # has played: only the save before it is written.
    boss="Evil Zhorek" level=TempleInt2 intro=Machival-intro ending=Machival-Death kept_out=1
    arrive() { arrive_held; }
    go_on() { frame_on; }
    falls() {
      ask "ai_study \"$1\"" "^Study object is $1" >/dev/null
      ask "health 0" "^Health: " >/dev/null
      wait_console "^Cutscene $2 plays$" 1 1800
      wait_console "^Cutscene $2 stopped$" 1 1800
    }
    to_last() {
      falls "Evil Zhorek" Machival-Trans1
      falls "Evil Ruvizo" Machival-Trans2
      boss=Machival
    }
    beat() { ask "ai_study \"$boss\"" "^Study object is " >/dev/null; console "health 0"; }
    ;;
  *) fail "no boss run $run" ;;
esac
first_boss=$boss

# A fresh game in the boss's level with a party that cannot fall, and the
# boss as he stands before the intro.
arrive_unhurt() {
  start_game "$run-1"
  arrive
  console "immortal"
  wait_console "Players_immortal is TRUE"
  sync_game
  boss_now >"$tmp/before.boss"
}

# ---- a level that keeps saves out once the fight has begun ----------------------------------
# Held at rest after the intro, in the last stage and after the end, a save
# is refused with the level's word, and no file is written; the save before
# the intro loads in a fresh game, whose party meets the boss anew.
refused_here() {
  hold_ai
  calm_fights
  local before
  before=$(console_count "^Cannot save in this area\.")
  try_save "$1" && fail "save $1 was written in $level after the fight began"
  [ "$(console_count "^Cannot save in this area\.")" -gt "$before" ] ||
    fail "save $1 refused, but not for the place: $(grep '^Cannot save' "$tmp/$name.console" | tail -1)"
  [ ! -e "$root/savegame/$1.sav" ] || fail "a refused save left $1.sav"
  ls "$root/savegame" 2>/dev/null | grep -q "^$1\.sav\." && fail "a refused save left a part of $1.sav"
  let_ai_go
}
if [ -n "$kept_out" ]; then
  arrive_unhurt
  try_save before || fail "no save before his intro: $(tail -3 "$tmp/$name.console")"
  go_on
  wait_console "^Cutscene $intro plays$" 1 1800
  wait_console "^Cutscene $intro stopped$" 1 1800
  refused_in_fight turned
  refused_here turned
  game_poll 90 fighting || fail "$boss does not fight again after the refused save: $(his_line)"
  to_last
  refused_in_fight last
  refused_here last
  echo "last: $(boss_now)"
  beat
  wait_console "^Cutscene $ending plays$" 1 1800
  wait_console "^Cutscene $ending stopped$" 1 1800
  down() { his_line_now; [[ $his == *" dead text "* || $his == *" hp 0 "* ]] || gone; }
  game_poll 60 down || fail "he does not fall: $(his_line)"
  refused_here beaten
  quit_game
  boss=$first_boss
  load_fresh before
  meets_anew before
  quit_game
  echo "PASS"
  exit 0
fi

# ---- before his intro, after it, in his last stage, after his end --------------------------
arrive_unhurt
if try_save before; then
  before=1
else
  # A level that keeps saves out before the fight says where.
  console_has "^Cannot save in this area\.\|^Cannot save in $level\.\|^Cannot save here\." || fail "no save before his intro: $(tail -3 "$tmp/$name.console")"
  [ ! -e "$root/savegame/before.sav" ] || fail "a refused save left before.sav"
  echo "before: $(grep '^Cannot save' "$tmp/$name.console" | tail -1)"
  before=""
fi
go_on
wait_console "^Cutscene $intro plays$" 1 1800
wait_console "^Cutscene $intro stopped$" 1 1800
refused_in_fight turned
save_at_rest turned
[ "$(field type <"$tmp/turned.boss")" = 9 ] || fail "he is no boss after his intro: $(cat "$tmp/turned.boss")"
quit_game

load_fresh turned
fights_on turned
[ -z "${calm:-}" ] || { ask "death off" "^Debug_death is FALSE" >/dev/null; harmless=1; }
if [ -n "$change" ]; then
  # Beaten in his first form: his change's scene, and the next form fights.
  ask "ai_study \"$boss\"" "^Study object is " >/dev/null
  ask "health 0" "^Health: " >/dev/null
  wait_console "^Cutscene $change plays$" 1 1800
  wait_console "^Cutscene $change stopped$" 1 1800
  boss=$changed
else
  wound $last_hp $last_stage
fi
refused_in_fight last
# The party struck on while the refused save was tried, and on a loaded
# machine that takes long: his wound is set again, so the blows still
# under way when the AI is held leave him standing in his last stage.
if [ -z "$change" ]; then
  ask "ai_study \"$boss\"" "^Study object is " >/dev/null
  ask "health $last_hp" "^Health: " >/dev/null
fi
save_at_rest last
[ "$(field stage <"$tmp/last.boss")" = $last_stage ] || fail "not in stage $last_stage: $(cat "$tmp/last.boss")"
# Beaten: his end plays and he is gone (a rider's escape hides him too).
if [ -n "$ending" ]; then
  let_ai_go
  [ -z "${calm:-}" ] || { ask "death on" "^Debug_death is TRUE" >/dev/null; harmless=""; }
  beat
  if [ "$ending" != - ]; then
    wait_console "^Cutscene $ending plays$" 1 1800
    wait_console "^Cutscene $ending stopped$" 1 1800
  fi
  # One whose body goes once his death has played may be gone by the first
  # look (his_line then shows the last listing that had him, standing).
  down() { his_line_now; [[ $his == *" dead text "* || $his == *" hp 0 "* ]] || { [ -n "$retired" ] && gone; }; }
  game_poll 60 down || fail "he does not fall: $(his_line)"
  sync_game 10
  [ -z "$retired" ] || game_poll 60 gone || fail "his body is not gone after his death: $(his_line)"
  # A beaten boss keeps out of the fight while the game goes on.
  if [ -n "$dead_type" ]; then
    sync_game 20
    fighting && fail "beaten, he fights again: $(his_line)"
  fi
  # Those who fought beside him may fight on: held at rest.
  hold_ai
  calm_fights
  boss_now >"$tmp/beaten.boss"
  [ -z "$retired" ] || : >"$tmp/beaten.boss"
  try_save beaten || fail "no save after his end: $(tail -3 "$tmp/$name.console")"
  [ -z "$dead_type" ] || [ "$(field type <"$tmp/beaten.boss")" = "$dead_type" ] ||
    fail "beaten, he is no dead boss: $(cat "$tmp/beaten.boss")"
  [ -z "$beaten_hidden" ] || [[ "$(cat "$tmp/beaten.boss")" == *hidden* ]] ||
    fail "beaten, he is still in sight: $(cat "$tmp/beaten.boss")"
fi
quit_game

load_fresh last
fights_on last
quit_game

if [ -n "$retired" ]; then
  # His body gone before the save, the load does not make him again.
  start_game load-beaten
  hold_ai
  console "loadgame beaten"
  wait_console "ENDING LOAD OF $level ="
  console_has "could not be loaded\|not loaded\|Unable to read header" &&
    fail "save beaten was refused: $(grep 'not loaded\|could not' "$tmp/$name.console" | tail -2)"
  sync_game
  gone || fail "beaten: he is back after the load: $(boss_now)"
  let_ai_go
  sync_game 20
  gone || fail "beaten: he came back: $(boss_now)"
  quit_game
elif [ -n "$ending" ]; then
  load_fresh beaten
  stays_beaten beaten
  quit_game
fi

if [ -n "$before" ]; then
  boss=$first_boss
  load_fresh before
  meets_anew before
  quit_game
fi

# The shrine's Phoenix Rider rises once; saved after she rose, she falls
# for good in the game that loads the save (down at 0, or gone as the
# level takes her away).
if [ "$run" = shrine ]; then
  boss="Phoenix Rider#1" kind="Phoenix Rider"
  clock() { ask game_time "^Game clock: " >/dev/null; grep "^Game clock: " "$tmp/$name.console" | tail -1 | awk '{ print $3 }'; }
  # Her hit points in an answer of `bosses` asked now (none once she is
  # gone for good).
  hp_now() {
    local from
    from=$(wc -l <"$tmp/$name.console")
    ask bosses "bosses\$" >/dev/null
    tail -n +"$((from + 1))" "$tmp/$name.console" | grep "^Boss $boss is type " | tail -1 | field hp
  }
  risen() { awk -v h="$(hp_now)" 'BEGIN { exit !(h > 0) }'; }
  start_game rise
  console "loadgame turned"
  wait_console "ENDING LOAD OF $level ="
  console "immortal"
  wait_console "Players_immortal is TRUE"
  ask "ai_study \"$boss\"" "^Study object is " >/dev/null
  from=$(clock)
  ask "health 0" "^Health: " >/dev/null
  game_poll 60 risen || fail "she did not rise: $(boss_now)"
  rise=$(($(clock) - from))
  save_at_rest risen
  quit_game
  start_game risen-load
  console "loadgame risen"
  wait_console "ENDING LOAD OF $level ="
  ask "ai_study \"$boss\"" "^Study object is " >/dev/null
  ask "health 0" "^Health: " >/dev/null
  until_ms=$(($(clock) + 2 * rise + 2000))
  past() { [ "$(clock)" -ge "$until_ms" ]; }
  poll_for 120 past || fail "the game's clock stands"
  risen && fail "she rose a second time after the load: hp $(hp_now)"
  echo "risen: she rose in ${rise} ms before the save; after the load she stays down (hp '$(hp_now)')"
  quit_game
fi
echo "PASS"
