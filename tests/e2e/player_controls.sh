#!/usr/bin/env bash
# Controls as a player meets them, at 640x480 in OpenGL. In demo_outdoor
# with the four heroes and the option that asks before solo mode: H asks
# "Enter solo mode?", "Yes" leaves the three followers standing where they
# are while the leader walks ten units to a click on the ground. F12 steps
# the camera mode: its word shows in a dark band at the top right, "low"
# and then "high", and the band is gone once its four seconds are over.
# Escape on the title shows the end splash, which ends the program ten
# seconds later with no other input, never sooner; the game's own lines of
# the splash's start and end hold it to ten seconds within a tenth.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
# The default options with offset 13 (ask before solo mode) on.
printf '\315\314\114\077\000\000\000\077\001\000\000\000\000\001\000\000\000\000\000\000\002\000\000\000\002\000\000\000\002\000\000\000\000\001\000\000\002\000\000\000\000\000\000\000\000\000\000\000' >"$root/orrimund.cfg"
printf 'full_party 1\n' >"$root/party.vcs"

# Members' ground places from party_positions: "x z" of member $1.
place_of() { grep "^Member $1: " "$tmp/$name.console" | tail -1 | awk '{ print $5, $7 }'; }
flat_distance() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, p, " "); split(b, q, " "); print sqrt((p[1] - q[1])^2 + (p[2] - q[2])^2) }'; }

ORRIMUND_AUTOEXEC="$root/party.vcs" start_game play
open_demo_outdoor

# ---- solo mode: H, then "Yes" in the popup -----------------------------------------
# The popup (293x165 in the 640 art) sits in the middle of the screen;
# "Yes" is its first button.
px=$(( (640 - 293) / 2 )); py=$(( (480 - 165) / 2 ))
# The popup's dark blue panel between its question and its buttons, where
# the green ground lies without it.
panel() { convert "$1" -crop 240x20+$((px + 17))+$((py + 93)) -format '%[fx:mean.g - mean.b] %[fx:mean]' info:; }
popup_shown() {
  shot_now solo-asked
  set -- $(panel "$tmp/solo-asked.png")
  awk -v gb="$1" -v m="$2" 'BEGIN { exit !(gb < 0.0 && m < 0.15) }'
}
popup_gone() {
  shot_now solo-on
  set -- $(panel "$tmp/solo-on.png")
  awk -v gb="$1" 'BEGIN { exit !(gb > 0.05) }'
}
popup_gone || fail "no green ground where the popup will stand"
key_in h
wait_for 20 "the solo mode popup after H" popup_shown
click_xy $(( px + 293 / 3 )) $(( py + 146 - 5 ))
wait_for 20 "the popup to close after Yes" popup_gone
# Where everyone stands once solo mode holds the followers.
sync_game
ask party_positions "^Level demo_outdoor, 4 members" >/dev/null
for m in 0 1 2 3; do eval "start$m=\"\$(place_of $m)\""; done
# The leader walks ten units ahead of him (north, away from the camera), to a
# click on the open ground, once the watchman, whose rounds cross the way,
# stands at one end of them.
watchman_stands() { ! ask ai_dump "^Watchman at " | grep -q AI_STATE_TRAVELING; }
set -- $start0
gx=$1; gz=$(awk -v z="$2" 'BEGIN { print z + 10 }')
# On a loaded machine he may walk into the way between the look and the
# click, which then talks to him: the talk is closed and the click made
# again, as a player would.
for try in 1 2 3; do
  poll_for 30 watchman_stands || true
  walks=$(console_count "^Clicked walk for ")
  mouse_to $(screen_of "$gx" 0 "$gz")
  xdotool click 1
  poll_for 10 console_has "^Clicked walk for " $((walks + 1)) && break
  [ "$try" -lt 3 ] || fail "three clicks on the ground ahead took no walk: $(last '^Pick code \|^Clicked \|^Walk refused')"
  echo "note: the click ahead took no walk ($(ask pick_state "^Pick code ")); again"
  text_box_open && key_in Escape
done
leader_reaches "$gx" "$gz" 1.0 60 || fail "the leader did not walk to ($gx, $gz): $(grep '^Member 0' "$tmp/$name.console" | tail -1)"
sync_game
ask party_positions "^Level demo_outdoor, 4 members" >/dev/null
walked=$(flat_distance "$start0" "$(place_of 0)")
awk -v d="$walked" 'BEGIN { exit !(d >= 9) }' || fail "the leader walked only $walked"
# A follower in the leader's way steps 2.5 aside as he sets off; none comes
# after him.
for m in 1 2 3; do
  d=$(flat_distance "$(eval echo "\$start$m")" "$(place_of $m)")
  awk -v d="$d" 'BEGIN { exit !(d < 3.0) }' || fail "follower $m moved $d in solo mode"
  d=$(flat_distance "$(place_of 0)" "$(place_of $m)")
  awk -v d="$d" 'BEGIN { exit !(d > 6.0) }' || fail "follower $m came after the leader in solo mode ($d from him)"
