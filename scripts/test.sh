#!/usr/bin/env bash
# Builds everything and runs every test: the native tree (and its benchmark builds), the native
# trees under AddressSanitizer+UBSan and ThreadSanitizer, and the Windows tree under Wine with the
# virtual audio devices. Installs what is missing first.
#
# The builds keep the processor busy while most tests wait (on Wine, on devices, on timers): each
# tree's tests run while the next tree builds at a lower priority. Tests of two trees never run at
# once, as they share the display.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

run_start=$SECONDS
bash "$root/scripts/setup.sh" || exit 1

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# setup.sh has installed Debian's third-party plugins: their test fails instead of skipping when one is missing.
export VOCANTA_REQUIRE_SYSTEM_PLUGINS=1
run_dir="$root/build/test-run"
# A run that was ended by force may have left its full disk mounted.
if mountpoint -q "$run_dir/full-disk" 2>/dev/null; then full_disk=$run_dir/full-disk stop_full_disk; fi
rm -rf "$run_dir"; mkdir -p "$run_dir"

passed=0 failed=0 broken=() not_run=() leftovers=() phases=()
tests_pid=
trap 'stop_wine; stop_audio; stop_display; stop_full_disk' EXIT

# phase NAME START [END]: records how long NAME took from START to END or now (values of $SECONDS).
phase() {
  local took=$((${3:-$SECONDS} - $2))
  phases+=("$(printf '%-34s %3dm%02ds' "$1" $((took / 60)) $((took % 60)))")
  log "$1 took $((took / 60))m$((took % 60))s"
}

# start_tests LABEL DIR [env assignments...]: runs the tree's tests in the background; wait_tests
# collects them.
start_tests() {
  local label=$1 dir=$2; shift 2
  log "tests: $label (while the next build runs)"
  tests_label=$label tests_start=$SECONDS
  local mark; mark=$(new_run_mark "$label")
  (
    [ $# = 0 ] || export "$@"
    # Only ctest carries the mark, so what it starts, and nothing else, counts as the tests' own.
    cd "$dir" && VOCANTA_TEST_RUN=$mark ctest --output-on-failure --timeout 600 -j "${VOCANTA_TEST_JOBS:-2}"
    echo "$SECONDS" >"$run_dir/$label.ended"
    stop_leftovers "$mark" >"$run_dir/$label.leftovers"
  ) >"$run_dir/$label.ctest.log" 2>&1 &
  tests_pid=$!
}

# wait_tests: waits for the tests started last and adds their counts to the totals.
wait_tests() {
  [ -n "$tests_pid" ] || return 0
  wait "$tests_pid"
  tests_pid=
  local ended
  ended=$(cat "$run_dir/$tests_label.ended" 2>/dev/null || echo "$SECONDS")
  phase "tests: $tests_label" "$tests_start" "$ended"
  local out="$run_dir/$tests_label.ctest.log"
  grep -E '^[0-9]+% tests passed|\*\*\*|Not Run' "$out"
  local line fails total
  line=$(grep -E '^[0-9]+% tests passed' "$out" | tail -n 1)
  if [ -f "$run_dir/$tests_label.leftovers" ]; then
    while read -r left; do
      [ -n "$left" ] && leftovers+=("$tests_label: $left")
    done <"$run_dir/$tests_label.leftovers"
  fi
  if [ -z "$line" ]; then
    tail -n 40 "$out"
    broken+=("$tests_label: no test result"); not_run+=("$tests_label (no test result)")
    failed=$((failed + 1)); return
  fi
  fails=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - fails)); failed=$((failed + fails))
  [ "$fails" = 0 ] || broken+=("$tests_label: $fails failed")
}

# build LABEL TREE [cmake args]: while tests run in the background, at a lower priority than they.
build() {
  local label=$1 tree=$2 start=$SECONDS; shift 2
  local nice_=()
  [ -n "$tests_pid" ] && nice_=(nice -n 15)
  log "build: $label"
  if ! configure_tree "$tree" "$@" || ! "${nice_[@]}" cmake --build "$root/build/$tree" >"$run_dir/$tree.build.log" 2>&1; then
    tail -n 60 "$run_dir/$tree.build.log" 2>/dev/null
    broken+=("$label: build failed"); not_run+=("$label (build failed)"); failed=$((failed + 1))
    phase "build: $label" "$start"
    return 1
  fi
  phase "build: $label" "$start"
}

start_display
no_full_disk=
start_full_disk "$run_dir/full-disk" ||
  no_full_disk="the tests of saving onto a full disk were skipped: no small file system could be mounted"

if build native native -DVOCANTA_BENCH=ON; then
  start_tests native "$root/build/native"
fi

windows_built=
build windows windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" && windows_built=1
wait_tests

if [ -n "$windows_built" ]; then
  start=$SECONDS
  start_audio "$run_dir/audio"
  start_wine "$run_dir/wineprefix"
  phase "wine prefix" "$start"
  # The Windows tests save screenshots in their working folders: keep this run's with its logs.
  find "$root/build/windows/tests" -name '*.png' -delete
  # One Windows test at a time: they share the prefix, the audio devices and the display.
  VOCANTA_TEST_JOBS=1 start_tests windows "$root/build/windows"
fi

asan_built=
build asan native-asan -DVOCANTA_ASAN=ON && asan_built=1
wait_tests
if [ -n "$windows_built" ]; then
  mkdir -p "$run_dir/screenshots"
  find "$root/build/windows/tests" -name '*.png' -exec cp {} "$run_dir/screenshots/" \;
  stop_wine; stop_audio
fi

if [ -n "$asan_built" ]; then
  start_tests asan "$root/build/native-asan" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
fi

tsan_built=
build tsan native-tsan -DVOCANTA_TSAN=ON && tsan_built=1
wait_tests

if [ -n "$tsan_built" ]; then
  start_tests tsan "$root/build/native-tsan" \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
  wait_tests
fi

echo
echo "Phases (tests overlap the build that follows them):"
printf '  %s\n' "${phases[@]}"
phase "whole run" "$run_start"
for b in "${broken[@]}"; do echo "FAILED $b"; done
[ -z "$no_full_disk" ] || echo "NOT RUN: $no_full_disk"
for l in "${leftovers[@]}"; do echo "LEFT RUNNING after its tree's tests, stopped: $l"; done
total="Total: $passed passed, $failed failed"
if ((${#not_run[@]})); then
  total+="; the tests of these trees did not run: $(IFS=,; sed 's/,/, /g' <<<"${not_run[*]}")"
fi
echo "$total"
[ "$failed" = 0 ]
