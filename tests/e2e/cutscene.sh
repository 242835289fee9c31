#!/usr/bin/env bash
# The demo cutscene as a player meets it: in demo_outdoor the console's
# play_cutscene hides the HUD, letterboxes the view and flies the camera
# round the start (two pictures, both with their bars, differ); the leader
# stands at the gate while it plays, and a save asked for then is refused
# ("Cannot save during a cutscene.", no file); Escape ends it, the HUD
# comes back and the leader stands where he stood before.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game run
dark() { awk -v m="$(mean_of "$1" "$2")" 'BEGIN { exit !(m < 0.02) }'; }
lit() { awk -v m="$(mean_of "$1" "$2")" 'BEGIN { exit !(m > 0.05) }'; }

# ---- demo_outdoor from the level picker (the second level in name order) ------------
open_demo_outdoor
shot before
size=$(identify -format '%wx%h' "$tmp/before.png")
w=${size%x*}
h=${size#*x}
# The letterbox keeps a centred picture of twice its height in width.
bar=$(((h - w / 2) / 2))
[ "$bar" -gt 8 ] || fail "window $size leaves no room for the letterbox"
lit "$tmp/before.png" "${w}x6+0+$((h - 8))" || fail "no HUD at the bottom before the cutscene"

# ---- the cutscene plays -----------------------------------------------------------------
console "play_cutscene demo_gate"
wait_console "^Cutscene demo_gate plays"
# A save asked for while it plays is refused and writes nothing: neither
# the scene nor what its end does would be in the save.
answer=$(ask "savegame scene" '^Cannot save \|^Saved "scene\.sav"\.\|^Error saving ')
console_has "^Cutscene demo_gate stopped" && fail "the cutscene ended before the save was asked for: $answer"
[ "$answer" = "Cannot save during a cutscene." ] || fail "a save during the cutscene was answered '$answer'"
[ -z "$(ls "$root/savegame" 2>/dev/null | grep '^scene\.sav')" ] || fail "the refused save left $(ls "$root/savegame")"
# The camera glides all through the cutscene: its pictures are taken as
# they come, the first once the bars are in, the second once the view has
# moved on.
letterboxed() {
  shot_now track1
  dark "$tmp/track1.png" "${w}x$((bar - 2))+0+0" && dark "$tmp/track1.png" "${w}x$((bar - 2))+0+$((h - bar + 2))"
}
wait_for 30 "the letterbox over the cutscene" letterboxed
# The scene's script takes the leader to the gate on a turn of its own,
# which a loaded machine may give after the bars are in: looked for up to
# 5 s of the game's clock, while the scene (30 s of it) plays.
leader_is() { ask party_positions "^Member 0: " | grep -q "^Member 0: Ruvizo at $1 "; }
game_poll 5 leader_is "2.000 0.000 3.000" ||
  fail "the leader is not at the gate in the cutscene: $(last '^Member 0: ')"
console_has "^Cutscene demo_gate stopped" && fail "the cutscene ended before the leader was seen at the gate"
moved() {
  shot_now track2
  diff=$(compare -metric AE "$tmp/track1.png" "$tmp/track2.png" null: 2>&1 | cut -d' ' -f1)
  [ "${diff%.*}" -gt $((w * h / 20)) ]
}
wait_for 60 "the cutscene's camera to move on" moved
for s in track1 track2; do
  dark "$tmp/$s.png" "${w}x$((bar - 2))+0+0" || fail "$s: no bar at the top"
  dark "$tmp/$s.png" "${w}x$((bar - 2))+0+$((h - bar + 2))" || fail "$s: no bar at the bottom (the HUD?)"
  lit "$tmp/$s.png" "${w}x$((h / 4))+0+$((h * 3 / 8))" || fail "$s: the picture between the bars is black"
done
diff=$(compare -metric AE "$tmp/track1.png" "$tmp/track2.png" null: 2>&1 | cut -d' ' -f1)
[ "${diff%.*}" -gt $((w * h / 20)) ] || fail "the camera did not move: $diff pixels differ"

# ---- Escape ends it (the cutscene still runs: the leader still stands at the gate) --------
leader_is "2.000 0.000 3.000" || fail "the cutscene ended before Escape: $(tail -5 "$tmp/$name.console")"
xdotool key --window "$wid" Escape
wait_console "^Cutscene demo_gate stopped"
shot after
lit "$tmp/after.png" "${w}x6+0+$((h - 8))" || fail "the HUD did not come back"
leader_is "0.000 0.000 0.000" || fail "the leader was not put back: $(last '^Member 0: ')"
kill -TERM $pid; wait $pid; pid=""
echo "PASS"
