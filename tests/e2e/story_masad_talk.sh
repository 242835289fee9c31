#!/usr/bin/env bash
# A conversation of Masad as a player meets it: asking Khag about the
# scouts makes the village call Laekho (the topic's event runs the level's
# event hook, which sends the village's scout to Aesik), and with the
# villagers gathered (the flag of the topic's condition set) the topic is
# hidden from the next talk.
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

root="$tmp/demo"
write_demo "$root"
start_game run

# Where a character stands: "x z".
at_of() { ask ai_dump "^$1 at " | awk '{ for (i = 1; i < NF; i++) if ($i == "at") { print $(i + 1), $(i + 3); exit } }'; }

pick_level masad
wait_console "ENDING LOAD OF masad"

# ---- Khag's topic calls Laekho through the level's event hook ---------------------------
laekho_before=$(at_of 'Kasdrian Scout#\$npc014')
[ -n "$laekho_before" ] || fail "no Laekho in Masad"
# Near enough to the villagers that they gather round Nath, Khag among
# them, in the camera's view.
console "walk_to 4 5"
leader_reaches 4 5 1.0 120 || fail "the leader did not reach the villagers: $(leader_at)"
khag_stands() { case "$(ask ai_dump "^Khag at ")" in *AI_STATE_TRAVELING*) return 1 ;; esac; }
wait_for 120 "Khag to take his place among the villagers" khag_stands
talk_to Khag 1
read_on
list=$(offered)
echo "$list" | grep -q '^Choice The scouts at' || fail "the scouts are not offered: $list"
click_line "Choice The scouts"
shot_now scouts  # Laekho sets off for Aesik behind the box: nothing stands still
laekho_by_aesik() {
  set -- $(at_of 'Kasdrian Scout#\$npc014')
  awk -v x="$1" -v z="$2" 'BEGIN { exit !((x + 9) ^ 2 + z ^ 2 < 3 * 3) }'
}
poll_for 120 laekho_by_aesik ||
  fail "Laekho did not go to Aesik: from $laekho_before to $(at_of 'Kasdrian Scout#\$npc014')"
read_on
click_line 'Choice "Farewell."'
# The villagers gathered when the leader came near Nath: the flag of the
# topic's condition is set, and the next talk no longer offers it.
console "walk_to 4 5"
leader_reaches 4 5 1.0 30 || true
settle
talk_to Khag 2
read_on
list=$(offered)
echo "$list" | grep -q '^Choice "Farewell." at' || fail "no farewell the second time: $list"
echo "$list" | grep -q '^Choice The scouts at' && fail "the scouts are offered again though the villagers gathered: $list"
shot_now scouts-hidden  # the gathered villagers move behind the box
click_line 'Choice "Farewell."'

kill -TERM $pid; wait $pid; pid=""
echo "PASS"
