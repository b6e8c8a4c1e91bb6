#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native, sanitizer
# (GCC and clang), fuzzing and Windows configurations, then runs their suites (the Windows one
# under Wine, as 32-bit Windows code), the scripts' own tests, the release
# package's checks and a short fuzzing run. One line a step; the whole output
# of each step is kept in build/logs/, and a failure shows its own lines.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

source tools/steps.sh
runSetup || exit 1

jobs=$(nproc)
failures=0
passedTotal=0
failedTotal=0
skippedTotal=0
timings=()

# Keeps a suite's counts and time for the closing lines.
record() {
  local name=$1 started=$2 status=$3
  passedTotal=$((passedTotal + suitePassed))
  failedTotal=$((failedTotal + suiteFailed))
  skippedTotal=$((skippedTotal + suiteSkipped))
  [ "$status" -eq 0 ] || failures=$((failures + 1))
  timings+=("$(printf '  %-44s %5d s  %s' "$name" $(($(stepClock) - started)) "$([ "$status" -eq 0 ] && echo passed || echo FAILED)")")
}

suite() {
  local name=$1; shift
  local started status=0
  started=$(stepClock)
  runSuite "$name" "$@" || status=$?
  record "$name" "$started" "$status"
}

# A check that is one script: passed or failed as a whole, its output in the log.
check() {
  local name=$1; shift
  local started status=0 log="$stepLogs/test-${name//[^A-Za-z0-9]/-}.log"
  started=$(stepClock)
  stepStart "$name: running"
  if [ "$stepTerminal" = 1 ]; then
    # On a terminal the step's latest line shows what it is doing.
    "$@" >"$log" 2>&1 &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
      stepCount "$name: $(tail -n 1 "$log" 2>/dev/null | cut -c1-70)"
      sleep 1
    done
    wait "$pid" || status=$?
  else
    "$@" >"$log" 2>&1 || status=$?
  fi
  if [ "$status" -eq 0 ]; then
    suitePassed=1 suiteFailed=0 suiteSkipped=0
    stepLine "$name: passed, $(($(stepClock) - started)) s"
  else
    suitePassed=0 suiteFailed=1 suiteSkipped=0
    stepLine "$name: FAILED:"
    tail -n 60 "$log" | sed 's/^/  /'
    echo "  (the whole log: $log)"
  fi
  record "$name" "$started" "$status"
}

source tools/wine-session.sh
trap 'stopWineSession' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

buildsStarted=$(stepClock)
for preset in native native-asan native-asan-clang win32 native-fuzz; do
  buildPreset "$preset" || { echo "tools/test.sh: the build of $preset failed, see above"; exit 1; }
done
timings+=("$(printf '  %-44s %5d s' "builds (five configurations)" $(($(stepClock) - buildsStarted)))")

suite "native tests" --preset native -j "$jobs"
suite "sanitizer tests (ASan, UBSan)" --preset native-asan -j "$jobs"
# The same sanitizers as clang builds them, over the portable suites (the
# conformance tier's sweeps run once, under GCC's build above).
suite "sanitizer tests, clang" --preset native-asan-clang -j "$jobs" -LE conformance

if startWineSession; then
  suite "Windows tests under Wine" --preset win32 -j "$jobs"
  # The Windows tool's files beside the native tool's, over the demo module
  # and the real-module tier's modules (fetched by the native suite).
  corpus=()
  [ -d build/native/conformance-cache/tree ] && corpus=(build/native/conformance-cache/tree)
  check "the Windows tool writes the native tool's bytes" bash tests/cli/sameBytesOnWindows.sh \
    build/native/cli/tarnwick build/win32/cli/tarnwick.exe build/win32/depack/depackor.dll \
    build/native/media/tarnwick-demo.it "${corpus[@]}"
  stopWineSession
else
  suiteFailed=1 suitePassed=0 suiteSkipped=0
  record "Windows tests under Wine" "$(stepClock)" 1
fi

# The scripts themselves: runs of the demo beside each other and after an
# interrupted one, failures a user must see.
for script in tests/tools/*Test.sh; do
  name=${script##*/}
  check "scripts: ${name%Test.sh}" bash "$script"
done

# The release package, built twice from nothing in two folders: the same
# bytes both times, and the members, versions and contracts it must have.
rm -rf build/release build/release-again
check "release package" bash -c 'bash tools/release.sh build/release && bash tools/release.sh build/release-again &&
  python3 tests/release/checkPackage.py build/release build/release-again'

# The installer of that package, driven silently under Wine in a prefix of its own.
check "installer under Wine" python3 tests/release/installerTest.py build/release build/win32

fuzzSeconds=${TARNWICK_FUZZ_SECONDS:-30}
fuzzTargets=$(wc -l <build/fuzz/fuzz/targets.txt 2>/dev/null || echo 0)
check "fuzzing, bounded ($fuzzTargets targets, $fuzzSeconds s each)" bash tools/fuzz.sh "$fuzzSeconds"

echo
echo "Time per step:"
printf '%s\n' "${timings[@]}"
echo "Tests: $passedTotal passed, $failedTotal failed, $skippedTotal skipped (logs in build/logs/)"
[ "$failures" -eq 0 ]
