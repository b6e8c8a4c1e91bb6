#!/usr/bin/env bash
# The main job on the bundled default module: builds everything, prints the
# module's sample table with the plug-in's own scanner, then plays the module
# through the plug-in in the stand-in player (decode mode, real time), with
# the stand-in sound library rendering the music with libxmp, and writes what
# the player's output plug-in received to a WAVE file, with its levels, a
# comparison with this machine's own libxmp and a spectrogram picture.
#   tools/demo.sh [--direct] [--fast]
# Fails, saying why, when a build fails or the song did not play to its end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
direct=0
speed=1
for arg in "$@"; do
  case "$arg" in
    --direct) direct=1 ;;
    --fast) speed=8 ;;
    *) echo "usage: tools/demo.sh [--direct] [--fast]" >&2; exit 2 ;;
  esac
done
fail() { echo "demo: $*" >&2; exit 1; }

source tools/steps.sh
runSetup || fail "the set-up failed, see above"
for preset in native win32; do
  buildPreset "$preset" || fail "the build of $preset failed, see above"
done

module="$root/build/native/media/tarnwick-demo.it"
echo
echo "== Samples of the bundled module"
build/native/cli/tarnwick list "$module"

echo
echo "== Playing it through the plug-in"
# Each run installs the player afresh in a folder of its own, as a user
# installs it on Windows: the libraries beside the player's program, the
# plug-in and its settings file in its Plugins folder. Nothing of an earlier
# run, interrupted or not, nor of a run going on beside this one, is used.
demo="$root/build/demo"
mkdir -p "$demo"
for old in "$demo"/run-*; do
  [ -d "$old" ] || continue
  kill -0 "${old##*/run-}" 2>/dev/null || rm -rf "$old"
done
run="$demo/run-$$"
rm -rf "$run"
player="$run/Player"
mkdir -p "$player/Plugins"
source tools/wine-session.sh
trap 'stopWineSession; rm -rf "$run"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cp build/win32/standins/host/standin-player.exe build/win32/standins/bass/BASS.dll \
  build/win32/depack/depackor.dll "$player/"
cp build/win32/shell/in_tarnwick.dll "$player/Plugins/"
# The settings file of the mode asked for, as the configuration dialog
# stores it: the default choices (44100 Hz, 16 bits, stereo, music flags
# 0x202000 with the decode flag), or direct mode (the decode flag cleared).
if [ "$direct" = 1 ]; then
  printf '\x00\x20\x00\x00\x44\xac\x00\x00\x10\x00\x00\x00\x00\x02\x01\x00' >"$player/Plugins/In_Tarnwick_mp.dat"
else
  printf '\x00\x20\x20\x00\x44\xac\x00\x00\x10\x00\x00\x00\x00\x02\x00\x00' >"$player/Plugins/In_Tarnwick_mp.dat"
fi
out="$run/tarnwick-demo.wav"
startWineSession || fail "the Wine session did not start"
export DISPLAY="$TARNWICK_DISPLAY"
# The stand-in sound library renders real music (libxmp) instead of its test signal.
export TARNWICK_BASS_RENDER=music
status=0
wine "$player/standin-player.exe" "$(winepath -w "$player/Plugins/in_tarnwick.dll")" \
  play "$(winepath -w "$module")" --out "$(winepath -w "$out")" --speed "$speed" 2>&1 | tee "$run/player.log" ||
  status=$?
[ "$status" -eq 0 ] || fail "the player failed (exit status $status): the song did not play to its end"
grep -q '^End of song: message 1026 received' "$run/player.log" ||
  fail "the song did not play to its end: the plug-in's end-of-song message never came"
echo
if [ "$direct" = 0 ]; then
  echo "== The recording: what the plug-in handed the player's output plug-in"
  reference="$run/tarnwick-demo.libxmp.raw"
  build/native/tests/conformance/renderWithLibxmp "$module" "$reference" >/dev/null
  python3 tools/recordingReport.py "$out" "$reference" ||
    fail "the recording is not one whole pass of the song, see above"
  # Left and right mixed, up to 4 kHz, where the tune's notes and their first harmonics lie.
  sox "$out" -n remix 1-2 rate 8k spectrogram -x 1200 -y 400 -z 90 \
    -t "Tarnwick demo, played through the plug-in (decode mode), left and right mixed" \
    -c "recorded by the stand-in output plug-in" -o "$run/tarnwick-demo.png"
  # Renamed into place whole: a run beside this one never sees half a file.
  mv -f "$out" "$demo/tarnwick-demo.wav"
  mv -f "$run/tarnwick-demo.png" "$demo/tarnwick-demo.png"
  echo "Recording: $demo/tarnwick-demo.wav"
  echo "Spectrogram: $demo/tarnwick-demo.png"
else
  echo "== Direct mode"
  echo "The sound library played the song to its simulated sound device by itself (rendered by libxmp"
  echo "on the library's own thread, at the device clock's pace); the plug-in counted the seconds with"
  echo "its one-second timer and sent the end-of-song message when the song ended. The output plug-in"
  echo "received nothing, so there is no recording."
fi
