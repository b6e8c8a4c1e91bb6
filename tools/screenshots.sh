#!/usr/bin/env bash
# Pictures the plug-in's windows as the player opens them: the configuration
# dialog, the about box and the Song information window, into
# docs/config.png, docs/about.png and docs/songInfo.png.
#   tools/screenshots.sh [MODULE]
# MODULE is the file the Song information window opens; by default a real
# module of the conformance tier when its packages have been fetched
# (the_big_march_in_space.it from pingus-data: samples and a song message),
# else the bundled demo module. Needs a win32 build (tools/test.sh or cmake
# --build --preset win32); runs under Wine and Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build/win32
module=${1:-}
if [ -z "$module" ]; then
  module=$(find "$root"/build/*/conformance-cache/tree -name the_big_march_in_space.it 2>/dev/null | head -1 || true)
  [ -n "$module" ] || module=$build/media/tarnwick-demo.it
fi
for file in "$build/shell/in_tarnwick.dll" "$build/standins/bass/BASS.dll" "$build/standins/host/standin-player.exe" "$module"; do
  [ -f "$file" ] || { echo "missing $file: build the win32 preset first" >&2; exit 1; }
done

# A player installed in a folder of its own as a user installs it (the
# library beside the player's program, the plug-in in Plugins), with a
# settings file, so the first start's warning does not come first.
source tools/wine-session.sh
base=$(mktemp -d)
trap 'rm -rf "$base"; stopWineSession' EXIT
folder=$base/Plugins
mkdir -p "$folder"
cp "$build/standins/host/standin-player.exe" "$build/standins/bass/BASS.dll" "$module" "$base/"
cp "$build/shell/in_tarnwick.dll" "$folder/"
# The defaults: musicFlags 0x202000, 44100 Hz, 16 bits, no device flags,
# stereo, decode mode, no external viewer, an empty command.
printf '\x00\x20\x20\x00\x44\xac\x00\x00\x10\x00\x00\x00\x00\x02\x00\x00' >"$folder/In_Tarnwick_mp.dat"

[ -n "${TARNWICK_DISPLAY:-}" ] || startWineSession
export STANDIN_PLAYER=$base/standin-player.exe
mkdir -p docs
for command in config about; do
  bash standins/host/dialogScreenshot.sh "Z:$folder/in_tarnwick.dll" "$command" "docs/$command.png"
done
windows() { echo "Z:${1//\//\\}"; }
bash standins/host/dialogScreenshot.sh "$(windows "$folder/in_tarnwick.dll")" infobox \
  "$(windows "$base/$(basename "$module")")" docs/songInfo.png
