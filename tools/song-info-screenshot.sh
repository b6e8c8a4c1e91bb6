#!/usr/bin/env bash
# Pictures the plug-in's Song information window as the stand-in player opens
# it on a module, as a PNG.
#   tools/song-info-screenshot.sh [MODULE] [OUT.png]
# MODULE defaults to a real module of the conformance tier when its packages
# have been fetched (the_big_march_in_space.it from pingus-data: samples and
# a song message), else to the bundled demo module. OUT defaults to
# docs/songInfo.png. Needs the win32 build; runs on $TARNWICK_DISPLAY when a
# Wine session is open, else on a display of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win32
module=${1:-}
out=${2:-$root/docs/songInfo.png}
if [ -z "$module" ]; then
  module=$(find "$root"/build/*/conformance-cache/tree -name the_big_march_in_space.it 2>/dev/null | head -1 || true)
  [ -n "$module" ] || module=$build/media/tarnwick-demo.it
fi
for needed in "$build/in_tarnwick.dll" "$build/standins/bass/BASS.dll" "$build/standins/host/standin-player.exe" "$module"; do
  [ -f "$needed" ] || { echo "missing $needed (build the win32 preset first)" >&2; exit 1; }
done
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
if [ -n "${TARNWICK_WINEPREFIX:-}" ]; then export WINEPREFIX=$TARNWICK_WINEPREFIX; fi

# A plug-in folder of its own, with the settings file a first run writes, so
# that the first window shown is the Song information window.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$build/in_tarnwick.dll" "$build/standins/bass/BASS.dll" "$folder/"
cp "$module" "$folder/"
name=$(basename "$module")
windows() { echo "Z:${1//\//\\}"; }
run() {
  if [ -n "${TARNWICK_DISPLAY:-}" ]; then DISPLAY=$TARNWICK_DISPLAY wine "$@"
  else xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@"; fi
}
run "$build/standins/host/standin-player.exe" "$(windows "$folder/in_tarnwick.dll")" info "$(windows "$folder/$name")" >/dev/null
mkdir -p "$(dirname "$out")"
STANDIN_PLAYER=$build/standins/host/standin-player.exe \
  bash "$root/standins/host/dialogScreenshot.sh" "$(windows "$folder/in_tarnwick.dll")" infobox "$(windows "$folder/$name")" "$out"
