#!/usr/bin/env bash
# Builds the demo world once for the whole test run, in ORRIMUND_DEMO_DIR.
# The end-to-end runs take linked copies of it (lib.sh's write_demo), so its
# files are made read-only: a game that wrote one of them in place would
# fail its own run instead of changing the world every later run sees.
# ".complete" marks a world whole; without it the runs build their own.
set -eu
dir="$ORRIMUND_DEMO_DIR"
if [ -d "$dir" ]; then chmod -R u+w "$dir"; fi
rm -rf "$dir" "$dir.new"
mkdir -p "$(dirname "$dir")"
"$ORRIMUND_BIN_DIR/make_demo" "$dir.new" >"$dir.out" 2>&1 || { cat "$dir.out"; exit 1; }
find "$dir.new" -type f -exec chmod a-w {} +
touch "$dir.new/.complete"
mv "$dir.new" "$dir"
echo "demo world in $dir"
