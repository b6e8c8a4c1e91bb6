#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, only what is missing.
# Safe to run any number of times.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# Every tool the README's two commands, tools/bench.sh, tools/fuzz.sh and
# tools/release.sh call; a bare machine has none of them.
packages=(
  cmake ninja-build make pkg-config python3 git
  gcc g++
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  libz-mingw-w64-dev
  wine wine32:i386
  xvfb xauth x11-utils imagemagick
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  zlib1g-dev libxmp-dev libopenmpt-dev zip unzip bzip2
  sndfile-programs libsndfile1-dev
  libflac-dev flac
  dpkg-dev
  sox
  time
  nsis
  fluidsynth libfluidsynth-dev gigtools libgig-dev
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
# Another set-up (or the system's own updates) may hold the package lock: wait for it.
apt=(apt-get -o DPkg::Lock::Timeout=900)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi

for p in "${packages[@]}"; do have "$p" || need+=("$p"); done

if ((${#need[@]})); then
  $SUDO "${apt[@]}" update -q
  DEBIAN_FRONTEND=noninteractive $SUDO "${apt[@]}" install -y -q --no-install-recommends "${need[@]}"
fi

# libxmp for 32-bit Windows, which the stand-in sound library renders music with.
bash "$(dirname "$0")/build-libxmp-win32.sh"
# libFLAC for 32-bit Windows, which tarnwick.exe writes FLAC files with.
bash "$(dirname "$0")/build-flac-win32.sh"
