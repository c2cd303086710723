#!/usr/bin/env bash
# Installs everything the build and the tests need, with apt-get. Quiet and quick when all is present.
set -euo pipefail

packages=(
  # build
  cmake ninja-build ccache g++ pkg-config dpkg-dev
  # JUCE 7.0.5 module sources (brings the native X11/GTK/ALSA headers with it) and the VST2 interface
  juce-modules-source fst-dev
  # Windows cross build
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  # tests
  googletest libbenchmark-dev wine wine64 xvfb xauth xsettingsd pulseaudio pulseaudio-utils sox x11-utils
  # third-party Linux VST2 plugins for the native integration tests
  lsp-plugins-vst dragonfly-reverb-vst dpf-plugins-vst
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_=""
  [ "$(id -u)" = 0 ] || sudo_=sudo
  $sudo_ apt-get update -q >/dev/null
  $sudo_ apt-get install -y -q "${missing[@]}" >/dev/null
fi
