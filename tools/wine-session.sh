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
  # A display whose socket file is missing may still be taken (a chroot sees
  # other /tmp files, but the same abstract sockets): such an Xvfb ends at
  # once, and the next number is tried.
  local display
  for display in $(seq 91 140); do
    if [ ! -e "/tmp/.X11-unix/X$display" ] && [ ! -e "/tmp/.X$display-lock" ]; then
      Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 </dev/null &
      xvfbPid=$!
      export TARNWICK_DISPLAY=":$display"
      for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$display" ] && break
        kill -0 "$xvfbPid" 2>/dev/null || break
        sleep 0.1
      done
      if kill -0 "$xvfbPid" 2>/dev/null; then break; fi
      wait "$xvfbPid" 2>/dev/null || true
      xvfbPid=""
    fi
  done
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
