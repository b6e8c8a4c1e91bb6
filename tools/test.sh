#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native, sanitizer
# (GCC and clang), fuzzing and Windows configurations, then runs their suites (the Windows one
# under Wine, as 32-bit Windows code) and a short fuzzing run.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/setup.sh || { echo "setup failed"; exit 1; }

jobs=$(nproc)
failures=0
passedTotal=0
failedTotal=0
skippedTotal=0
logs=$(mktemp -d)
step() { echo; echo "=== $*"; }

# Runs one CTest suite, keeps its counts for the closing line.
suite() {
  local name=$1; shift
  local log="$logs/$name.log"
  ctest "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local total failed skipped
  total=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\2/p' "$log" | tail -1)
  failed=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  skipped=$(grep -c 'Skipped\|\*\*\*Not Run (Disabled)' "$log" || true)
  total=${total:-0}; failed=${failed:-0}
  passedTotal=$((passedTotal + total - failed - skipped))
  failedTotal=$((failedTotal + failed))
  skippedTotal=$((skippedTotal + skipped))
  [ "$status" -eq 0 ] || failures=$((failures + 1))
}

build() {
  local preset=$1
  step "build $preset"
  cmake --preset "$preset" >"build-$preset.log" 2>&1 || { cat "build-$preset.log"; return 1; }
  cmake --build --preset "$preset" -j "$jobs" >>"build-$preset.log" 2>&1 || { tail -60 "build-$preset.log"; return 1; }
  rm -f "build-$preset.log"
}

source tools/wine-session.sh
trap 'stopWineSession' EXIT

for preset in native native-asan native-asan-clang win32 native-fuzz; do
  build "$preset" || { echo "build of $preset failed"; exit 1; }
done

step "native tests"
suite native --preset native -j "$jobs"
step "sanitizer tests (ASan, UBSan)"
suite asan --preset native-asan -j "$jobs"
# The same sanitizers as clang builds them, over the portable suites (the
# conformance tier's sweeps run once, under GCC's build above).
step "sanitizer tests, clang (ASan, UBSan)"
suite asan-clang --preset native-asan-clang -j "$jobs" -LE conformance

step "Windows tests under Wine"
startWineSession
suite win32 --preset win32 -j "$jobs"
stopWineSession

# The release package, built twice from nothing in two folders: the same
# bytes both times, and the members, versions and contracts it must have.
step "release package"
rm -rf build/release build/release-again
if bash tools/release.sh build/release && bash tools/release.sh build/release-again &&
   python3 tests/release/checkPackage.py build/release build/release-again; then
  passedTotal=$((passedTotal + 1))
else
  failedTotal=$((failedTotal + 1)); failures=$((failures + 1))
fi

# The installer of that package, driven silently under Wine in a prefix of its own.
step "installer under Wine"
if python3 tests/release/installerTest.py build/release build/win32; then
  passedTotal=$((passedTotal + 1))
else
  failedTotal=$((failedTotal + 1)); failures=$((failures + 1))
fi

step "fuzzing, bounded"
if bash tools/fuzz.sh "${TARNWICK_FUZZ_SECONDS:-30}"; then
  passedTotal=$((passedTotal + 1))
else
  failedTotal=$((failedTotal + 1)); failures=$((failures + 1))
fi

echo
echo "Suites: native, native-asan, native-asan-clang, win32 under Wine, release package, installer, bounded fuzzing."
echo "Tests: $passedTotal passed, $failedTotal failed, $skippedTotal skipped"
[ "$failures" -eq 0 ]
