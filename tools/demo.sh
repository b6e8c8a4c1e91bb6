#!/usr/bin/env bash
# The main job on the bundled default module: builds everything, prints the
# module's sample table with the plug-in's own scanner, then plays the module
# through the plug-in in the stand-in player (decode mode, real time), with
# the stand-in sound library rendering the music with libxmp, and writes what
# the player's output plug-in received to a WAVE file, with its levels, a
# comparison with this machine's own libxmp and a spectrogram picture.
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
picture="$root/build/demo/tarnwick-demo.png"
rm -f "$out" "$picture"
# The stand-in sound library renders real music (libxmp) instead of its test signal.
export TARNWICK_BASS_RENDER=music
wine build/win32/standins/host/standin-player.exe "$(winepath -w "$plugins/in_tarnwick.dll")" \
  play "$(winepath -w "$module")" --out "$(winepath -w "$out")" --speed "$speed" "${mode[@]}"
echo
if [ ${#mode[@]} -eq 0 ]; then
  echo "== The recording: what the plug-in handed the player's output plug-in"
  echo "$out"
  reference="$root/build/demo/tarnwick-demo.libxmp.raw"
  build/native/tests/conformance/renderWithLibxmp "$module" "$reference" >/dev/null
  python3 tools/recordingReport.py "$out" "$reference"
  # Left and right mixed, up to 4 kHz, where the tune's notes and their first harmonics lie.
  sox "$out" -n remix 1-2 rate 8k spectrogram -x 1200 -y 400 -z 90 \
    -t "Tarnwick demo, played through the plug-in (decode mode), left and right mixed" \
    -c "recorded by the stand-in output plug-in" -o "$picture"
  echo "Spectrogram: $picture"
else
  echo "== Direct mode"
  echo "The sound library played the song to its simulated sound device by itself (rendered by libxmp"
  echo "on the library's own thread, at the device clock's pace); the plug-in counted the seconds with"
  echo "its one-second timer and stopped when the song ended. The output plug-in received nothing, so"
  echo "there is no recording."
fi
