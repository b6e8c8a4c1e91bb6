#!/usr/bin/env bash
# Pictures the configuration dialog and the about box as the player opens
# them, into docs/config.png and docs/about.png. Needs a win32 build
# (tools/test.sh or cmake --build --preset win32); runs under Wine and Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build/win32
for file in shell/in_tarnwick.dll standins/bass/BASS.dll standins/host/standin-player.exe; do
  [ -f "$build/$file" ] || { echo "missing $build/$file: build the win32 preset first" >&2; exit 1; }
done

# A plug-in folder of its own, with a settings file, so the first start's
# warning does not come first.
folder=$(mktemp -d)
trap 'rm -rf "$folder"; [ "${ownSession:-0}" = 1 ] && stopWineSession' EXIT
cp "$build/shell/in_tarnwick.dll" "$build/standins/bass/BASS.dll" "$folder/"
# The defaults: musicFlags 0x202000, 44100 Hz, 16 bits, no device flags,
# stereo, decode mode, no external viewer, an empty command.
printf '\x00\x20\x20\x00\x44\xac\x00\x00\x10\x00\x00\x00\x00\x02\x00\x00' >"$folder/In_Tarnwick_mp.dat"

source tools/wine-session.sh
if [ -z "${TARNWICK_DISPLAY:-}" ]; then
  startWineSession
  ownSession=1
fi
mkdir -p docs
for command in config about; do
  STANDIN_PLAYER=$build/standins/host/standin-player.exe \
    bash standins/host/dialogScreenshot.sh "Z:$folder/in_tarnwick.dll" "$command" "docs/$command.png"
done
