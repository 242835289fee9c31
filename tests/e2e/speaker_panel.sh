#!/usr/bin/env bash
# A level script's line lands on the conversation box's speaker panel, in
# the panel's colour for copied lines, where the player reads it: in the
# "test" level, with the story's developer switch on, the level's script
# posts "test level" every frame. With no conversation open the line shows
# in the box's place on a dark band; talking to Orla opens the box, and,
# the switch on again, the script's line shows in it below her words (both
# pictures are kept).
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game speaker
pick_level test
wait_console "ENDING LOAD OF test"
sync_game
# The copied lines' colour (150, 80, 80) in a part of a picture.
reddish() {
  convert "$tmp/$1.png" -crop "$2" +repage -fx 'abs(r-150/255)<0.08 && abs(g-80/255)<0.08 && abs(b-80/255)<0.08 ? 1 : 0' \
    -format '%[fx:mean*w*h]' info: | awk '{ print int($1) }'
}
shot_now bare
before=$(reddish bare 600x120+20+280)
console "story_developer"
wait_console "Story_developer_mode is TRUE"
# Echoed in the console's log as it is posted.
wait_console "^test level$" 3
sync_game 4
shot_now glance
# No box is open: the line stands in the lower part of the view, where
# the box would, and nowhere above it.
in_place=$(reddish glance 600x120+20+280)
above=$(reddish glance 600x250+20+20)
[ "$in_place" -gt $((before + 20)) ] ||
  fail "no script line in the box's place with no conversation open ($in_place pixels, $before before)"
[ "$above" -le $((before + 20)) ] || fail "the script's line stands above the box's place ($above pixels)"
# Off while the party walks to Orla: a line every frame would fill her
# box's panel past its view before the picture.
console "story_developer"
wait_console "Story_developer_mode is FALSE"
talk_to Orla 1
console "story_developer"
wait_console "Story_developer_mode is TRUE" 2
sync_game 4
shot_now panel
# In the box at the bottom of the view.
in_box=$(reddish panel 600x120+20+280)
[ "$in_box" -gt 20 ] || fail "no line in the speaker panel's colour for copied lines ($in_box pixels)"
echo "PASS"
