#!/usr/bin/env bash
# Builds libxmp, the module player library that the stand-in sound library
# renders music with, for 32-bit Windows: a static library built with the
# mingw-w64 i686 cross compiler from Debian's own source package, of the same
# version as the installed libxmp-dev, so that the Windows build and the
# native one are the same code.
#   tools/build-libxmp-win32.sh [OUTPUT_DIR]   (default: build/libxmp-win32)
# Leaves OUTPUT_DIR/include/xmp.h and OUTPUT_DIR/lib/libxmp.a. A finished
# build of the same version is reused. The source package is fetched with
# apt-get through a private apt configuration that adds source entries for
# the machine's own Debian archives for this one download; apt checks the
# archive's signature and the files' checksums, dpkg-source the .dsc's.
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
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d" "$work/source"

# Source entries beside every binary entry of the machine's release, in both
# of apt's formats: deb822 ".sources" files and one-line lists.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || { echo "build-libxmp-win32: no release code name in /etc/os-release" >&2; exit 1; }
entries="$work/apt/sources.list.d/source-entries.sources"
lists="$work/apt/source-entries.list"
: >"$entries"
: >"$lists"
shopt -s nullglob
for file in /etc/apt/sources.list.d/*.sources; do
  awk -v codename="$codename" '
    BEGIN { RS = ""; FS = "\n" }
    {
      binary = 0; release = 0; out = ""
      for (i = 1; i <= NF; i++) {
        line = $i
        if (line ~ /^#/) continue
        if (line ~ /^Types:/ && line ~ /[ \t]deb([ \t]|$)/) { binary = 1; line = "Types: deb-src" }
        if (line ~ /^Suites:/ && line ~ ("[ \t]" codename "([ \t]|$)")) release = 1
        if (line ~ /^Enabled:[ \t]*no/) binary = 0
        out = out line "\n"
      }
      if (binary && release) printf "%s\n", out
    }' "$file" >>"$entries"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] || continue
  awk -v codename="$codename" '
    $1 == "deb" {
      suite = ($2 ~ /^\[/) ? "" : $3
      for (i = 2; i <= NF; i++) if ($i ~ /\]$/) { suite = $(i + 2); break }
      if (suite == codename) { $1 = "deb-src"; print }
    }' "$file" >>"$lists"
done
if [ ! -s "$entries" ] && [ ! -s "$lists" ]; then
  echo "build-libxmp-win32: no Debian archive for $codename in the apt configuration" >&2
  exit 1
fi

apt=(-o "Dir::Etc::SourceList=$lists" -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
     -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
     -o "APT::Sandbox::User=root")
echo "build-libxmp-win32: fetching the $source $version source package"
apt-get "${apt[@]}" update -q >"$work/apt-update.log" 2>&1 || { cat "$work/apt-update.log" >&2; exit 1; }
(cd "$work/source" && apt-get "${apt[@]}" source -q "$source=$version") >"$work/apt-source.log" 2>&1 \
  || { cat "$work/apt-source.log" >&2; exit 1; }
tree=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name "$source-*" | head -1)
[ -n "$tree" ] && [ -x "$tree/configure" ] || { echo "build-libxmp-win32: the source tree was not unpacked" >&2; exit 1; }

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
