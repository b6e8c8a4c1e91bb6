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
  zlib1g-dev libxmp-dev zip unzip
  dpkg-dev
  sox
)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  updated=0
else
  updated=1
fi

for p in "${packages[@]}"; do have "$p" || need+=("$p"); done

if ((${#need[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# libxmp for 32-bit Windows, which the stand-in sound library renders music with.
bash "$(dirname "$0")/build-libxmp-win32.sh"
