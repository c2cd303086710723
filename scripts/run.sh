#!/usr/bin/env bash
# Builds Vocanta.exe and starts it under Wine, with the virtual audio devices, on Xvfb when there is
# no display. Installs what is missing first. Extra arguments go to the program (e.g. --minimised).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

bash "$root/scripts/setup.sh"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

log "build: windows"
configure_tree windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
build_tree windows

exe="$root/build/windows/bin/Vocanta.exe"
if [ ! -f "$exe" ]; then
  echo "Vocanta.exe is not part of the build yet: the program cannot start yet."
  exit 0
fi

run_dir="$root/build/run"
mkdir -p "$run_dir"
trap 'stop_wine; stop_audio; stop_display' EXIT
start_display
start_audio "$run_dir/audio"
# The prefix is kept between runs: it holds the user's settings and chains.
wine_env "$run_dir/wineprefix"
[ -d "$WINEPREFIX" ] || "$wine64_loader" wineboot --init </dev/null >/dev/null 2>&1
log "starting Vocanta on display $DISPLAY"
"$wine64_loader" "$exe" "$@"
