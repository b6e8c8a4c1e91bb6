# Sourced by the scripts that run Windows programs: the build tree's own Wine
# prefix, and one persistent wineserver and one virtual display shared by
# every run of this tree that is going on at the same time.
#
# The prefix is build/wineprefix of this checkout, made on first use;
# TARNWICK_WINEPREFIX names another one. Beside it, in PREFIX.session/, each
# run that uses the session leaves a file named after its process id; the
# first run starts the server and the display, the last one stops them, so a
# run never ends a server another run still needs. A short lock,
# PREFIX.session/lock, keeps starting and stopping one run at a time. Runs of
# another tree, or another prefix, are never seen at all.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
tarnwickTreeRoot=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${TARNWICK_WINEPREFIX:-$tarnwickTreeRoot/build/wineprefix}"
wineSessionDir="$WINEPREFIX.session"
wineSessionJoined=0
wineSessionStarting=0

# The start time of process $1 in clock ticks since boot, empty when it is gone:
# with the id it tells a run from a later process that got the same id.
processStartTime() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  set -- $stat
  echo "${20}"
}

# How long a run waits for the session's lock before it gives up, saying who holds it.
wineSessionLockWait=${TARNWICK_SESSION_LOCK_WAIT:-300}
# The lock's descriptor while this shell holds it; empty otherwise.
wineSessionLockFd=""

# The processes other than this shell that hold the lock's file open, one
# "id: command line" a line.
sessionLockHolders() {
  local entry pid
  for entry in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$entry" 2>/dev/null)" = "$wineSessionDir/lock" ] || continue
    pid=${entry#/proc/}
    pid=${pid%%/*}
    [ "$pid" = "$$" ] || echo "$pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-100)"
  done | sort -u
}

# Runs the rest of the command line holding the session's lock. What it
# starts never inherits the lock's descriptor (it runs with the descriptor
# closed; the shell's own saved copy keeps the lock), so the lock goes with
# this shell, however it ends, and never stays with a server or display it
# started. Called again while the lock is held (the exit trap of a run
# interrupted in a locked step), it runs the command at once.
withSessionLock() {
  if [ -n "$wineSessionLockFd" ]; then
    "$@"
    return
  fi
  mkdir -p "$wineSessionDir/runs"
  local lock status=0
  exec {lock}>"$wineSessionDir/lock"
  if ! flock -n "$lock"; then
    echo "wine-session: waiting for another run of this tree to start or stop the Wine session of $WINEPREFIX (at most $wineSessionLockWait s)" >&2
    if ! flock -w "$wineSessionLockWait" "$lock"; then
      echo "wine-session: the session's lock $wineSessionDir/lock is still held after $wineSessionLockWait s, by:" >&2
      sessionLockHolders | sed 's/^/  /' >&2
      echo "wine-session: when that is a leftover of an interrupted run, end it (kill ID) and run again;" \
        "TARNWICK_SESSION_LOCK_WAIT=SECONDS waits longer" >&2
      exec {lock}>&-
      return 1
    fi
  fi
  wineSessionLockFd=$lock
  "$@" {lock}>&- || status=$?
  wineSessionLockFd=""
  flock -u "$lock"
  exec {lock}>&-
  return "$status"
}

# The runs registered for the prefix that are still going, one id a line;
# the files of runs that ended without saying so are removed.
liveSessionRuns() {
  local file id
  for file in "$wineSessionDir"/runs/*; do
    [ -f "$file" ] || continue
    id=${file##*/}
    if [ -n "$(processStartTime "$id")" ] && [ "$(processStartTime "$id")" = "$(cat "$file")" ]; then
      echo "$id"
    else
      rm -f "$file"
    fi
  done
}

# Makes the prefix when it does not exist yet. Called with the lock held.
# A prefix is whole once this file is written, after Wine has set it up (its
# registry files only reach the disk when a server stops).
winePrefixMade() { [ -f "$WINEPREFIX/.tarnwick-made" ]; }

