#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native, sanitizer
# (GCC and clang), fuzzing and Windows configurations, then runs their suites (the Windows one
# under Wine, as 32-bit Windows code), the scripts' own tests, the release
# package's checks and a short fuzzing run; or only the steps named (see
# --help). One line a step; the whole output of each step is kept in
# build/logs/, and a failure shows its own lines.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

usage() {
  cat <<'TEXT'
usage: tools/test.sh [STEP...]
       tools/test.sh --help

Installs what is missing (tools/setup.sh), builds the configurations the
steps need and runs the steps, in this order; with no STEP, every one:
  native      the native build's tests (ctest --preset native)
  asan        the same under GCC's AddressSanitizer and UBSan
  asan-clang  the portable suites under clang's sanitizers
  wine        the Windows build's tests under Wine, in the tree's Wine
              session, and the Windows tool's files beside the native ones
  scripts     the scripts' own tests (tests/tools/*Test.sh: demos side by
              side and interrupted, failed builds, this script)
  release     the release package, built twice, compared and checked
  installer   the installer, driven silently under Wine (after release)
  fuzz        every fuzz target for TARNWICK_FUZZ_SECONDS (default 30) each

One line a step; through a pipe a running step says every 25 s that it
still runs. The whole output of each step is in build/logs/. Exit status 0
when every step passed, 1 when one failed, 2 for a wrong command line.

One test binary, one test case, one Windows GUI test: see the README
("Running one test").
TEXT
}
allSteps=(native asan asan-clang wine scripts release installer fuzz)
chosen=()
for argument in "$@"; do
  case $argument in
    -h|--help) usage; exit 0 ;;
    *)
      known=0
      for step in "${allSteps[@]}"; do [ "$argument" = "$step" ] && known=1; done
      if [ "$known" = 0 ]; then
        echo "tools/test.sh: unknown step '$argument'; the steps are: ${allSteps[*]} (tools/test.sh --help)" >&2
        exit 2
      fi
      chosen+=("$argument")
      ;;
  esac
done
[ "${#chosen[@]}" -gt 0 ] || chosen=("${allSteps[@]}")
wanted() {
  local step
  for step in "${chosen[@]}"; do [ "$step" = "$1" ] && return 0; done
  return 1
}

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
  runLogged "$name" "$log" "$@" || status=$?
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
trap 'stopTicker; stopWineSession' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The configurations the chosen steps need.
presets=()
wanted native && presets+=(native)
wanted asan && presets+=(native-asan)
wanted asan-clang && presets+=(native-asan-clang)
if wanted wine || wanted scripts; then
  [[ " ${presets[*]} " == *" native "* ]] || presets+=(native)
  presets+=(win32)
fi
wanted installer && ! [[ " ${presets[*]} " == *" win32 "* ]] && presets+=(win32)
wanted fuzz && presets+=(native-fuzz)
buildsStarted=$(stepClock)
for preset in "${presets[@]}"; do
  buildPreset "$preset" || { echo "tools/test.sh: the build of $preset failed, see above"; exit 1; }
done
[ "${#presets[@]}" -eq 0 ] ||
  timings+=("$(printf '  %-44s %5d s' "builds (${#presets[@]} configuration$([ "${#presets[@]}" = 1 ] || echo s))" $(($(stepClock) - buildsStarted)))")

wanted native && suite "native tests" --preset native -j "$jobs"
wanted asan && suite "sanitizer tests (ASan, UBSan)" --preset native-asan -j "$jobs"
# The same sanitizers as clang builds them, over the portable suites (the
# conformance tier's sweeps run once, under GCC's build above).
wanted asan-clang && suite "sanitizer tests, clang" --preset native-asan-clang -j "$jobs" -LE conformance

if wanted wine; then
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
fi

# The scripts themselves: runs of the demo beside each other and after an
# interrupted one, failures a user must see.
if wanted scripts; then
  for script in tests/tools/*Test.sh; do
    name=${script##*/}
    check "scripts: ${name%Test.sh}" bash "$script"
  done
fi

# The release package, built twice from nothing in two folders: the same
# bytes both times, and the members, versions and contracts it must have.
if wanted release; then
  rm -rf build/release build/release-again
  check "release package" bash -c 'bash tools/release.sh build/release && bash tools/release.sh build/release-again &&
    python3 tests/release/checkPackage.py build/release build/release-again'
fi

# The installer of that package, driven silently under Wine in a prefix of its own.
if wanted installer; then
  # Run alone, it builds the package it installs.
  [ -n "$(ls build/release/*-setup.exe 2>/dev/null)" ] ||
    check "release package (for the installer)" bash tools/release.sh build/release
  check "installer under Wine" python3 tests/release/installerTest.py build/release build/win32
fi

if wanted fuzz; then
  fuzzSeconds=${TARNWICK_FUZZ_SECONDS:-30}
  fuzzTargets=$(wc -l <build/fuzz/fuzz/targets.txt 2>/dev/null || echo 0)
  check "fuzzing, bounded ($fuzzTargets targets, $fuzzSeconds s each)" bash tools/fuzz.sh "$fuzzSeconds"
fi

echo
echo "Time per step:"
printf '%s\n' "${timings[@]}"
echo "Tests: $passedTotal passed, $failedTotal failed, $skippedTotal skipped (logs in build/logs/)"
[ "$failures" -eq 0 ]
