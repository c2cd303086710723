#!/usr/bin/env bash
# Runs CableNoticeTest.cpp twice: on the test run's audio devices, where the virtual cable is
# installed, and on a PulseAudio server of its own without the cable. Wine's audio driver connects
# each process to the server its environment names, so the shared devices never change.
# Usage: cable_notice_test.sh AUDIO_DEVICES_SCRIPT PROGRAM.exe
set -uo pipefail

audio=$1
program=$2
work=$(mktemp -d)
trap 'bash "$audio" stop "$work/audio" >/dev/null 2>&1; rm -rf "$work"' EXIT

status=0
VOCANTA_CABLE=present /usr/lib/wine/wine64 "$program" || status=1

bash "$audio" start "$work/audio" --without-cable || exit 1
(
  # shellcheck disable=SC1091
  . "$work/audio/env"
  VOCANTA_CABLE=absent /usr/lib/wine/wine64 "$program"
) || status=1

exit $status
