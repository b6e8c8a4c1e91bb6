#!/usr/bin/env bash
# Builds the release packages from the release preset:
#   tools/release.sh [BUILD_DIR]
# writes BUILD_DIR/tarnwick-VERSION-win32.zip and the installer
# BUILD_DIR/tarnwick-VERSION-setup.exe (BUILD_DIR defaults to build/release)
# and prints their paths. Two runs on the same commit give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
dir=${1:-build/release}
mkdir -p "$dir"
log="$dir/release.log"
if ! { cmake --preset release -B "$dir" && cmake --build "$dir" --target release_package release_installer -j "$(nproc)"; } >"$log" 2>&1; then
  tail -40 "$log"
  echo "release: building the package failed (log: $log)" >&2
  exit 1
fi
grep -F -e "release package:" -e "installer:" "$log"
