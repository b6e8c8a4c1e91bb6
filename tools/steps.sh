# Sourced by the scripts that build and test: a step prints one line when it
# starts and one when it ends, keeps its whole output in build/logs/, and on
# failure says which step failed and shows the tool's own error lines.
# On a terminal the line of a running step counts along.
stepsRoot=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
stepLogs="$stepsRoot/build/logs"
mkdir -p "$stepLogs"
stepTerminal=0
[ -t 1 ] && stepTerminal=1

# Seconds since the epoch, for the steps' durations.
stepClock() { date +%s; }

# Rewrites the current line on a terminal; prints nothing elsewhere.
stepCount() { [ "$stepTerminal" = 1 ] && printf '\r\033[K%s' "$*"; return 0; }
stepLine() { [ "$stepTerminal" = 1 ] && printf '\r\033[K'; echo "$*"; }
# A step's first line: on a terminal it is rewritten as the step goes on.
stepStart() { if [ "$stepTerminal" = 1 ]; then stepCount "$*"; else echo "$*"; fi; }

# Through a pipe, where no line is rewritten, a running step says every 25 s
# (TARNWICK_PROGRESS_SECONDS) that it still runs, with its time and the
# state the command in $2 prints (evaluated each time; may be empty).
# stopTicker ends it. On a terminal the step's own counting line does this.
stepTickerPid=""
startTicker() {
  [ "$stepTerminal" = 1 ] && return 0
  local name=$1 state=${2:-} started
  started=$(stepClock)
  (
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    while :; do
      sleep "${TARNWICK_PROGRESS_SECONDS:-25}" &
      nap=$!
      wait "$nap"
      # A run that ended without stopping it (a signal) takes it along.
      kill -0 "$$" 2>/dev/null || exit 0
      now=""
      [ -n "$state" ] && now=$(eval "$state" 2>/dev/null)
      echo "$name: still running, $(($(stepClock) - started)) s${now:+, $now}"
    done
  ) &
  stepTickerPid=$!
}
stopTicker() {
  [ -n "$stepTickerPid" ] || return 0
  kill "$stepTickerPid" 2>/dev/null
  wait "$stepTickerPid" 2>/dev/null
  stepTickerPid=""
}

# Runs a command with its whole output in the log: on a terminal the step's
# line shows the log's latest line as it runs; through a pipe a line every
# 25 s says it still runs. Its status is the command's.
runLogged() {
  local name=$1 log=$2; shift 2
  local pid status=0
  "$@" >"$log" 2>&1 &
  pid=$!
  if [ "$stepTerminal" = 1 ]; then
    while kill -0 "$pid" 2>/dev/null; do
      stepCount "$name: $(tail -n 1 "$log" 2>/dev/null | cut -c1-70)"
      sleep 1
    done
  else
    startTicker "$name" "tail -n 1 '$log' | cut -c1-70"
  fi
  wait "$pid" || status=$?
  stopTicker
  return "$status"
}

# The error lines of a failed configure or build log: CMake's messages from
# the first error on, or every block ninja marks FAILED without the command
# line that follows its mark, so the first error is always among them.
showErrorLines() {
  local log=$1 limit=${2:-80}
  if grep -q '^CMake Error' "$log"; then
    sed -n '/^CMake Error/,$p' "$log" | head -n "$limit"
  elif grep -q '^FAILED: ' "$log"; then
    awk '
      /^FAILED: / { print; inBlock = 1; skipCommand = 1; next }
      inBlock && skipCommand { skipCommand = 0; next }
      /^\[[0-9]+\/[0-9]+\] / || /^ninja: / { inBlock = 0 }
      inBlock { print }
    ' "$log" | head -n "$limit"
  else
    tail -n 40 "$log"
  fi
}

# Follows ninja's [done/total] lines while a build runs.
# The latest count also goes to the file in $2, for the lines of a pipe.
countBuildSteps() {
  local label=$1 state=${2:-/dev/null} line
  while IFS= read -r line; do
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      stepCount "$label: ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} steps"
      echo "${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} steps built" >"$state"
    fi
  done
}

# Installs what is missing (tools/setup.sh); apt's own lines go to the log.
# A password sudo asks for is asked on the terminal all the same.
runSetup() {
  local log="$stepLogs/setup.log" started
  started=$(stepClock)
  stepStart "setup: installing what is missing (on a bare machine a few minutes)"
  if ! bash "$stepsRoot/tools/setup.sh" >"$log" 2>&1; then
    stepLine "setup: failed:"
    { grep -E '^(E|W): |error|failed' "$log" || tail -n 30 "$log"; } | head -n 40 | sed 's/^/  /'
    echo "setup failed (the whole log: $log)"
    return 1
  fi
  local installed
  installed=$(grep -cE '^Setting up ' "$log" || true)
  if [ "$installed" -gt 0 ]; then
    stepLine "setup: done, $installed packages set up, $(($(stepClock) - started)) s"
  else
    stepLine "setup: done, nothing was missing"
  fi
}

