#!/usr/bin/env bash
# The options screen, opened with F2 on the title: the music slider dragged
# to its left end and "Reverse mouse" set to On, then the tick accepts;
# orrimund.cfg holds the 48 bytes with both changes. After a restart the
# screen shows them again. A drag of the sound slider left with Escape
# leaves the file as it was. OPTIONS_RUN names the renderer and size:
# opengl640 (the default), opengl1024, glide640 (Glide in full screen on a
# card of GLIDE_FB_MB megabytes) or d3d640 (Direct3D in full screen); each
# is a test of its own (tests/e2e/CMakeLists.txt).
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
cfg="$root/orrimund.cfg"
# Byte $2 of file $1, as a number.
byte() { od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }
# The first number at 640x480, the second at 1024x768.
p() { [ "$size" = 1024 ] && echo "$2" || echo "$1"; }
move() { xdotool mousemove --window "$wid" $(pic_at "$1" "$2"); sync_game; }
# A click at picture point ($1, $2), once a turn has seen the mouse there.
click_at_pic() { move "$1" "$2"; xdotool click 1; sync_game; }
# F2 until the options screen shows (its brown backdrop where the title's
# night blue was; a key sent while the title still starts is lost), for up
# to 20 s.
open_options() {
  local warm
  for i in $(seq 1 40); do
    [ $((i % 8)) = 1 ] && xdotool key --window "$wid" F2
    sleep 0.25
    pic "$1"
    warm=$(convert "$tmp/$1.png" -crop "$(p 40x40+10+30 64x64+16+48)" -format '%[fx:mean.r - mean.b]' info:)
    awk -v w="$warm" 'BEGIN { exit !(w > 0.02) }' && return 0
  done
  fail "$run: no options screen ($warm)"
}
start_run() {
  case $run in
    opengl640) size=640; START_RENDERER=-opengl START_WIDTH=640 start_game "$run-$1" ;;
    opengl1024) size=1024; START_RENDERER=-opengl START_WIDTH=1024 start_game "$run-$1" -1024 ;;
    glide640) size=640; START_RENDERER=-glide start_game "$run-$1" ;;
    d3d640) size=640; START_RENDERER=-direct3d start_game "$run-$1" ;;
    *) fail "no run $run" ;;
  esac
  case $run in
    glide*) grep -q '^Glide version: ' "$tmp/$run-$1.out" && ! grep -q 'not available' "$tmp/$run-$1.out" ||
      fail "$run: Glide did not start: $(cat "$tmp/$run-$1.out")" ;;
    d3d*) grep -q 'not available' "$tmp/$run-$1.out" && fail "$run: Direct3D did not start: $(cat "$tmp/$run-$1.out")" ;;
  esac
  if [ "$size" = 1024 ]; then picture_of_window 1024 768; else picture_of_window 640 480; fi
}

for run in ${OPTIONS_RUN:-opengl640}; do
  start_run first
  rm -f "$cfg"
  open_options "$run-options"
  # The music bar runs from x 59 (94), 200 (320) wide, at y 90 (144).
  move $(p 180 288) $(p 97 155)
  xdotool mousedown 1
  move $(p 100 160) $(p 97 155)
  move $(p 20 32) $(p 97 155)
  xdotool mouseup 1
  sync_game
  # The On box of Reverse mouse.
  click_at_pic $(p 174 265) $(p 338 545)
  pic "$run-changed"
  # The tick.
  click_at_pic $(p 562 899) $(p 29 48)
  poll_for 60 test -s "$cfg" || fail "$run: Accept wrote no orrimund.cfg"
  [ "$(stat -c %s "$cfg")" = 48 ] || fail "$run: orrimund.cfg is $(stat -c %s "$cfg") bytes"
  [ "$(od -An -tx1 -j 4 -N 4 "$cfg" | tr -d ' ')" = 00000000 ] ||
    fail "$run: the music volume is not 0: $(od -An -tx1 "$cfg")"
  [ "$(byte "$cfg" 9)" = 1 ] || fail "$run: reverse mouse turning is not on: $(od -An -tx1 "$cfg")"
  cp "$cfg" "$tmp/accepted.cfg"
  kill $pid; wait $pid 2>/dev/null; pid=""

  start_run second
  open_options "$run-restarted"
  # The "On" box of Reverse mouse is filled; the music bar is empty.
  m=$(mean_of "$tmp/$run-restarted.png" "$(p 8x8+170+334 12x12+259+539)")
  awk -v m="$m" 'BEGIN { exit !(m > 0.5) }' || fail "$run: Reverse mouse is not shown on after the restart ($m)"
  m=$(mean_of "$tmp/$run-restarted.png" "$(p 100x6+80+94 160x10+128+150)")
  awk -v m="$m" 'BEGIN { exit !(m < 0.15) }' || fail "$run: the music bar is not empty after the restart ($m)"
  # Escape after a drag changes nothing on disk.
  move $(p 120 192) $(p 144 230)
  xdotool mousedown 1
  move $(p 30 48) $(p 144 230)
  xdotool mouseup 1
  sync_game
  xdotool key --window "$wid" Escape
  sync_game
  cmp -s "$cfg" "$tmp/accepted.cfg" || fail "$run: Escape changed orrimund.cfg"
  kill $pid; wait $pid 2>/dev/null; pid=""
done
