#!/usr/bin/env bash
# The demo run as users run it: two demos and the Windows tests at once, an
# interrupted demo followed by a plain one, and songs that do not play to
# their end. Needs the native and win32 builds (tools/test.sh makes them).
set -uo pipefail
source "$(dirname "$0")/scriptChecks.sh"
cd "$testsRoot"

echo "== Two demos and Windows tests at the same time, in one tree"
# The direct-mode demo plays in real time (about 20 s); the fast demo and the
# tests start once it plays and end while it still does: the runs that end
# first must leave the session's server to it.
bash tools/demo.sh --direct >"$scratch/direct.log" 2>&1 &
direct=$!
if waitForLine "$scratch/direct.log" '^  0:0[1-9]' 120 "$direct"; then
  bash tools/demo.sh --fast >"$scratch/fast.log" 2>&1 &
  fast=$!
  (
    source tools/wine-session.sh
    startWineSession || exit 1
    ctest --preset win32 -R 'standinPlayerTest|musicThroughPluginTest'
    status=$?
    stopWineSession
    exit $status
  ) >"$scratch/ctest.log" 2>&1 &
  tests=$!
  wait "$fast"; expectStatus "fast demo beside others" 0 $? "$scratch/fast.log"
  wait "$tests"; expectStatus "Windows tests beside the demos" 0 $? "$scratch/ctest.log"
  expectLine "fast demo beside others" "$scratch/fast.log" "the recording is exactly as long"
  kill -0 "$direct" 2>/dev/null || failCheck "the direct demo ended before the runs beside it did"
else
  failCheck "the direct demo did not start playing"
fi
wait "$direct"; expectStatus "direct demo beside others" 0 $? "$scratch/direct.log"
expectLine "direct demo beside others" "$scratch/direct.log" "End of song: message 1026 received"
sessionRuns=$(ls build/wineprefix.session/runs 2>/dev/null | wc -l)
[ "$sessionRuns" = 0 ] || failCheck "$sessionRuns runs still registered in the tree's Wine session"

echo "== An interrupted direct-mode demo, then a plain one"
setsid bash tools/demo.sh --direct >"$scratch/interrupted.log" 2>&1 &
interrupted=$!
cleanups+=("kill -KILL -- -$interrupted 2>/dev/null")
if waitForLine "$scratch/interrupted.log" '^  0:0[2-9]' 120 "$interrupted"; then
  kill -INT -- "-$interrupted"
  wait "$interrupted"
  status=$?
  [ "$status" -ne 0 ] || failCheck "the interrupted demo exited 0"
  expectNoLine "interrupted demo" "$scratch/interrupted.log" "End of song"
  [ ! -e "build/demo/run-$interrupted" ] || failCheck "the interrupted demo left build/demo/run-$interrupted"
else
  failCheck "the demo to interrupt did not start playing"
fi
bash tools/demo.sh --fast >"$scratch/after.log" 2>&1
expectStatus "plain demo after an interrupted one" 0 $? "$scratch/after.log"
expectLine "plain demo after an interrupted one" "$scratch/after.log" "the recording is exactly as long"

echo "== Songs that do not play to their end"
# A prefix of this test's own, whose server is ended while the song plays,
# as a run that ends every server of its prefix would end it.
export TARNWICK_WINEPREFIX="$scratch/wineprefix"
cleanups+=("WINEPREFIX='$scratch/wineprefix' wineserver -k 2>/dev/null")
for mode in --direct decode; do
  log="$scratch/cut-$mode.log"
  if [ "$mode" = decode ]; then bash tools/demo.sh >"$log" 2>&1 & else bash tools/demo.sh "$mode" >"$log" 2>&1 & fi
  demo=$!
  if waitForLine "$log" '^  0:0[2-9]' 180 "$demo"; then
    WINEPREFIX="$TARNWICK_WINEPREFIX" wineserver -k
  else
    failCheck "the demo ($mode) did not start playing"
  fi
  wait "$demo"
  expectStatus "demo $mode whose song was cut" 1 $? "$log"
  expectLine "demo $mode whose song was cut" "$log" "did not play to its end"
  expectNoLine "demo $mode whose song was cut" "$log" "Traceback"
  expectNoLine "demo $mode whose song was cut" "$log" "Recording: /"
done
finish