# Configures and builds one preset; the build lock keeps two runs of this
# tree from building at once (a second run waits, then finds little to do).
buildPreset() {
  local preset=$1 log="$stepLogs/build-$preset.log" started lock status=0
  started=$(stepClock)
  exec {lock}>"$stepsRoot/build/.build-lock"
  if ! flock -n "$lock"; then
    stepLine "build $preset: waiting for another build of this tree to finish"
    flock "$lock"
  fi
  stepStart "build $preset: configuring and building"
  if ! cmake --preset "$preset" >"$log" 2>&1; then
    status=1
    stepLine "build $preset: configuring failed:"
  else
    stepCount "build $preset: building"
    startTicker "build $preset" "cat '$log.state'"
    cmake --build --preset "$preset" -j "${TARNWICK_JOBS:-$(nproc)}" 2>&1 | tee -a "$log" | countBuildSteps "build $preset" "$log.state"
    local buildStatus=${PIPESTATUS[0]}
    stopTicker
    rm -f "$log.state"
    if [ "$buildStatus" -ne 0 ]; then
      status=1
      stepLine "build $preset: building failed:"
    fi
  fi
  flock -u "$lock"
  exec {lock}>&-
  if [ "$status" -ne 0 ]; then
    showErrorLines "$log" | sed 's/^/  /'
    echo "build $preset failed (the whole log: $log)"
    return 1
  fi
  local steps
  steps=$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" | tail -1 | tr -d '[]' | cut -d/ -f2)
  stepLine "build $preset: done, ${steps:-no} steps to build, $(($(stepClock) - started)) s"
}

# Runs one CTest suite quietly: its counts as its tests finish, one line at
# the end, and on failure the failed tests' own output. Sets suitePassed,
# suiteFailed and suiteSkipped; its status is CTest's.
suitePassed=0
suiteFailed=0
suiteSkipped=0
runSuite() {
  local name=$1; shift
  local log="$stepLogs/test-${name//[^A-Za-z0-9]/-}.log" started status line done=0 failed=0 total="?"
  started=$(stepClock)
  local state="$log.state"
  rm -f "$state"
  stepStart "$name: running"
  startTicker "$name" "cat '$state'"
  {
    ctest "$@" 2>&1
    echo "ctest exit status $?"
  } | tee "$log" | while IFS= read -r line; do
    if [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ Test\ + ]]; then
      done=${BASH_REMATCH[1]}; total=${BASH_REMATCH[2]}
      [[ $line == *Passed* || $line == *Skipped* || $line == *Not\ Run* ]] || failed=$((failed + 1))
      stepCount "$name: $done of $total tests done, $failed failed"
      echo "$done of $total tests done, $failed failed" >"$state"
    fi
  done
  stopTicker
  rm -f "$state"
  status=$(sed -n 's/^ctest exit status \([0-9]*\)$/\1/p' "$log" | tail -1)
  local total failed skipped
  total=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\2/p' "$log" | tail -1)
  failed=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  skipped=$(grep -cE '^ *[0-9]+/[0-9]+ Test .*(Skipped|Not Run)' "$log" || true)
  suitePassed=$(( ${total:-0} - ${failed:-0} - skipped ))
  suiteFailed=${failed:-0}
  suiteSkipped=$skipped
  if [ -z "$total" ]; then
    stepLine "$name: CTest gave no result:"
    tail -n 20 "$log" | sed 's/^/  /'
    suiteFailed=$((suiteFailed + 1))
    [ "${status:-1}" -ne 0 ] || status=1
  else
    stepLine "$name: $suitePassed passed, $suiteFailed failed, $suiteSkipped skipped, $(($(stepClock) - started)) s"
  fi
  if [ "${status:-1}" -ne 0 ] && [ -n "$total" ]; then
    # Every failed test's own lines, as CTest printed them after its status line.
    awk '
      /^ *[0-9]+\/[0-9]+ Test / { show = ($0 !~ /Passed|Skipped|Not Run/) }
      /^[0-9]+% tests passed/ { show = 0 }
      show { print }
    ' "$log" | head -n 300 | sed 's/^/  /'
    sed -n '/^The following tests FAILED:/,$p' "$log" | grep -v '^ctest exit status' | sed 's/^/  /'
    echo "  (the whole log: $log)"
  fi
  return "${status:-1}"
}
