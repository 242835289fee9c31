#!/usr/bin/env bash
# The editor while the demo cutscene plays, driven as a developer drives
# it: "Cutscene Script" switches to the cutscene's scripts (the clock shown
# is the cutscene's), the leader clicked shows his cutscene script, "A"
# gives him a "play effect" of the cutscene folder's effect, which
# "Change" offers from the folder's list, "New"
# in navpoint mode places a "$cut" navpoint, and "Save" writes the
# cutscene's table "demo_gate_cscript.tbl" (with its .bak), which the
# cutscene script reader takes back. On the way: a double quote typed into
# a name is refused with a message, and the script name box takes as many
# letters as the file name keeps and no quote.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1
. "${BASH_SOURCE%/*}/editor_lib.bash" || exit 1

root="$tmp/demo"
write_demo "$root"
writable_copy "$root/data/scripts"
table="$root/data/scripts/demo_gate_cscript.tbl"
cp "$table" "$tmp/table.before"
start_game run
open_demo_outdoor

# ---- the cutscene plays; the editor opens over it and holds it ------------------------------
console "play_cutscene demo_gate"
wait_console "^Cutscene demo_gate plays"
at_gate() {
  ask party_positions "^Level demo_outdoor, 1 members" >/dev/null
  grep '^Member 0:' "$tmp/$name.console" | tail -1 | grep -q '^Member 0: Ruvizo at 2.000 0.000 3.000 '
}
poll_for 60 at_gate || fail "the leader never stands at the gate: $(grep '^Member' "$tmp/$name.console" | tail -1)"
key_in F11
wait_console "^Editor opened"
key_in space
wait_console "^Editor pause on"

# ---- "Cutscene Script": the cutscene's scripts and clock ----------------------------------
click_xy 432 $((bar + 49))
wait_console "^Editor cutscene scripts on"
shot cutscene_mode
# The clock line reads "Cutscene time" in its own green.
# The leader, clicked where he stands at the gate, shows his cutscene script.
set -- $(screen_of 2.0 1.0 3.0)
click_xy "$1" "$2"
wait_console "^Editor selected Ruvizo, 4 script entries"
shot cutscene_script
# A double quote typed into his name is refused, and said so: the tables
# have no way to write one.
click_xy 50 $((bar + 11))
key_in End
xdotool type --window "$wid" '"'
wait_console '^Editor name refused: A name or message cannot hold a double quote: the tables have no way to write one\.$'
key_in Return

# ---- "A" and "play effect": the cutscene folder's effect; "Change" lists its effects ------------
# The picker's rows are 18 pixels apart from y 19; "play effect" stands
# where the offered list puts it.
click_xy 338 $((bar + 11))
offered=$(grep '^Editor actions offered: ' "$tmp/$name.console" | tail -1 | sed 's/^Editor actions offered: //')
row=$(echo "$offered" | tr ',' '\n' | sed 's/^ //' | grep -n -x 'play effect' | cut -d: -f1)
[ -n "$row" ] || fail "the picker does not offer \"play effect\" in the cutscene: $offered"
click_xy 380 $((19 + 18 * (row - 1)))
click_xy 365 404
wait_console '^Editor entry 4 of Ruvizo: play effect "gate_fire.vfx"'
click_xy 402 $((bar + 11))
wait_console '^Editor choices: 1$'
shot change_files
click_xy 365 404
wait_console '^Editor entry 4 of Ruvizo: play effect "gate_fire.vfx"' 2

# ---- navpoint mode: "New" and a click on the ground give a cutscene navpoint -------------------
choose_mode 1 Navpoint
add_navpoint 420 330 1
set -- $(added_navpoint 1)
cut=$1
case "$cut" in \$cut[0-9][0-9][0-9]) ;; *) fail "the navpoint placed in cutscene mode is named $cut" ;; esac

# ---- Ctrl+S: the cutscene's table, checked as a cutscene script --------------------------------
open_save_window
shot save_dialog
# The script name takes as many letters as the file name keeps (19 beside
# "_cscript.tbl") and no double quote: every name shown is the file's.
click_xy 330 168
key_in End
for run in abc def ghi jk; do
  xdotool type --window "$wid" --delay 60 "$run"
  sync_game
done
wait_console '^Editor save name "demo_gateabcdefghij" file "demo_gateabcdefghij_cscript\.tbl"$'
shot save_name_full
for _ in 1 2 3 4 5; do
  for _ in 1 2; do xdotool key --window "$wid" BackSpace; done
  sync_game
done
xdotool type --window "$wid" '"'
sync_game
wait_console '^Editor save name "demo_gate" file "demo_gate_cscript\.tbl"$' 2
grep '^Editor save name ' "$tmp/$name.console" | awk -F'"' '{ if (NF != 5 || $4 != $2 "_cscript.tbl") bad = bad $0 "; " }
    END { if (bad != "") { print bad; exit 1 } }' || fail "a script name shown is not its file's"
key_in Return
wait_console '^Script "demo_gate_cscript.tbl" saved\.'
cmp -s "$table.bak" "$tmp/table.before" || fail "the .bak is not the cutscene table as it was"
tr -d '\r' <"$table" >"$tmp/table.after"
grep -q '^\$Level:[[:space:]]*"demo_outdoor"' "$tmp/table.after" || fail "the saved table names no level: $(cat "$tmp/table.after")"
grep -q "^\$Name:[[:space:]]*\"$cut\"" "$tmp/table.after" || fail "the saved table has not $cut: $(cat "$tmp/table.after")"
grep -q '^\$Name:[[:space:]]*"gate_stand"' "$tmp/table.after" || fail "the saved table lost gate_stand: $(cat "$tmp/table.after")"
grep -q '+Action:[[:space:]]*"say"[[:space:]]*"Stay close. We follow the road east."' "$tmp/table.after" ||
  fail "the saved table lost the leader's lines: $(cat "$tmp/table.after")"
grep -q '+Action:[[:space:]]*"play effect"[[:space:]]*"gate_fire.vfx"' "$tmp/table.after" ||
  fail "the saved table has not the leader's effect: $(cat "$tmp/table.after")"

# ---- closing the editor: the cutscene's script is read again from the saved table ---------------
key_in F11
wait_console "^Editor closed"
xdotool key --window "$wid" Escape
wait_console "^Cutscene demo_gate stopped"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
