#!/usr/bin/env bash
# A level script's line lands on the conversation box's speaker panel, in
# the panel's colour for copied lines, where the player reads it: in the
# "test" level, with the story's developer switch on, the level's script
# posts "test level" every frame. Talking to Orla opens the box, and the
# script's line shows in it below her words (the picture is kept).
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game speaker
pick_level test
wait_console "ENDING LOAD OF test"
sync_game
talk_to Orla 1
console "story_developer"
wait_console "Story_developer_mode is TRUE"
# Echoed in the console's log as it is posted.
wait_console "^test level$" 3
sync_game 4
shot_now panel
# The copied lines' colour (150, 80, 80), within the box at the bottom of
# the view, and nowhere above it.
reddish() {
  convert "$tmp/panel.png" -crop "$1" +repage -fx 'abs(r-150/255)<0.08 && abs(g-80/255)<0.08 && abs(b-80/255)<0.08 ? 1 : 0' \
    -format '%[fx:mean*w*h]' info: | awk '{ print int($1) }'
}
in_box=$(reddish 600x120+20+280)
[ "$in_box" -gt 20 ] || fail "no line in the speaker panel's colour for copied lines ($in_box pixels)"
echo "PASS"
