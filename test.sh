#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   build/       the game, its tools, unit and end-to-end tests, benchmarks
#   build-asan/  unit tests under AddressSanitizer and UndefinedBehaviorSanitizer,
#                the game under them started and quit on each renderer,
#                and the libFuzzer targets replaying their corpora (clang)
#   build-tsan/  the download clients' tests under ThreadSanitizer
#
# ./test.sh --loaded runs the main tests beside three busy processes per
# core, started before them and stopped once they are done: a run that
# waits for what the game says is slower on a busy machine, never red.
set -euo pipefail
cd "$(dirname "$0")"
loaded=""
for arg in "$@"; do
  case $arg in
    --loaded) loaded=1 ;;
    *) echo "usage: $0 [--loaded]" >&2; exit 2 ;;
  esac
done
. scripts/deps.sh
orrimund_install_deps
jobs=$(orrimund_jobs)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
# A clone in another folder reuses what the cache holds from this one:
# paths below the clone are hashed relative to it, and the working folder
# (otherwise hashed into every object with debug information) is left out.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

status=0
passed=0
failed=0
log=$(mktemp)
timings=""
# Runs a whole configuration ($1 its name, the rest its steps as one
# command) and keeps how long it took for the closing lines.
timed() {
  local what=$1 start=$SECONDS
  shift
  "$@"
  timings="$timings$(printf '%-34s %5d s' "$what" $((SECONDS - start)))"$'\n'
}
# The ten slowest tests of a build folder's last run, from ctest's costs.
slowest() {
  local costs="$1/Testing/Temporary/CTestCostData.txt"
  [ -f "$costs" ] || return 0
  echo "Slowest tests in $1:"
  # awk takes the first ten and reads on to the end, so no step of the pipe
  # dies of a closed pipe (which pipefail would turn into the script's exit).
  sed '/^---/q' "$costs" | grep -v '^---' | sort -k3 -g -r |
    awk 'NR <= 10 { printf "  %-44s %7.1f s\n", $1, $3 }'
}
# What the end-to-end runs of a build folder's last run cost: each run ends
# with a line "e2e cost: cpu C s (user U, sys S), wall W s" (tests/e2e/xrun.sh),
# its whole process tree's CPU. Their sum over their wall time is how many
# cores a run takes on average, and so how many a machine's cores hold.
e2e_costs() {
  local log="$1/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || return 0
  awk '/^[0-9]+\/[0-9]+ Test: / { t = $3 }
    /^e2e cost: cpu [0-9.]+ s .*, wall [0-9.]+ s$/ { n++; c += $4; w += $11; cpu[t] = $4; wall[t] = $11 }
    END {
      if (n == 0) exit
      printf "End-to-end runs in %s: %d, %.0f CPU-s over %.0f s of their own wall time (%.2f of a core a run)\n", dir, n, c, w, c / w
      print "  most CPU:"
      for (k = 0; k < 5; k++) {
        best = ""
        for (x in cpu) if (best == "" || cpu[x] > cpu[best]) best = x
        if (best == "") break
        printf "  %-44s %7.1f CPU-s %7.1f s\n", best, cpu[best], wall[best]
        delete cpu[best]
      }
    }' dir="$1" "$log"
}
# The tests that failed in a build folder's last run, named again at the end:
# CI keeps only the tail of a long log, where ctest's own list is cut off.
failures() {
  local list="$1/Testing/Temporary/LastTestsFailed.log"
  [ -s "$list" ] || return 0
  echo "Failed in $1:"
  sed 's/^[0-9]*:/  /' "$list"
  # And what each said last, which the tail would otherwise lose too.
  local t
  for t in $(sed 's/^[0-9]*://' "$list"); do
    echo "Last lines of $t:"
    # A run's own "FAIL:" line first: a game's backtrace may follow it.
    awk -v t="$t" '$0 ~ "^[0-9]+/[0-9]+ Test: " t "$" { on = 1; n = 0; next }
      on && /^<end of output>$/ { exit }
      # The header ctest writes for an entry says nothing of the run.
      on && (/^(Command|Directory): / || / start time: / || /^Output:$/ || /^-+$/) { next }
      on && /^FAIL/ { print "    " substr($0, 1, 400) }
      on { l[n++] = $0 }
      END { if (n == 0) print "    (no output: not run)"
            for (i = (n > 8 ? n - 8 : 0); i < n; i++) print "    " substr(l[i], 1, 400) }' \
      "$1/Testing/Temporary/LastTest.log" 2>/dev/null || true
  done
}
# Runs one ctest invocation, keeping its summary for the closing line.
run() {
  echo "== $*"
  "$@" 2>&1 | tee "$log" || status=1
  local line
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -1 || true)
  if [ -n "$line" ]; then
    local total f
    total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
    f=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/')
    passed=$((passed + total - f)); failed=$((failed + f))
  fi
}

