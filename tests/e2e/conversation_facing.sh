#!/usr/bin/env bash
# A conversation partner turns to face the hero, as a player sees it in
# demo_outdoor: the leader walks up to the watchman and clicks him; once the
# conversation has opened the watchman turns where he stands until he faces
# the leader (the AI's dump gives his facing, the party's places the
# leader's).
. "${BASH_SOURCE%/*}/lib.sh" || exit 1

# The cosine between the watchman's facing and the flat way to the leader,
# from a fresh dump and a fresh listing of the party.
facing_leader() {
  local w f m
  ask ai_dump "^Watchman at " >/dev/null
  w=$(grep "^Watchman at " "$tmp/$name.console" | tail -1 | awk '{ print $3, $5 }')
  f=$(awk '/^Watchman at / { seen = 1; next } seen && /^  facing / { line = $2 " " $3; seen = 0 } END { print line }' \
    "$tmp/$name.console")
  m=$(ask party_positions "^Member 0: " | sed 's/.* at //' | awk '{ print $1, $3 }')
  set -- $w $f $m
  awk -v wx="$1" -v wz="${2%:}" -v fx="$3" -v fz="$4" -v lx="$5" -v lz="$6" 'BEGIN {
    dx = lx - wx; dz = lz - wz; d = sqrt(dx * dx + dz * dz)
    printf "%.3f\n", (d > 0 ? (dx * fx + dz * fz) / d : 1) }'
}
faces_leader() {
  cos=$(facing_leader)
  awk -v c="$cos" 'BEGIN { exit !(c > 0.97) }'
}

root="$tmp/demo"
write_demo "$root"
start_game run
open_demo_outdoor
walk_to_watchman
# Where he looks as the leader comes up to talk (in the demo the leader's
# walk ends beside him, off his line of sight, so he has to turn).
echo "before the talk: $(facing_leader)"
talk_to Watchman 1
echo "as the talk opens: $(facing_leader)"

poll_for 20 faces_leader || fail "the watchman does not face the leader (cosine $cos): $(grep -A1 '^Watchman at ' "$tmp/$name.console" | tail -2)"
