#!/usr/bin/env bash
# The options screen under Glide in full screen, on a card of 64 MB
# (GLIDE_FB_MB=64): the "Detail" row's boxes show, with the stored Low
# ticked; High clicked and the tick accepting writes 2 at offset 28 of
# orrimund.cfg. The screen is as large as the picture, so the game's
# places are the window's.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
cfg="$root/orrimund.cfg"
# The default options with the detail choice at offset 28 set to Low (0).
printf '\315\314\114\077\000\000\000\077\001\000\000\000\000\000\000\000\000\000\000\000\002\000\000\000\002\000\000\000\000\000\000\000\000\001\000\000\002\000\000\000\000\000\000\000\000\000\000\000' >"$cfg"
[ "$(stat -c %s "$cfg")" = 48 ] || fail "the test's orrimund.cfg is not 48 bytes"
byte() { od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }

name=glide
GLIDE_FB_MB=64 ORRIMUND_ROOT="$root" "$bin/orrimund" >"$tmp/$name.out" 2>&1 &
pid=$!
started() {
  kill -0 $pid 2>/dev/null || fail "the program ended: $(cat "$tmp/$name.out")"
  grep -q '^SYSTEM INIT TIME : ' "$tmp/$name.out"
}
wait_for 120 "start-up to finish" started
grep -q '^Glide version: ' "$tmp/$name.out" || fail "Glide did not start: $(cat "$tmp/$name.out")"
grep -q 'not available' "$tmp/$name.out" && fail "Glide fell back: $(cat "$tmp/$name.out")"
wid=$(xdotool search --name '^Orrimund Demo$' 2>/dev/null | head -1)
[ -n "$wid" ] || fail "no window"

# A box of the Detail row is ticked when its middle is lit.
ticked() { awk -v m="$(mean_of "$1" "6x6+$(($2 + 4))+223")" 'BEGIN { exit !(m > 0.35) }'; }
# F2 on the title opens the options (asked again while the title is still
# coming up): the Detail row shows with its stored Low ticked.
low_shown() {
  shot_now options
  ticked "$tmp/options.png" 443 && ! ticked "$tmp/options.png" 543 && return 0
  xdotool key --window "$wid" F2
  return 1
}
wait_for 60 "the options screen's Detail row with its stored Low ticked" low_shown
xdotool mousemove --window "$wid" 548 224
high_shown() {
  xdotool click 1
  shot_now high
  ticked "$tmp/high.png" 543 && ! ticked "$tmp/high.png" 443
}
wait_for 10 "High ticked after a click on it" high_shown
cp "$cfg" "$tmp/before.cfg"
xdotool mousemove --window "$wid" 562 29
written() {
  cmp -s "$cfg" "$tmp/before.cfg" || return 0
  xdotool click 1
  return 1
}
wait_for 20 "the tick to write orrimund.cfg" written
[ "$(stat -c %s "$cfg")" = 48 ] || fail "orrimund.cfg is $(stat -c %s "$cfg") bytes"
[ "$(od -An -tu4 -j 28 -N 4 "$cfg" | tr -d ' ')" = 2 ] || fail "offset 28 is not 2: $(od -An -tx1 "$cfg")"
kill -TERM $pid; wait $pid; rc=$?; pid=""
[ $rc -eq 0 ] || fail "ended with $rc on SIGTERM"
echo PASS