# A unit test program is one ctest entry however many cases it holds: the
# programs write their reports (GoogleTest's XML) to a folder of the build,
# and the closing lines count the cases from them.
cases=0
case_failures=0
reports() {
  export GTEST_OUTPUT="xml:$PWD/$1/Testing/cases/"
  rm -rf "$1/Testing/cases"
}
count_cases() {
  local totals
  totals=$(cat "$1"/Testing/cases/*.xml 2>/dev/null |
    sed -n 's/^<testsuites tests="\([0-9]*\)" failures="\([0-9]*\)".*/\1 \2/p' |
    awk '{ t += $1; f += $2 } END { print t + 0, f + 0 }')
  cases=$((cases + ${totals% *})); case_failures=$((case_failures + ${totals#* }))
  unset GTEST_OUTPUT
}

# A CI machine's disk may be small, and it builds once: there a
# configuration's objects go once its programs are linked, and a sanitizer
# configuration's whole folder once its tests have run. A developer's
# folders stay, for the next build.
objects_done() {
  [ -n "${ORRIMUND_CI:-}" ] || return 0
  find "$1" -name '*.o' -delete
  echo "Disk after building $1: $(df -h . | awk 'NR == 2 { print $4 " free" }')"
}
gone=""
folder_done() {
  [ -n "${ORRIMUND_CI:-}" ] || return 0
  gone="$gone$(slowest "$1")"$'\n'"$(failures "$1")"$'\n'
  rm -rf "$1"
}

# The main tests wait for the main build, so the benchmarks, which no test
# runs, are built after it, beside the tests (with the other configurations),
# and the build's objects go only then.
main_build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  # Every folder's targets but the benchmarks', as ninja lists them for "all".
  local targets
  targets=$(ninja -C build -t query all | awk '/^  input:/ { on = 1; next } /^  outputs:/ { on = 0 }
    on && $1 != "bench/all" { print $1 }')
  cmake --build build -j "$jobs" --target $targets
}
benchmarks() {
  cmake --build build -j "$jobs" --target bench/all
  objects_done build
}
# Every test passes its first time: an end-to-end run waits for what the
# game says, never for a fixed time, so a loaded machine makes it slower
# but not red, and a race in the game shows as a failure. Most of a run's
# time is the game's own (a walk, a fight, a scene) at under half a core
# (the runs' "e2e cost" lines sum to 0.4-0.5 of a core a run), so ctest
# runs twice as many as there are cores on a small machine, where the runs
# would otherwise leave a core idle, and half as many again on a larger
# one, where the story's chain of acts, not the slots, sets the time and the
# CPU the runs leave goes to the configurations built beside them.
main_slots() {
  if [ "$jobs" -le 4 ]; then echo $((jobs * 2)); else echo $((jobs * 3 / 2)); fi
}
main_tests() {
  reports build
  run ctest --test-dir build -j "$(main_slots)" --output-on-failure --timeout 600 -LE '^alone$'
  count_cases build
  # The run alone below writes ctest's lists of failures and its log anew.
  build_failures=$(failures build)
  build_costs=$(e2e_costs build)
}
# A run that measures the machine's own speed (the frame rate with and
# without a crowd) goes once nothing else of the whole run is left. The
# demo world it reads was made by the main tests' run (-FS leaves out the
# fixture's set-up).
alone_tests() {
  # ctest leaves the main run's list of failures when none fails here, and
  # this run's log holds none of their output: they were named above.
  rm -f build/Testing/Temporary/LastTestsFailed.log
  run ctest --test-dir build -L '^alone$' -FS e2e_demo --output-on-failure --timeout 600
  build_failures="$build_failures"$'\n'"$(failures build)"
}
# The thread sanitizer's build is a check, not the game: -O1 compiles a
# quarter faster than -O2 and finds the same faults. Its reports name each
# frame's function, file and line, for which line tables are enough.
checked_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
# The unit tests under the address and undefined-behaviour sanitizers and the
# fuzz targets share one build by clang: the engine is compiled once for both
# (clang also compiles the tests in half GCC's time at -O0), and clang's
# checks include a number converted out of its type's range. Its reports
# (and a fuzz target's) name each frame's function, file and line, for which
# line tables are enough: they compile and link quicker than full debug
# information.
sanitized() {
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORRIMUND_SANITIZE=ON \
    -DORRIMUND_FUZZ=ON -DORRIMUND_BENCH=OFF -DORRIMUND_TOOLS=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only >/dev/null
  cmake --build build-asan -j "$jobs"
  objects_done build-asan
  reports build-asan
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run ctest --test-dir build-asan -L '^(unit|fuzz|sanitized)$' -j "$jobs" --output-on-failure --timeout 600
  count_cases build-asan
  folder_done build-asan
}
# The download clients' threads share their status, counters and flags with
# the polling caller, and start-up waits on the window thread's event: their
# tests run once more under ThreadSanitizer.
threads() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORRIMUND_TSAN=ON \
    "${checked_flags[@]}" -DORRIMUND_BENCH=OFF -DORRIMUND_TOOLS=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target test_Orrimund_multi test_quarn_platform
  objects_done build-tsan
  TSAN_OPTIONS=halt_on_error=1 run ctest --test-dir build-tsan -L unit -j "$jobs" --output-on-failure \
    --timeout 600 -R '^(Transfers|InetFront|HttpReply|FtpReply|Banners|BannerOpener|PlatformEvent)\.'
  folder_done build-tsan
}

# A list left by an earlier run would name tests that did not fail in this one.
rm -f build/Testing/Temporary/LastTestsFailed.log build-asan/Testing/Temporary/LastTestsFailed.log \
  build-tsan/Testing/Temporary/LastTestsFailed.log
start=$SECONDS
timed "main build" main_build
# The other configurations build and run beside the main tests, at the
# lowest priority: they take the CPU the end-to-end runs leave while their
# games play, and give it back whenever a run wants it. Their output is
# shown once the main tests are done; their counts come back in a file.
others_log=$(mktemp)
others_state=$(mktemp)
others() {
  log=$(mktemp)
  status=0 passed=0 failed=0 cases=0 case_failures=0 timings="" gone=""
  renice -n 19 -p "$BASHPID" >/dev/null || true
  timed "  beside: benchmarks build" benchmarks
  timed "  beside: sanitizers and fuzz targets" sanitized
  timed "  beside: thread sanitizer" threads
  rm -f "$log"
  declare -p status passed failed cases case_failures timings gone >"$others_state"
}
# The load of --loaded: loops of the shell's own, three for each core the
# run may use, at the tests' own priority.
busy_pids=()
busy_start() {
  local i n=$(($(nproc) * 3))
  for ((i = 0; i < n; i++)); do
    bash -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  echo "== $n busy processes run beside the main tests"
}
busy_stop() {
  local p
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${busy_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  busy_pids=()
}
trap busy_stop EXIT
(others) >"$others_log" 2>&1 &
others_pid=$!
[ -z "$loaded" ] || busy_start
timed "main tests (the others beside them)" main_tests
busy_stop
echo "== The benchmarks' build and the sanitizer (with the fuzz targets) and thread sanitizer configurations (run beside the main tests)"
others_status=0
wait "$others_pid" || others_status=$?
cat "$others_log"
timed "main tests that run alone" alone_tests
main_status=$status main_passed=$passed main_failed=$failed main_cases=$cases
main_case_failures=$case_failures main_timings=$timings main_gone=$gone
if [ -s "$others_state" ]; then
  . "$others_state"
  status=$((main_status | status)); passed=$((main_passed + passed)); failed=$((main_failed + failed))
  cases=$((main_cases + cases)); case_failures=$((main_case_failures + case_failures))
  timings="$main_timings$timings"; gone="$main_gone$gone"
fi
if [ "$others_status" != 0 ]; then
  echo "The benchmarks' build and the sanitizer (with the fuzz targets) and thread sanitizer configurations ended with status $others_status"
  status=1
fi
rm -f "$log" "$others_log" "$others_state"
slowest build || true
slowest build-asan || true
printf '%s\n' "${build_costs:-}" | grep -v '^$' || true
# The folders a CI run removed: their slowest tests and failures, kept.
printf '%s' "$gone" | grep -v '^$' || true
# Failures after the lists of slowest tests, where a CI log cut to its
# tail still shows what each failing run said.
printf '%s' "${build_failures:-}" | grep -v '^$' || true
failures build-asan || true
failures build-tsan || true
# Last, where a CI log cut to its tail still shows them.
echo "Time of each configuration ($jobs jobs, $(nproc) cores):"
printf '%s' "$timings"
printf '%-34s %5d s\n' "all" $((SECONDS - start))
echo "GoogleTest cases in them: $((cases - case_failures)) passed, $case_failures failed"
echo "All configurations: $passed passed, $failed failed"
exit $status
