#!/usr/bin/env bash
# Builds everything and runs every test: the native tree (and its benchmark builds), the native
# trees under AddressSanitizer+UBSan and ThreadSanitizer, and the Windows tree under Wine with the
# virtual audio devices. Installs what is missing first.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

bash "$root/scripts/setup.sh" || exit 1

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# setup.sh has installed Debian's third-party plugins: their test fails instead of skipping when one is missing.
export VOCANTA_REQUIRE_SYSTEM_PLUGINS=1
run_dir="$root/build/test-run"
rm -rf "$run_dir"; mkdir -p "$run_dir"

passed=0 failed=0 broken=()
trap 'stop_wine; stop_audio; stop_display' EXIT

# run_ctest LABEL DIR: runs the tree's tests and adds its counts to the totals.
run_ctest() {
  local label=$1 dir=$2 out="$run_dir/$1.ctest.log"
  log "tests: $label"
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j "${VOCANTA_TEST_JOBS:-2}") 2>&1 | tee "$out" |
    grep -E '^[0-9]+% tests passed|\*\*\*|Not Run'
  local line total fails
  line=$(grep -E '^[0-9]+% tests passed' "$out" | tail -n 1)
  if [ -z "$line" ]; then
    broken+=("$label: no test result"); failed=$((failed + 1)); return
  fi
  fails=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - fails)); failed=$((failed + fails))
  [ "$fails" = 0 ] || broken+=("$label: $fails failed")
}

# build LABEL TREE [cmake args]
build() {
  local label=$1 tree=$2; shift 2
  log "build: $label"
  if ! configure_tree "$tree" "$@" || ! build_tree "$tree" >"$run_dir/$tree.build.log" 2>&1; then
    tail -n 60 "$run_dir/$tree.build.log" 2>/dev/null
    broken+=("$label: build failed"); failed=$((failed + 1))
    return 1
  fi
}

start_display

if build native native -DVOCANTA_BENCH=ON; then
  run_ctest native "$root/build/native"
fi

if build windows windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"; then
  start_audio "$run_dir/audio"
  log "wine prefix"
  start_wine "$run_dir/wineprefix"
  # The Windows tests save screenshots in their working folders: keep this run's with its logs.
  find "$root/build/windows/tests" -name '*.png' -delete
  VOCANTA_TEST_JOBS=1 run_ctest windows "$root/build/windows"
  mkdir -p "$run_dir/screenshots"
  find "$root/build/windows/tests" -name '*.png' -exec cp {} "$run_dir/screenshots/" \;
  stop_wine; stop_audio
fi

if build asan native-asan -DVOCANTA_ASAN=ON; then
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 run_ctest asan "$root/build/native-asan"
fi

if build tsan native-tsan -DVOCANTA_TSAN=ON; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" run_ctest tsan "$root/build/native-tsan"
fi

echo
for b in "${broken[@]}"; do echo "FAILED $b"; done
echo "Total: $passed passed, $failed failed"
[ "$failed" = 0 ]
