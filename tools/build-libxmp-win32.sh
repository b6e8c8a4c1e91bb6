#!/usr/bin/env bash
# Builds libxmp, the module player library that the stand-in sound library
# renders music with, for 32-bit Windows: a static library built with the
# mingw-w64 i686 cross compiler from Debian's own source package, of the same
# version as the installed libxmp-dev, so that the Windows build and the
# native one are the same code.
#   tools/build-libxmp-win32.sh [OUTPUT_DIR]   (default: build/libxmp-win32)
# Leaves OUTPUT_DIR/include/xmp.h and OUTPUT_DIR/lib/libxmp.a. A finished
# build of the same version is reused. The source package is fetched with
# apt-get, which checks it (tools/debian-source.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/libxmp-win32}")

version=$(dpkg-query -W -f='${source:Version}' libxmp-dev 2>/dev/null || true)
source=$(dpkg-query -W -f='${source:Package}' libxmp-dev 2>/dev/null || true)
if [ -z "$version" ] || [ -z "$source" ]; then
  echo "build-libxmp-win32: libxmp-dev is not installed (tools/setup.sh installs it)" >&2
  exit 1
fi
stamp="$out/built-from"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$source $version" ] && [ -f "$out/lib/libxmp.a" ] && [ -f "$out/include/xmp.h" ]; then
  exit 0
fi

work="$out/work"
# Only what this script makes is removed: the folder may be one the user named.
rm -rf "$work" "$out/lib" "$out/include" "$stamp"
source tools/debian-source.sh
fetchDebianSource build-libxmp-win32 "$source" "$version" "$work"
tree=$sourceTree
[ -x "$tree/configure" ] || { echo "build-libxmp-win32: the source tree has no configure script" >&2; exit 1; }

# SSE2 arithmetic, as the native amd64 build has: the mixer's floating-point
# steps then round alike on both, and both render the same samples.
echo "build-libxmp-win32: building it with i686-w64-mingw32"
(cd "$tree" &&
  ./configure -q --host=i686-w64-mingw32 --enable-static --disable-shared --prefix="$out" \
    CC=i686-w64-mingw32-gcc-posix CFLAGS="-O2 -msse2 -mfpmath=sse" &&
  make -s -j "$(nproc)" &&
  make -s install) >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
[ -f "$out/lib/libxmp.a" ] || { echo "build-libxmp-win32: no libxmp.a after the build" >&2; exit 1; }
echo "$source $version" >"$stamp"
rm -rf "$work/source" "$work/apt"
echo "build-libxmp-win32: $out/lib/libxmp.a"
