#!/usr/bin/env bash
# Starting with Windows from an executable whose path is longer than MAX_PATH: the Run value must hold
# the whole path. Wine does not start a program with such a path from inside Windows (CreateProcess
# refuses it), so this script starts run_value_child from a deep folder and reads the value with Wine's
# reg. Expects the test run's Wine prefix. Usage: run_value_test.sh run_value_child.exe
set -uo pipefail

child=$1
wine=/usr/lib/wine/wine64
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
work=$(mktemp -d)
trap '"$wine" reg delete "$key" /v Vocanta /f >/dev/null 2>&1; rm -rf "$work"' EXIT

deep="$work/$(printf 'a%.0s' {1..100})/$(printf 'b%.0s' {1..100})/$(printf 'c%.0s' {1..60})"
mkdir -p "$deep" && cp "$child" "$deep/run_value_child.exe" || exit 1

# The program's path as Windows programs see it: Wine's drive Z: is the Linux root.
path="Z:${deep//\//\\}\\run_value_child.exe"
[ "${#path}" -gt 260 ] || { echo "FAIL: the path is only ${#path} characters long"; exit 1; }

# run_value: the data of the value "Vocanta", or nothing when it does not exist.
run_value() {
  "$wine" reg query "$key" /v Vocanta 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Vocanta *REG_SZ *//p'
}

status=0
"$wine" "$deep/run_value_child.exe" on || { echo "FAIL: run_value_child on exited with $?"; status=1; }
expected="\"$path\" --minimised"
actual=$(run_value)
if [ "$actual" = "$expected" ]; then
  echo "ok: on writes the whole path (${#path} characters)"
else
  printf 'FAIL: on wrote\n  %s\nexpected\n  %s\n' "$actual" "$expected"; status=1
fi

"$wine" "$deep/run_value_child.exe" off || { echo "FAIL: run_value_child off exited with $?"; status=1; }
if "$wine" reg query "$key" /v Vocanta >/dev/null 2>&1; then
  echo "FAIL: off left the value"; status=1
else
  echo "ok: off removes the value"
fi

exit $status
