#!/usr/bin/env bash
# The main job on the bundled default module: builds everything, prints the
# module's sample table with the plug-in's own scanner, then plays the module
# through the plug-in in the stand-in player (decode mode, real time) and
# writes what the player's output heard to a WAVE file.
#   tools/demo.sh [--direct] [--fast]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mode=()
speed=1
for arg in "$@"; do
  case "$arg" in
    --direct) mode=(--direct) ;;
    --fast) speed=8 ;;
    *) echo "usage: tools/demo.sh [--direct] [--fast]" >&2; exit 2 ;;
  esac
done

bash tools/setup.sh
for preset in native win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done

module="$root/build/native/media/tarnwick-demo.it"
echo "== Samples of the bundled module"
build/native/cli/tarnwick list "$module"

echo
echo "== Playing it through the plug-in"
source tools/wine-session.sh
trap 'stopWineSession' EXIT
startWineSession
export DISPLAY="$TARNWICK_DISPLAY"
plugins="$root/build/demo/Plugins"
mkdir -p "$plugins"
cp build/win32/shell/in_tarnwick.dll build/win32/standins/bass/BASS.dll "$plugins/"
out="$root/build/demo/tarnwick-demo.wav"
wine build/win32/standins/host/standin-player.exe "$(winepath -w "$plugins/in_tarnwick.dll")" \
  play "$(winepath -w "$module")" --out "$(winepath -w "$out")" --speed "$speed" "${mode[@]}"
if [ ${#mode[@]} -eq 0 ]; then
  echo "The output plug-in's recording: $out"
  echo "(The stand-in sound library renders a test signal whose values count the song's frames,"
  echo " so the recording shows what the plug-in handed the output; with a real BASS.dll it is the music.)"
else
  echo "Direct mode: the sound library played the song to the (simulated) sound device itself, so the"
  echo "output plug-in heard nothing; the plug-in counts the seconds with its own one-second timer."
fi