done

# ---- F12: the camera mode and its indicator ---------------------------------------------
band="60x10+571+6"
# The band darkens what lies behind it to under a quarter: its left end,
# before the word, against the picture just below it.
banded() {
  awk -v b="$(mean_of "$1" 14x8+572+7)" -v r="$(mean_of "$1" 14x8+572+24)" 'BEGIN { exit !(b < 0.5 * r) }'
}
band_now() { shot_now "$1"; banded "$tmp/$1.png"; }
no_band_now() { shot_now "$1"; ! banded "$tmp/$1.png"; }
mode_now() { ask camera_view "^Camera at " | awk '{ print $NF }'; }
m0=$(mode_now)
# Nothing shows once the level's first mode has had its four seconds.
wait_for 20 "no band before F12" no_band_now camera-before
# The band shows for four seconds: each picture is taken right after its key,
# before any question to the console, whose answers take turns that a loaded
# machine makes slow. The deadlines reach well past the band's four seconds
# (a loaded machine's first frame after a key can take seconds), so a
# band never seen is a failure and never a wait cut short.
xdotool key --window "$wid" F12
wait_for 30 "the band at the indicator's place after F12" band_now camera-low
m1=$(mode_now)
[ "$m0" = 2 ] && [ "$m1" = 0 ] || fail "F12 did not step the camera from auto ($m0) to low ($m1)"
xdotool key --window "$wid" F12
t_high=$(now_ms)
# "low" and "high" differ in the band: the two pictures there.
differs() {
  band_now camera-high || return 1
  local d
  d=$(compare -metric AE -crop "$band" "$tmp/camera-low.png" "$tmp/camera-high.png" null: 2>&1)
  [ "${d%% *}" -gt 10 ]
}
wait_for 30 "the indicator to change from low to high" differs
m2=$(mode_now)
[ "$m2" = 1 ] || fail "a second F12 did not step the camera to high ($m2)"
wait_for 10 "the band to go" no_band_now camera-after
gone=$(( $(now_ms) - t_high ))
[ $gone -ge 3800 ] || fail "the band went after $gone ms, not four seconds"
kill -TERM $pid; wait $pid; pid=""

# ---- the end splash: ten seconds after Escape ------------------------------------------
start_game splash
t0=$(date +%s.%N)
xdotool key --window "$wid" Escape
# Watched closely: the run measures the end to a hundredth of a second.
until=$(( $(now_ms) + 30000 ))
while kill -0 $pid 2>/dev/null; do
  [ "$(now_ms)" -lt $until ] || fail "the end splash did not end the program"
  sleep 0.01
done
t1=$(date +%s.%N)
wait $pid; rc=$?; pid=""
[ $rc -eq 0 ] || fail "the splash ended the program with $rc"
took=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
# Never sooner than ten seconds (the fast clocks ended it after seven); the
# upper bound leaves room for the key's way in and the program's shutdown,
# which took over two seconds on a heavily loaded machine.
awk -v d="$took" 'BEGIN { exit !(d >= 10.0 && d <= 15.0) }' || fail "the end splash took $took s, not 10"
# Within a tenth: the game's own lines time the splash on its time source,
# from the frame that took Escape to the frame that ended it, free of the
# start and exit of the process. No key ended it.
grep -q "^End splash shown at " "$tmp/$name.console" || fail "no line of the splash's start: $(tail -5 "$tmp/$name.console")"
over=$(grep "^End splash over at " "$tmp/$name.console") || fail "no line of the splash's end: $(tail -5 "$tmp/$name.console")"
case "$over" in *"by a key"*) fail "a key ended the splash: $over" ;; esac
shown=$(sed -n 's/^End splash shown at \([0-9.]*\) ms.*/\1/p' "$tmp/$name.console")
ended=$(echo "$over" | sed -n 's/^End splash over at \([0-9.]*\) ms.*/\1/p')
lasted=$(echo "$over" | sed -n 's/.*, \([0-9.]*\) ms after it showed.*/\1/p')
awk -v a="$shown" -v b="$ended" -v d="$lasted" 'BEGIN { exit !(b - a >= 0 && (b - a) - d < 1 && d - (b - a) < 1) }' ||
  fail "the splash's lines disagree: shown at $shown, over at $ended, $lasted ms"
# It ends on the first frame at or after ten seconds: at most a frame later,
# and a frame of a loaded machine may take some hundred milliseconds or more.
# The splash's timer counts whole milliseconds of the same source, so the
# microseconds it shows may fall short of ten seconds by less than one.
awk -v d="$lasted" 'BEGIN { exit !(d > 9999 && d <= 10500) }' || fail "the end splash lasted $lasted ms of the time source, not 10 s"
echo "PASS (the splash lasted $lasted ms of the game's time source, $took s from Escape to the program's end)"
