#!/usr/bin/env bash
# The test script's own helpers: a tree's leftovers are stopped, and only they; the display is taken
# down whole when its settings daemon has already gone.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/lib.sh"

work=$(mktemp -d)
pids=()
cleanup() { ((${#pids[@]})) && kill -KILL "${pids[@]}" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi; }
running() { [ -e "/proc/$1" ] && ! grep -qE '^[0-9]+ \(.*\) Z' "/proc/$1/stat" 2>/dev/null; }

# stop_leftovers: the program started from the tree by hand (as scripts/run.sh starts Vocanta.exe), a
# process of another run, and two the tests left behind, one of them deaf to TERM.
mkdir -p "$work/build/bin"
cp "$(command -v sleep)" "$work/build/bin/Vocanta"
mark=$(new_run_mark selftest)
env -u VOCANTA_TEST_RUN "$work/build/bin/Vocanta" 300 & users=$!
env VOCANTA_TEST_RUN="$(new_run_mark other)" "$work/build/bin/Vocanta" 300 & others=$!
env VOCANTA_TEST_RUN="$mark" "$work/build/bin/Vocanta" 301 & leftover=$!
env VOCANTA_TEST_RUN="$mark" bash -c 'trap "" TERM; while :; do sleep 0.05; done' & deaf=$!
pids+=("$users" "$others" "$leftover" "$deaf")
sleep 0.3

stop_leftovers "$mark" >"$work/named"
sleep 0.2
check "the run's leftover is stopped" "! running $leftover"
check "a leftover deaf to TERM is killed" "! running $deaf"
check "both are named" "grep -q '^$leftover .*Vocanta 301' '$work/named' && grep -q '^$deaf bash' '$work/named'"
check "the program started by hand keeps running" "running $users"
check "another run's process keeps running" "running $others"
check "nothing else is named" "! grep -qE '^($users|$others) ' '$work/named'"

# stop_display under set -e, as in scripts/run.sh's exit trap, after the settings daemon has ended.
sleep 300 & xvfb_stand_in=$!
pids+=("$xvfb_stand_in")
true & gone=$!
wait "$gone"
mkdir -p "$work/xsettings"
(
  set -e
  xvfb_pid=$xvfb_stand_in xsettings_pid=$gone xsettings_dir=$work/xsettings
  stop_display
  touch "$work/display-stopped"
)
sleep 0.2
check "stop_display returns to a caller under set -e" "[ -e '$work/display-stopped' ]"
check "the display is stopped" "! running $xvfb_stand_in"
check "the settings daemon's folder is removed" "[ ! -e '$work/xsettings' ]"

[ "$failures" = 0 ]
