#!/usr/bin/env bash
# A tone played into the test microphone comes out of the virtual cable processed by the chain
# (fixture gain 0.5) and plays on the Preview device too. Expects the test run's PulseAudio server
# (PULSE_SERVER), display and Wine prefix. Usage: audio_path_test.sh PROBE.exe
set -euo pipefail

probe=$1
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# A 0.5-amplitude 997 Hz sine into the microphone's feed, for longer than the probe can take.
sox -n -r 48000 -c 2 -b 16 "$work/tone.wav" synth 60 sine 997 vol 0.5
paplay --device=mic_feed "$work/tone.wav" &

# The probe plays for 6 s once its devices are open; Wine's start-up time varies, so recording
# starts when the probe says it is playing. Raw recordings: parec, when stopped, leaves no WAV header.
/usr/lib/wine/wine64 "$probe" 6 </dev/null >"$work/probe.log" 2>&1 &
probe_pid=$!
for _ in $(seq 600); do
  grep -q '^preview:' "$work/probe.log" 2>/dev/null && break
  kill -0 $probe_pid 2>/dev/null || break
  sleep 0.1
done
sleep 1
timeout 3.5 parec --device=cable_output --rate=48000 --channels=2 --format=s16le --raw >"$work/cable.raw" &
timeout 3.5 parec --device=speakers.monitor --rate=48000 --channels=2 --format=s16le --raw >"$work/preview.raw" &
probe_status=0
wait $probe_pid || probe_status=$?
cat "$work/probe.log"
[ "$probe_status" = 0 ] || { echo "probe failed ($probe_status)"; exit 1; }
sleep 0.2

# check LABEL FILE: RMS amplitude and rough frequency of 2.5 s of the recording (a busy machine can
# leave short gaps, so level and frequency are checked, not positions).
check() {
  local label=$1 file=$2
  local stats rms freq
  stats=$(sox -t raw -r 48000 -e signed -b 16 -c 2 "$file" -n trim 0.5 2.5 remix 1 stat 2>&1) || { echo "$label: no recording"; return 1; }
  rms=$(awk '/RMS +amplitude/ {print $3}' <<<"$stats")
  freq=$(awk '/Rough +frequency/ {print $3}' <<<"$stats")
  echo "$label: RMS $rms, frequency $freq Hz (expected RMS 0.177 from 0.5 x 0.5 / sqrt 2, 997 Hz)"
  awk -v r="$rms" -v f="$freq" 'BEGIN { exit !(r > 0.14 && r < 0.21 && f > 900 && f < 1100) }'
}

status=0
check cable "$work/cable.raw" || status=1
check preview "$work/preview.raw" || status=1
exit $status
