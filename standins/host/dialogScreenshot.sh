#!/usr/bin/env bash
# Pictures one of the plug-in's windows as the player opens it, as a PNG.
#   dialogScreenshot.sh PLUGIN.dll config|about|infobox [MODULE] OUT.png
# Runs standin-player ($STANDIN_PLAYER, with the libraries the plug-in imports
# beside it) under Wine on $TARNWICK_DISPLAY, or in a Wine session of its own
# in the build tree's prefix; the player closes the window once it has its
# picture.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 PLUGIN.dll config|about|infobox [MODULE] OUT.png" >&2
  exit 2
fi
plugin=$1 command=$2
if [ "$command" = infobox ]; then module=$3 out=$4; else module="" out=$3; fi
player=${STANDIN_PLAYER:-$(dirname "$0")/../../build/win32/standins/host/standin-player.exe}
bmp=$(mktemp --suffix=.bmp)
source "$(dirname "$0")/../../tools/wine-session.sh"
trap 'rm -f "$bmp"; stopWineSession' EXIT
[ -n "${TARNWICK_DISPLAY:-}" ] || startWineSession
args=("$player" "$plugin" "$command")
[ -n "$module" ] && args+=("$module")
args+=(--screenshot "Z:$bmp")
DISPLAY=$TARNWICK_DISPLAY wine "${args[@]}"
[ -s "$bmp" ] || { echo "no picture was taken" >&2; exit 1; }
convert "$bmp" "$out"
echo "wrote $out"
