#!/usr/bin/env bash
# A private PulseAudio daemon whose devices carry the virtual cable's names, so that Wine's WASAPI
# looks like a Windows machine with the cable installed:
#   outputs  "CABLE Input (VB-Audio Virtual Cable)", "Speakers (Test)"
#   input    "CABLE Output (VB-Audio Virtual Cable)" (the cable's recording side: its sink's monitor)
#   input    "Microphone (Test)" (the default input)
# Usage: audio-devices.sh start DIR [--without-cable] | stop DIR
#   DIR is the daemon's own runtime folder; after start, DIR/env holds PULSE_SERVER for clients.
#   --without-cable leaves the two cable devices out: a machine where the cable is not installed.
set -euo pipefail

cmd=${1:?start or stop}
dir=$(realpath -m "${2:?runtime folder}")
variant=${3:-}

stop() {
  if [ -f "$dir/env" ]; then
    # shellcheck disable=SC1091
    (. "$dir/env"; pactl exit >/dev/null 2>&1 || true)
  fi
  if [ -f "$dir/pid" ]; then
    local pid; pid=$(cat "$dir/pid")
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill "$pid" 2>/dev/null || true
    rm -f "$dir/pid"
  fi
}

case "$cmd" in
  start)
    stop
    mkdir -p "$dir/runtime" "$dir/state" "$dir/home"
    chmod 700 "$dir/runtime"
    # Expanded into the file as it stands: one backslash before each space, as PulseAudio reads it.
    cable_modules='load-module module-null-sink sink_name=cable_input rate=48000 channels=2 sink_properties=device.description="CABLE\ Input\ (VB-Audio\ Virtual\ Cable)"
load-module module-remap-source source_name=cable_output master=cable_input.monitor source_properties=device.description="CABLE\ Output\ (VB-Audio\ Virtual\ Cable)"'
    if [ "$variant" = --without-cable ]; then cable_modules=; fi
    cat > "$dir/default.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
$cable_modules
load-module module-null-sink sink_name=speakers rate=48000 channels=2 sink_properties=device.description="Speakers\\ (Test)"
load-module module-null-sink sink_name=mic_feed rate=48000 channels=2 sink_properties=device.description="Microphone\\ Feed"
load-module module-remap-source source_name=microphone master=mic_feed.monitor source_properties=device.description="Microphone\\ (Test)"
set-default-sink speakers
set-default-source microphone
PA
    export XDG_RUNTIME_DIR="$dir/runtime" PULSE_STATE_PATH="$dir/state" HOME="$dir/home"
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit=no --use-pid-file=no \
      --system=no --disable-shm=yes -n -F "$dir/default.pa" --log-target=file:"$dir/pulse.log" \
      </dev/null >/dev/null 2>&1 &
    echo $! > "$dir/pid"
    echo "export PULSE_SERVER=unix:$dir/native" > "$dir/env"
    for _ in $(seq 100); do
      PULSE_SERVER="unix:$dir/native" pactl info >/dev/null 2>&1 && exit 0
      sleep 0.1
    done
    echo "audio-devices: PulseAudio did not start (see $dir/pulse.log)" >&2
    exit 1
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
