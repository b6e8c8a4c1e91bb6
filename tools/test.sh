#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native, sanitizer,
# fuzzing and Windows configurations, then runs their suites (the Windows one
# under Wine, as 32-bit Windows code) and a short fuzzing run.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/setup.sh || { echo "setup failed"; exit 1; }

jobs=$(nproc)
failures=0
step() { echo; echo "=== $*"; }

build() {
  local preset=$1
  step "build $preset"
  cmake --preset "$preset" >"build-$preset.log" 2>&1 || { cat "build-$preset.log"; return 1; }
  cmake --build --preset "$preset" -j "$jobs" >>"build-$preset.log" 2>&1 || { tail -60 "build-$preset.log"; return 1; }
  rm -f "build-$preset.log"
}

source tools/wine-session.sh
trap 'stopWineSession' EXIT

for preset in native native-asan win32 native-fuzz; do
  build "$preset" || { echo "build of $preset failed"; exit 1; }
done

step "native tests"
ctest --preset native -j "$jobs" || failures=$((failures + 1))
step "sanitizer tests (ASan, UBSan)"
ctest --preset native-asan -j "$jobs" || failures=$((failures + 1))

step "Windows tests under Wine"
startWineSession
ctest --preset win32 -j "$jobs" || failures=$((failures + 1))
stopWineSession

step "fuzzing, bounded"
bash tools/fuzz.sh "${TARNWICK_FUZZ_SECONDS:-30}" || failures=$((failures + 1))

echo
if [ "$failures" -eq 0 ]; then
  echo "All test stages passed."
  exit 0
fi
echo "$failures test stage(s) failed."
exit 1
