# Sourced by the scripts that run Windows programs: one persistent wineserver
# and one virtual display for a whole run.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${TARNWICK_WINEPREFIX:-$HOME/.cache/tarnwick/wineprefix}"
xvfbPid=""

startWineSession() {
  mkdir -p "$WINEPREFIX"
  # The virtual display first: the prefix's desktop process is started once,
  # by wineboot below, and windows of later programs live on its display.
  # Xvfb itself picks a free display and writes its number to the file: a
  # display taken by another server (seen or not from here, for instance
  # through the abstract sockets a chroot shares) is never ours.
  local numberFile
  numberFile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 </dev/null &
  xvfbPid=$!
  for _ in $(seq 1 100); do
    [ -s "$numberFile" ] && break
    kill -0 "$xvfbPid" 2>/dev/null || break
    sleep 0.1
  done
  export TARNWICK_DISPLAY=":$(tr -dc 0-9 <"$numberFile")"
  rm -f "$numberFile"
  if [ "$TARNWICK_DISPLAY" = ":" ]; then
    echo "wine-session: the virtual display did not start" >&2
    return 1
  fi
  # Then the persistent server, so that the prefix's services started below
  # belong to it and write nowhere but /dev/null: a service started by the
  # first test would otherwise inherit CTest's output pipe and hold it open.
  setsid wineserver -p >/dev/null 2>&1 </dev/null &
  sleep 0.5
  DISPLAY="$TARNWICK_DISPLAY" wineboot -i >/dev/null 2>&1 </dev/null || true
  # Without a window manager Wine's X11 driver keeps every closed window for
  # about two seconds; unmanaged windows close at once and draw their own frames.
  DISPLAY="$TARNWICK_DISPLAY" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null || true
}

stopWineSession() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfbPid" ]; then kill "$xvfbPid" >/dev/null 2>&1 || true; wait "$xvfbPid" 2>/dev/null || true; xvfbPid=""; fi
}
