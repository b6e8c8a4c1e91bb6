#!/usr/bin/env bash
# Builds libFLAC, which the command-line tool writes FLAC files with, for
# 32-bit Windows: a static library built with the mingw-w64 i686 cross
# compiler from Debian's own source package, of the same version as the
# installed libflac-dev, so that tarnwick.exe and the native tool encode
# with the same code.
#   tools/build-flac-win32.sh [OUTPUT_DIR]   (default: build/flac-win32)
# Leaves OUTPUT_DIR/include/FLAC/*.h and OUTPUT_DIR/lib/libFLAC.a. A finished
# build of the same version is reused. The source package is fetched with
# apt-get, which checks it (tools/debian-source.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/flac-win32}")

version=$(dpkg-query -W -f='${source:Version}' libflac-dev 2>/dev/null || true)
source=$(dpkg-query -W -f='${source:Package}' libflac-dev 2>/dev/null || true)
if [ -z "$version" ] || [ -z "$source" ]; then
  echo "build-flac-win32: libflac-dev is not installed (tools/setup.sh installs it)" >&2
  exit 1
fi
stamp="$out/built-from"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$source $version" ] && [ -f "$out/lib/libFLAC.a" ] && [ -f "$out/include/FLAC/stream_encoder.h" ]; then
  exit 0
fi

work="$out/work"
# Only what this script makes is removed: the folder may be one the user named.
rm -rf "$work" "$out/lib" "$out/include" "$stamp"
source tools/debian-source.sh
fetchDebianSource build-flac-win32 "$source" "$version" "$work"
tree=$sourceTree
[ -x "$tree/configure" ] || { echo "build-flac-win32: the source tree has no configure script" >&2; exit 1; }

# The library alone: no Ogg container, no programs, no C++ wrapper. SSE2
# arithmetic, as the native amd64 build has, and the build paths kept out
# of the objects, so that the release package stays reproducible.
echo "build-flac-win32: building it with i686-w64-mingw32"
(cd "$tree" &&
  ./configure -q --host=i686-w64-mingw32 --enable-static --disable-shared --prefix="$out" \
    --disable-ogg --disable-programs --disable-examples --disable-cpplibs --disable-doxygen-docs \
    --disable-version-from-git --disable-stack-smash-protection --disable-fortify-source \
    CC=i686-w64-mingw32-gcc-posix CFLAGS="-O2 -msse2 -mfpmath=sse -ffile-prefix-map=$tree=." &&
  make -s -C src/libFLAC -j "$(nproc)" &&
  make -s -C src/libFLAC install &&
  make -s -C include install) >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
[ -f "$out/lib/libFLAC.a" ] || { echo "build-flac-win32: no libFLAC.a after the build" >&2; exit 1; }
echo "$source $version" >"$stamp"
rm -rf "$work/source" "$work/apt"
echo "build-flac-win32: $out/lib/libFLAC.a"
