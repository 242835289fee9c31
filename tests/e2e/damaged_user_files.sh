#!/usr/bin/env bash
# Files a user may have damaged or mistyped, met where a player meets them,
# with the game going on each time. A multi.cfg with an unclosed quote is
# named with its line when the game starts; M on the title then opens a
# popup saying where the file is wrong, and the title stays (the game does
# not end). The grub's skin cut to half its bytes is refused by name when
# the forest's grubs are made, and they stand there drawn with the
# placeholder while the game runs on.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
printf 'GameTracker: "127.0.0.1"\r\nChatTracker: "127.0.0.1\r\nTrackerPort: 20512\r\n' >"$root/multi.cfg"
# Both of the grub's skins (the layout's grubs wear one or the other), each
# cut to half its bytes; the header says what each image needs: 18 header
# bytes, the identification field, then width x height pixels of bits/8
# bytes, stored raw (type 2).
declare -A cut_to needs
for skin_name in grub.tga grub_alt.tga; do
  skin="$root/data/maps/characters/$skin_name"
  [ -f "$skin" ] || fail "the demo world has no $skin"
  whole=$(stat -c %s "$skin")
  read -r idlen type w0 w1 h0 h1 bits <<<"$(od -An -tu1 -j0 -N17 "$skin" | tr -s ' \n' ' ' |
    awk '{ print $1, $3, $13, $14, $15, $16, $17 }')"
  [ "$type" = 2 ] || fail "$skin_name is of type $type, not raw"
  needs[$skin_name]=$((18 + idlen + (w0 + 256 * w1) * (h0 + 256 * h1) * bits / 8))
  cut_to[$skin_name]=$((whole / 2))
  # The demo's files are links to the shared world: the cut copy is a new file.
  head -c $((whole / 2)) "$skin" >"$tmp/skin.half" && rm -f "$skin" && mv "$tmp/skin.half" "$skin" ||
    fail "could not cut $skin"
done
printf 'full_party 1\n' >"$root/party.vcs"
export XDG_CONFIG_HOME="$tmp/config"
rm -rf "$XDG_CONFIG_HOME"

ORRIMUND_AUTOEXEC="$root/party.vcs" start_game damaged
refused='multi.cfg, line 2: expected a string terminator'
wait_console "^Multiplayer configuration refused: $refused\$"
shot title
xdotool key --window "$wid" m
sync_game
said=$(ask popup_state "^Popup [A-Z][a-z]*: ")
[ "$said" = "Popup Error: Multiplayer is closed: $refused. Mend the file and start the game again." ] ||
  fail "M over the mistyped multi.cfg showed: $said"
shot refused
cmp -s "$tmp/title.png" "$tmp/refused.png" && fail "the popup is not drawn"
ok=$(ask popup_state "^Popup button Ok at ")
click_xy $(echo "$ok" | awk '{ print $5, $6 }')
popup_closed || fail "the popup did not close"
ask lobby_status "^Lobby state " | grep -q "^Lobby state 10 " && fail "M led to the character screen all the same"
kill -0 $pid 2>/dev/null || fail "the game ended"

# ---- the forest's grubs with their skin cut short -------------------------------------
press_xy 450 225
wait_console "ENDING LOAD OF rand-forest01"
sync_game
console "load_mlayout rand-forest01"
console "ai_dump"
wait_console "^Grub#3 at "
xdotool key --window "$wid" space  # the layout load paused the game
sync_game
kill -0 $pid 2>/dev/null || fail "the game ended after the cut skin"
shot forest
kill -TERM $pid
wait $pid
pid=""
# The game's output goes out whole at its end.
refusals=0
for skin_name in grub.tga grub_alt.tga; do
  log_scan "$tmp/$name.out" "^Bitmap $skin_name refused: the file is cut short (${cut_to[$skin_name]} of the ${needs[$skin_name]} bytes its image needs)\$"
  refusals=$((refusals + log_count))
done
[ "$refusals" -ge 1 ] || fail "no refusal of the cut skins: $(grep -i 'grub\|refused' "$tmp/$name.out" | tail -5)"
echo "PASS"
