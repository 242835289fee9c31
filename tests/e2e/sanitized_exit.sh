#!/usr/bin/env bash
# The game built with AddressSanitizer and UndefinedBehaviorSanitizer, on
# each of its three renderers in turn (OpenGL, Direct3D, Glide): it shows
# the title, a click on Start loads the first level and shows the HUD, and
# the player leaves as a player does (Escape, Quit and Yes back to the
# title, Escape for the end splash, a key). The program must end with 0
# and its output hold no sanitizer report: a leak found at exit (a
# library's blocks lost as the renderer closes) turns the exit status
# non-zero and prints its report, which a player never sees but a
# developer's sanitized build stops on.
#
# Run by the sanitized configuration on its own demo world (ORRIMUND_BIN_DIR
# and ORRIMUND_DEMO_DIR of that build), on a screen as large as the game's
# picture, so the full-screen renderers' places are the window's.
# SANITIZED_EXIT_RENDERERS picks some of them (as "glide").
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
# Leaks are looked for at exit, and any report ends the program with 1;
# UndefinedBehaviorSanitizer's first report ends it at once.
export ASAN_OPTIONS="detect_leaks=1:exitcode=1:abort_on_error=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

out_has() { log_scan "$tmp/$name.out" "$1"; [ "$log_count" -gt 0 ]; }
screen_is() { console_has "^Showing screen: $1\$" "$2"; }
game_ended() { ! kill -0 "$pid" 2>/dev/null; }
# Whether the open popup offers Yes; its place is then in $yes ("X Y").
popup_offers_yes() {
  local l
  l=$(ask popup_state "^Popup \(closed\|button Yes at \)")
  [[ $l == "Popup button Yes at "* ]] || return 1
  yes=${l##* at }
}
# What the sanitizers say, from the game's output: nothing, or the report.
reports() {
  grep -n -A12 -E "ERROR: (LeakSanitizer|AddressSanitizer)|runtime error|SUMMARY: (Address|Undefined)" \
    "$tmp/$name.out" | head -60
}

run() {
  local renderer=$1 switch
  case $renderer in
    opengl) switch=-opengl ;;
    direct3d) switch=-direct3d ;;
    glide) switch=-glide ;;
    *) fail "no renderer $renderer" ;;
  esac
  START_RENDERER=$switch START_WIDTH=640 start_game "$renderer"
  # Each renderer must run itself: one that could not start would fall
  # back to another, and its own exit would never be seen.
  out_has "not available" && fail "$name: $renderer did not start: $(cat "$tmp/$name.out")"
  if [ "$renderer" = glide ]; then
    out_has '^Glide version: ' || fail "$name: Glide did not start: $(cat "$tmp/$name.out")"
  fi
  # ---- the title, then Start: the first level and its HUD ------------------------
  shot "$name-title"
  # The main menu's night-blue backdrop at the top left.
  b=$(convert "$tmp/$name-title.png" -crop 40x160+0+0 -format '%[fx:mean.b > 0.12 && mean.b > 1.5 * mean.r ? 1 : 0]' info:)
  [ "$b" = 1 ] || fail "$name: the title does not show the main menu ($tmp/$name-title.png)"
  xdotool mousemove --window "$wid" 450 225
  sync_game
  xdotool click 1
  wait_for 300 "the first level to load" out_has "^Level loaded: "
  wait_console "^Showing screen: hud\$" 1 3000
  shot "$name-level"
  # The first hero's portrait on the HUD's bar.
  m=$(mean_of "$tmp/$name-level.png" "30x20+59+425")
  awk -v m="$m" 'BEGIN { exit !(m > 0.15) }' || fail "$name: no HUD in the level ($m, $tmp/$name-level.png)"
  # ---- leaving: the game menu's Quit and Yes, the title, Escape, a key -----------
  key_screen Escape "game menu"
  xdotool mousemove --window "$wid" 290 294
  sync_game
  xdotool click 1
  wait_for 60 "the question whether to quit" popup_offers_yes
  set -- $yes
  before=$(console_count "^Showing screen: main menu\$")
  click_xy "$1" "$2"
  wait_for 120 "the title after Quit and Yes" screen_is "main menu" $((before + 1))
  key_screen Escape "end splash"
  xdotool key --window "$wid" space
  # The leak check at exit walks the whole heap: it takes seconds under load.
  wait_for 300 "the game to end after the end splash" game_ended
  wait "$pid"
  rc=$?
  pid=""
  r=$(reports)
  [ -z "$r" ] || fail "$name: the sanitizers reported (exit status $rc):"$'\n'"$r"
  [ "$rc" -eq 0 ] || fail "$name: ended with $rc: $(tail -20 "$tmp/$name.out")"
  echo "$name: ended with 0 and no sanitizer report"
}

for r in ${SANITIZED_EXIT_RENDERERS:-opengl direct3d glide}; do
  run "$r"
done
echo PASS
