#!/usr/bin/env bash
# Cross-builds static libpng and libjpeg-turbo for MinGW-w64 from Debian's source packages, because
# Debian's JUCE expects system copies of both and Debian ships no MinGW build of either.
# Usage: mingw-deps.sh PREFIX   (does nothing when PREFIX already holds both)
set -euo pipefail

prefix=$(realpath -m "$1")
[ -f "$prefix/lib/libpng.a" ] && [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/include/jpegint.h" ] && exit 0

here=$(cd "$(dirname "$0")/.." && pwd)
work="$prefix/src"
rm -rf "$work"; mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d"

# A private apt state with deb-src entries made from this machine's own apt sources.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" > "$work/apt/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^deb /deb-src /p' "$f" > "$work/apt/sources.list.d/$(basename "$f")"
done
apt_opts=(-o "Dir::State=$work/apt" -o "Dir::State::status=/var/lib/dpkg/status"
          -o "Dir::Cache=$work/apt/cache" -o "Dir::Etc::SourceList=/dev/null"
          -o "Dir::Etc::SourceParts=$work/apt/sources.list.d" -o "APT::Sandbox::User=root" -q)
fetch() {
  apt-get "${apt_opts[@]}" update >/dev/null 2>&1 &&
    (cd "$work" && apt-get "${apt_opts[@]}" source --only-source libpng1.6 libjpeg-turbo >/dev/null 2>&1)
}
if ! fetch; then
  # The security archive does not always carry the source of its newest binary: take the release's.
  for f in "$work"/apt/sources.list.d/*; do
    if [[ $f == *.sources ]]; then
      awk -v RS= -v ORS='\n\n' '!/security/' "$f" > "$f.tmp"
    else
      grep -v security "$f" > "$f.tmp" || true
    fi
    mv "$f.tmp" "$f"
  done
  rm -rf "$work"/libpng1.6* "$work"/libjpeg-turbo*
  fetch || { echo "mingw-deps: could not fetch the libpng and libjpeg-turbo sources" >&2; exit 1; }
fi

toolchain="$here/cmake/mingw-w64-x86_64.cmake"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON)

png_src=$(find "$work" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
cmake -S "$png_src" -B "$work/build-png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON \
  -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a >/dev/null
cmake --build "$work/build-png" >/dev/null
cmake --install "$work/build-png" >/dev/null
[ -f "$prefix/lib/libpng.a" ] || cp "$(find "$prefix/lib" -name 'libpng16*.a' | head -n 1)" "$prefix/lib/libpng.a"

jpeg_src=$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
cmake -S "$jpeg_src" -B "$work/build-jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF >/dev/null
cmake --build "$work/build-jpeg" --target jpeg-static >/dev/null
cp "$work/build-jpeg/libjpeg.a" "$prefix/lib/libjpeg.a"
mkdir -p "$prefix/include"
# JUCE defines JPEG_INTERNALS and so needs the library's internal header as well.
cp "$jpeg_src"/{jpeglib.h,jmorecfg.h,jerror.h,jpegint.h} "$work/build-jpeg/jconfig.h" "$prefix/include/"
[ -f "$work/build-jpeg/jconfigint.h" ] && cp "$work/build-jpeg/jconfigint.h" "$prefix/include/"
rm -rf "$work"
