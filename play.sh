#!/usr/bin/env bash
# Installs what is missing, builds the game, makes the demo data and starts
# the game on it.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
orrimund_install_deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(orrimund_jobs)"

# The player's saved games and characters are written into the demo's
# folder: they are kept aside while the demo is made anew, and put back
# (kept in build/demo.kept until then, should the making fail).
kept=build/demo.kept
mkdir -p "$kept"
for d in savegame players; do
  if [ -d "build/demo/$d" ]; then
    rm -rf "${kept:?}/$d"
    mv "build/demo/$d" "$kept/$d"
  fi
done
rm -rf build/demo
build/bin/make_demo build/demo
for d in savegame players; do
  if [ -d "$kept/$d" ]; then
    mkdir -p "build/demo/$d"
    cp -a "$kept/$d/." "build/demo/$d/"
    rm -rf "${kept:?}/$d"
  fi
done
rmdir "$kept"

export ORRIMUND_ROOT="$PWD/build/demo"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display found: running the game under a virtual X server (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/orrimund "$@"
fi
exec build/bin/orrimund "$@"