makePrefixIfMissing() {
  winePrefixMade && return 0
  mkdir -p "$WINEPREFIX"
  echo "wine-session: making the Wine prefix $WINEPREFIX (once, about half a minute)" >&2
  if ! wineboot -i >/dev/null 2>&1 </dev/null || [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then
    echo "wine-session: could not make the Wine prefix $WINEPREFIX (wineboot failed)" >&2
    return 1
  fi
  # Without a window manager Wine's X11 driver keeps every closed window for
  # about two seconds; unmanaged windows close at once and draw their own frames.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null || true
  date >"$WINEPREFIX/.tarnwick-made"
}

# For a single program run outside a session (tools/wine-exec).
ensureWinePrefix() { withSessionLock makePrefixIfMissing; }

# Ends what a run of this prefix left behind when no run is using it.
stopSessionProcesses() {
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  local pid
  pid=$(cat "$wineSessionDir/xvfb.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && [ "$(processStartTime "$pid")" = "$(cat "$wineSessionDir/xvfb.start" 2>/dev/null)" ]; then
    kill "$pid" 2>/dev/null || true
  fi
  rm -f "$wineSessionDir/xvfb.pid" "$wineSessionDir/xvfb.start" "$wineSessionDir/display"
}

startSessionProcesses() {
  # The virtual display first: the prefix's desktop process is started once,
  # by wineboot below, and windows of later programs live on its display.
  # Xvfb itself picks a free display and writes its number to the file: a
  # display taken by another server (seen or not from here, for instance
  # through the abstract sockets a chroot shares) is never ours.
  local numberFile pid display
  numberFile=$(mktemp)
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 </dev/null &
  pid=$!
  # Recorded at once, so that a run interrupted from here on stops it.
  echo "$pid" >"$wineSessionDir/xvfb.pid"
  processStartTime "$pid" >"$wineSessionDir/xvfb.start"
  for _ in $(seq 1 100); do
    [ -s "$numberFile" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  display=":$(tr -dc 0-9 <"$numberFile")"
  rm -f "$numberFile"
  if [ "$display" = ":" ]; then
    echo "wine-session: the virtual display did not start" >&2
    return 1
  fi
  echo "$display" >"$wineSessionDir/display"
  # Then the persistent server, so that the prefix's services started below
  # belong to it and write nowhere but /dev/null: a service started by the
  # first test would otherwise inherit CTest's output pipe and hold it open.
  mkdir -p "$WINEPREFIX"
  setsid wineserver -p >/dev/null 2>&1 </dev/null &
  sleep 0.5
  DISPLAY="$display" makePrefixIfMissing || return 1
  DISPLAY="$display" wineboot -i >/dev/null 2>&1 </dev/null || true
}

joinSession() {
  # From here on the exit trap's stopWineSession stops what this run started,
  # also when it is interrupted before the session is whole.
  wineSessionStarting=1
  if [ -z "$(liveSessionRuns)" ]; then
    stopSessionProcesses
    startSessionProcesses || { stopSessionProcesses; return 1; }
  fi
  processStartTime $$ >"$wineSessionDir/runs/$$"
}

leaveSession() {
  rm -f "$wineSessionDir/runs/$$"
  [ -n "$(liveSessionRuns)" ] || stopSessionProcesses
}

# Joins the prefix's session (starting it when no run has) and exports
# TARNWICK_DISPLAY, the virtual display its windows live on.
startWineSession() {
  [ "$wineSessionJoined" = 1 ] && return 0
  withSessionLock joinSession || return 1
  wineSessionJoined=1
  wineSessionStarting=0
  export TARNWICK_DISPLAY
  TARNWICK_DISPLAY=$(cat "$wineSessionDir/display")
}

# Leaves the session; the last run to leave stops its server and display.
# A run that was starting the session (interrupted before it was whole)
# stops what it started when no other run uses it.
stopWineSession() {
  [ "$wineSessionJoined" = 1 ] || [ "$wineSessionStarting" = 1 ] || return 0
  wineSessionJoined=0
  wineSessionStarting=0
  withSessionLock leaveSession || true
}
