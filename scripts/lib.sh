# Shared pieces of the build, run and test scripts. Source it; it expects $root (the repository).

wine64_loader=/usr/lib/wine/wine64

log() { printf '== %s\n' "$*"; }

# configure_tree NAME [cmake args...]: a build tree under build/NAME, configured once.
configure_tree() {
  local name=$1; shift
  local dir="$root/build/$name"
  mkdir -p "$root/build"
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.configure.log" 2>&1 ||
      { mkdir -p "$dir"; cat "$dir.configure.log"; return 1; }
  fi
}

build_tree() {
  local name=$1; shift
  cmake --build "$root/build/$name" -- "$@"
}

# Xvfb on a free display, unless one was given.
start_display() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${VOCANTA_OWN_DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local fifo; fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local n; read -r n <"$fifo"; rm -f "$fifo"
  export DISPLAY=":$n"
}

stop_display() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}

# start_audio DIR: the private PulseAudio daemon with the virtual cable's devices.
start_audio() {
  audio_dir=$1
  bash "$root/scripts/audio-devices.sh" start "$audio_dir"
  # shellcheck disable=SC1091
  . "$audio_dir/env"
}

stop_audio() {
  [ -n "${audio_dir:-}" ] && bash "$root/scripts/audio-devices.sh" stop "$audio_dir" || true
}

# wine_env DIR: the environment every Wine run uses, with its prefix in DIR (scripts/wine-exec.sh gives
# the same defaults when run on its own).
wine_env() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"
}

# start_wine DIR: a fresh Wine prefix in DIR, its server running with no output attached, so that
# Wine's background processes do not hold ctest's pipes open.
start_wine() {
  wine_env "$1"
  # Wine's Recycle Bin is the Linux user's trash: keep the tests' deleted files in the prefix.
  export XDG_DATA_HOME="$1-data"
  rm -rf "$XDG_DATA_HOME"
  rm -rf "$WINEPREFIX"
  "$wine64_loader" wineboot --init </dev/null >/dev/null 2>&1
  # Without a window manager on Xvfb, Wine waits up to 2 s for one whenever a captioned window is
  # hidden or destroyed: the test windows are not handed to one.
  "$wine64_loader" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  wineserver -w
  wineserver -p </dev/null >/dev/null 2>&1
  "$wine64_loader" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
}
