#!/usr/bin/env bash
# tools/test.sh as a contributor meets it: --help explains and runs
# nothing, a step of its own runs alone, a wrong step is refused, and
# through a pipe a long step says it still runs.
set -uo pipefail
source "$(dirname "$0")/scriptChecks.sh"
cd "$testsRoot"

echo "== --help and a wrong step"
before=$(stat -c %Y build/logs/setup.log 2>/dev/null || echo none)
timeout 20 bash tools/test.sh --help >"$scratch/help.log" 2>&1
expectStatus "test.sh --help" 0 $? "$scratch/help.log"
for line in "usage: tools/test.sh [STEP...]" "native " "wine " "scripts " "fuzz " "Exit status"; do
  expectLine "test.sh --help" "$scratch/help.log" "$line"
done
[ "$(stat -c %Y build/logs/setup.log 2>/dev/null || echo none)" = "$before" ] || failCheck "test.sh --help ran the set-up"
timeout 20 bash tools/test.sh natve >"$scratch/wrong.log" 2>&1
expectStatus "test.sh with a wrong step" 2 $? "$scratch/wrong.log"
expectLine "test.sh with a wrong step" "$scratch/wrong.log" "unknown step 'natve'; the steps are: native asan"

echo "== A step that runs long says so through a pipe"
# The steps' own runner, with a line every second instead of every 25.
(
  source tools/steps.sh
  export TARNWICK_PROGRESS_SECONDS=1
  runLogged "slow step" "$scratch/slow.log" bash -c 'echo first; sleep 2; echo halfway; sleep 2.5'
) | cat >"$scratch/progress.log"
ticks=$(grep -c '^slow step: still running, [0-9]* s' "$scratch/progress.log")
[ "$ticks" -ge 3 ] || failCheck "a 4.5 s step printed $ticks progress lines through a pipe, not 3 or more"
expectLine "progress through a pipe" "$scratch/progress.log" "slow step: still running, 3 s, halfway"

echo "== One step alone"
# The fuzzing step, one second a target: only its configuration is built.
log="$scratch/one.log"
TARNWICK_FUZZ_SECONDS=1 timeout 1800 bash tools/test.sh fuzz >"$log" 2>&1
status=$?
expectStatus "test.sh fuzz" 0 "$status" "$log"
expectLine "test.sh fuzz" "$log" "build native-fuzz: done"
expectLine "test.sh fuzz" "$log" "1 s each): passed"
for other in "build native:" "build win32" "native tests" "sanitizer tests" "scripts:" "release package"; do
  expectNoLine "test.sh fuzz" "$log" "$other"
done
finish
