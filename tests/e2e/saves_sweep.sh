#!/usr/bin/env bash
# Every level of the demo world the level picker lists is picked as a
# player picks it and saved from the console; each save the game wrote is
# loaded by a fresh game, which the game reaches its level with nothing
# refused. One game a level: it loads the save of the level before and then
# picks and saves its own, so a level costs one game start (some forty
# starts, a few minutes under load). A level where the game will not save
# says so ("Cannot save in this area.") and is passed over.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
levels=$(ls "$root/data/models/levels" | sed -n 's/\.s3d$//p' | awk '{ print tolower($0) "\t" $0 }' |
  LC_ALL=C sort | cut -f2)
[ -n "$levels" ] || fail "no levels in the demo world"

refused() { grep "could not be loaded\|not loaded\|Unable to read header\|^Save .* refused\|Error saving" "$tmp/$name.console"; }
prev=""
saved=0
skipped=""
for level in $levels ""; do
  start_game "sweep-${level:-last}"
  if [ -n "$prev" ]; then
    console "loadgame s-$prev"
    wait_console "ENDING LOAD OF $prev =\|not loaded\|could not be loaded\|Unable to read header"
    refused && fail "the save in $prev did not load: $(refused | tail -2)"
    sync_game
  fi
  if [ -n "$level" ]; then
    log_scan "$tmp/$name.console" "ENDING LOAD OF $level ="
    loads=$log_count
    pick_level "$level"
    wait_console "ENDING LOAD OF $level =" $((loads + 1))
    sync_game
    console "savegame s-$level"
    wait_console "Saved \"s-$level.sav\".\|Cannot save\|refused\|Error saving"
    refused && fail "the game would not save in $level: $(refused | tail -2)"
    if console_has "Saved \"s-$level.sav\"."; then
      prev=$level
      saved=$((saved + 1))
    else
      prev=""
      skipped="$skipped $level"
    fi
  fi
  kill -TERM $pid; wait $pid; pid=""
done
echo "saved and loaded in $saved levels; no save in:${skipped:- none}"
[ "$saved" -gt 0 ] || fail "no level saved"
echo "PASS"
