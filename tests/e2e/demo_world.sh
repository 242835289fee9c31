#!/usr/bin/env bash
# Builds the demo world once for the whole test run, in ORRIMUND_DEMO_DIR.
# The end-to-end runs take linked copies of it (lib.sh's write_demo), so its
# files are made read-only: a game that wrote one of them in place would
# fail its own run instead of changing the world every later run sees.
# ".complete" marks a world whole; without it the runs build their own. The
# new world replaces the old one by renames, so a run that copies it at
# that moment still finds one whole world.
set -eu
dir="$ORRIMUND_DEMO_DIR"
rm -rf "$dir.new"
mkdir -p "$(dirname "$dir")"
"$ORRIMUND_BIN_DIR/make_demo" "$dir.new" >"$dir.out" 2>&1 || { cat "$dir.out"; exit 1; }
find "$dir.new" -type f -exec chmod a-w {} +
touch "$dir.new/.complete"
if [ -d "$dir" ]; then
  rm -rf "$dir.old"
  mv "$dir" "$dir.old"
fi
mv "$dir.new" "$dir"
if [ -d "$dir.old" ]; then chmod -R u+w "$dir.old" && rm -rf "$dir.old"; fi
echo "demo world in $dir"
