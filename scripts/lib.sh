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
  # A desktop's settings daemon answers JUCE's questions about the theme and the scale. Without one,
  # every JUCE instance (a fixture plugin's own message thread among them) forks gsettings, and a fork
  # from a busy thread of a ThreadSanitizer program can leave a child spinning forever.
  if command -v xsettingsd >/dev/null; then
    xsettings_dir=$(mktemp -d)
    printf 'Net/ThemeName "Adwaita"\nGdk/WindowScalingFactor 1\n' >"$xsettings_dir/conf"
    xsettingsd -c "$xsettings_dir/conf" >"$xsettings_dir/log" 2>&1 &
    xsettings_pid=$!
    # JUCE reads the settings once, when it opens the display: wait until the daemon serves them.
    for _ in $(seq 50); do
      grep -q "Took ownership" "$xsettings_dir/log" && break
      sleep 0.1
    done
  fi
}

stop_display() {
  # Each step whatever the one before gave: a daemon that has already gone must not keep Xvfb running or
  # end a caller's exit trap under set -e.
  if [ -n "${xsettings_pid:-}" ]; then kill "$xsettings_pid" 2>/dev/null || true; fi
  if [ -n "${xsettings_dir:-}" ]; then rm -rf "$xsettings_dir"; fi
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  xvfb_pid= xsettings_pid= xsettings_dir=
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

# start_full_disk DIR: a small file system at DIR with no room left, for the tests of saving onto a full
# disk, which find it through VOCANTA_FULL_DISK. An empty file or a folder can still be made there.
start_full_disk() {
  local sudo_=()
  [ "$(id -u)" = 0 ] || sudo_=(sudo)
  mkdir -p "$1"
  "${sudo_[@]}" mount -t tmpfs -o size=64k,mode=0777 vocanta-full-disk "$1" || return 1
  full_disk=$1
  dd if=/dev/zero of="$1/.filler" bs=4k 2>/dev/null
  export VOCANTA_FULL_DISK=$1
}

stop_full_disk() {
  local sudo_=()
  [ "$(id -u)" = 0 ] || sudo_=(sudo)
  if [ -n "${full_disk:-}" ]; then "${sudo_[@]}" umount "$full_disk" 2>/dev/null || "${sudo_[@]}" umount -l "$full_disk" || true; fi
  full_disk=
}

# new_run_mark LABEL: a value for VOCANTA_TEST_RUN that no other run or tree shares. Everything a tree's
# tests start inherits it in its environment (Wine hands it on to the Windows programs it starts).
new_run_mark() {
  printf '%s-%s-%s-%s' "$1" "$$" "$(date +%s%N)" "$RANDOM"
}

# stop_leftovers MARK: stops every process still running with VOCANTA_TEST_RUN=MARK in its environment
# (an orphaned child of a test, say) once the tests that were given the mark have ended, and prints one
# line for each. Nothing else is touched: not the program that scripts/run.sh started from the same
# tree, nor anybody's tail of a log, nor another account's process.
stop_leftovers() {
  local mark=$1 file pid cmd left=() running=()
  [ -n "$mark" ] || return 0
  for file in $(grep -lzxF "VOCANTA_TEST_RUN=$mark" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}; pid=${pid%/environ}
    [ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ] && continue
    cmd=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || continue
    printf '%s %s\n' "$pid" "${cmd:0:300}"
    left+=("$pid")
  done
  ((${#left[@]})) || return 0
  kill -TERM "${left[@]}" 2>/dev/null
  for _ in $(seq 10); do
    running=()
    for pid in "${left[@]}"; do kill -0 "$pid" 2>/dev/null && running+=("$pid"); done
    ((${#running[@]})) || return 0
    sleep 0.1
  done
  # A process spinning inside a sanitizer's lock never takes TERM.
  kill -KILL "${running[@]}" 2>/dev/null || true
}
