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

echo "== Demos interrupted as Ctrl+C interrupts them, then a plain one"
# As a terminal runs a foreground job: a process group of its own, and
# SIGINT at its default action (a background job of this shell would start
# with SIGINT ignored, and never see it), sent to the whole group. A prefix
# of this test's own, so that its first run makes the prefix and can be
# interrupted while it does; every later run must neither wait on what an
# interrupted one left nor find a lock, a display or a server behind.
export TARNWICK_WINEPREFIX="$scratch/wineprefix"
cleanups+=("WINEPREFIX='$scratch/wineprefix' wineserver -k 2>/dev/null")
session="$TARNWICK_WINEPREFIX.session"
interruptibleDemo() {
  local log=$1; shift
  setsid python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execvp(sys.argv[1], sys.argv[1:])' \
    bash tools/demo.sh "$@" >"$log" 2>&1 &
  demoGroup=$!
  cleanups+=("kill -KILL -- -$demoGroup 2>/dev/null")
}
# waitForFile PATH SECONDS PID: true once the file exists.
waitForFile() {
  local i
  for i in $(seq 1 $(($2 * 20))); do
    [ -e "$1" ] && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
# The moment to interrupt at: the session's display just started (a new
# prefix's first second), the prefix being made, the song playing.
for moment in display prefix playing; do
  log="$scratch/interrupted-$moment.log"
  interruptibleDemo "$log" --direct
  case $moment in
    display) waitForFile "$session/xvfb.pid" 240 "$demoGroup" ;;
    prefix) waitForLine "$log" 'making the Wine prefix' 240 "$demoGroup" && sleep 2 ;;
    playing) waitForLine "$log" '^  0:0[2-9]' 240 "$demoGroup" ;;
  esac
  reached=$?
  [ "$reached" = 0 ] || failCheck "the demo to interrupt ($moment) never got there"
  kill -INT -- "-$demoGroup" 2>/dev/null
  ended=0
  for _ in $(seq 1 600); do kill -0 "$demoGroup" 2>/dev/null || { ended=1; break; }; sleep 0.1; done
  if [ "$ended" = 0 ]; then
    failCheck "the demo interrupted ($moment) still runs a minute after Ctrl+C"
    kill -KILL -- "-$demoGroup" 2>/dev/null
  fi
  wait "$demoGroup"
  status=$?
  [ "$status" -ne 0 ] || failCheck "the demo interrupted ($moment) exited 0"
  expectNoLine "demo interrupted ($moment)" "$log" "End of song"
  [ ! -e "build/demo/run-$demoGroup" ] || failCheck "the demo interrupted ($moment) left build/demo/run-$demoGroup"
  flock -n "$session/lock" true || failCheck "the demo interrupted ($moment) left the session's lock held"
  xvfb=$(cat "$session/xvfb.pid" 2>/dev/null)
  [ -z "$xvfb" ] || ! kill -0 "$xvfb" 2>/dev/null || failCheck "the demo interrupted ($moment) left its virtual display running"
done
log="$scratch/after.log"
timeout 600 bash tools/demo.sh --fast >"$log" 2>&1
expectStatus "plain demo after interrupted ones" 0 $? "$log"
expectLine "plain demo after interrupted ones" "$log" "the recording is exactly as long"
expectNoLine "plain demo after interrupted ones" "$log" "waiting for another run"

echo "== Songs that do not play to their end"
# The test's own prefix, whose server is ended while the song plays, as a
# run that ends every server of its prefix would end it.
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
