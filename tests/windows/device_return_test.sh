#!/usr/bin/env bash
# Runs the cases of DeviceReturnTest.cpp one per process on one profile, with a playback device of
# the test's own, "Headphones (Test)": present, then removed, then back under the same name. The
# test run's shared devices never change. Expects the test run's PulseAudio server (PULSE_SERVER),
# display and Wine prefix. Usage: device_return_test.sh PROGRAM.exe
set -euo pipefail

program=$1
sink=vocanta_headphones
module=
work=$(mktemp -d)

load_sink() {
  module=$(pactl load-module module-null-sink sink_name=$sink rate=48000 channels=2 \
    'sink_properties=device.description="Headphones\ (Test)"')
}

unload_sink() {
  [ -z "$module" ] || pactl unload-module "$module"
  module=
}

program_pid=
trap '[ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null; unload_sink || true; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

# A sink left over by a run that was killed.
pactl list short modules | awk -v a="sink_name=$sink" '$2 == "module-null-sink" && index($0, a) {print $1}' |
  while read -r leftover; do pactl unload-module "$leftover"; done

# playing SINK: whether a stream plays into the sink.
playing() {
  local index
  index=$(pactl list short sinks | awk -v s="$1" '$2 == s {print $1}')
  [ -n "$index" ] && pactl list short sink-inputs | awk -v i="$index" '$2 == i {found=1} END {exit !found}'
}

# The profile as the Windows program sees it: Wine's drive Z: is the Linux root.
export VOCANTA_PROFILE="Z:${work//\//\\}"

# run CASE: one case in a process of its own, answering its questions on the sinks.
run() {
  coproc PROGRAM { exec /usr/lib/wine/wine64 "$program" --gtest_filter="DeviceReturn.$1" 2>&1; }
  program_pid=$PROGRAM_PID
  local from=${PROGRAM[0]} to=${PROGRAM[1]} line sinkname status=0
  while IFS= read -r -t 60 line <&"$from"; do
    line=${line%$'\r'}   # the program's text-mode output ends lines with CR LF
    printf '%s\n' "$line"
    case $line in
      "request: check "*)
        case ${line#request: check } in
          "Headphones (Test)") sinkname=$sink ;;
          "CABLE Input (VB-Audio Virtual Cable)") sinkname=cable_input ;;
          *) sinkname= ;;
        esac
        # Answered from this shell: the coproc's descriptors do not reach subshells.
        if [ -n "$sinkname" ] && playing "$sinkname"; then echo playing; else echo silent; fi >&"$to" ;;
    esac
  done
  wait "$program_pid" || status=$?
  program_pid=
  return $status
}

status=0
load_sink
run ChosenDeviceOpensAndAListChangeKeepsItOpen || status=1
unload_sink
run RemovedDeviceFallsBackToTheCableAndStaysChosen || status=1
load_sink
run ReturnedDeviceIsOpenedAgain || status=1
exit $status
