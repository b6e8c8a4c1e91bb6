#!/usr/bin/env bash
# The bundled demo module turned into a SoundFont and played by FluidSynth:
# builds the native tool, writes the module's instruments as one .sf2 file,
# plays a short phrase on them (a MIDI file written here: the lead, the bass
# an octave below, hi-hat and kick) with FluidSynth's file renderer, and
# draws the recording's spectrogram.
#   tools/soundfont-demo.sh [PICTURE]
# Writes build/soundfont-demo/ and the picture (default
# build/soundfont-demo/phrase.png); fails, saying why, when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
picture=${1:-$root/build/soundfont-demo/phrase.png}
fail() { echo "soundfont-demo: $*" >&2; exit 1; }

source tools/steps.sh
runSetup || fail "the set-up failed, see above"
preset=native  # the name buildPreset reads its log name by
buildPreset "$preset" || fail "the native build failed, see above"

out="$root/build/soundfont-demo"
rm -rf "$out"
mkdir -p "$out"
module="$root/build/native/media/tarnwick-demo.it"
build/native/cli/tarnwick grab --instruments --format sf2 -o "$out" "$module" ||
  fail "tarnwick did not write the SoundFont"
font="$out/tarnwick-demo/tarnwick-demo.sf2"
[ -s "$font" ] || fail "no SoundFont at $font"

# Programs 0..3 are the module's instruments 1..4: lead, bass, hi-hat, kick.
python3 - "$out/phrase.mid" <<'EOF'
import struct, sys

def var(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)

beat = 480
events = []  # (tick, bytes)
for channel, program in ((0, 0), (1, 1), (2, 2), (3, 3)):
    events.append((0, bytes([0xC0 | channel, program])))
def note(channel, key, start, length, velocity=110):
    events.append((start, bytes([0x90 | channel, key, velocity])))
    events.append((start + length, bytes([0x80 | channel, key, 0])))
melody = [60, 64, 67, 72, 67, 64, 60, 72]
for i, key in enumerate(melody):
    note(0, key, i * beat, beat - 40)
for i, key in enumerate([48, 48, 55, 55, 53, 53, 48, 48]):
    note(1, key - 12, i * beat, beat - 20)
for i in range(16):
    note(2, 60, i * beat // 2, beat // 4, 80)
for i in range(0, 8, 2):
    note(3, 60, i * beat, beat // 2)
events.sort(key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80))
track, now = b"", 0
for tick, data in events:
    track += var(tick - now) + data
    now = tick
track += var(beat) + b"\xff\x2f\x00"
with open(sys.argv[1], "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, beat))
    f.write(b"MTrk" + struct.pack(">I", len(track)) + track)
EOF

# (FluidSynth notes that the SoundFont has no drum kit for MIDI channel 10,
# which the phrase does not use.)
fluidsynth -n -i -q -r 44100 -R 0 -C 0 -F "$out/phrase.wav" "$font" "$out/phrase.mid" \
  2> >(grep -v "No preset found on channel 9" >&2) ||
  fail "FluidSynth did not render the phrase"
[ -s "$out/phrase.wav" ] || fail "FluidSynth wrote no recording"
# The phrase lasts 4 s (8 beats at 120 a minute); the renderer goes on past its end.
sox "$out/phrase.wav" -n remix 1-2 trim 0 4.3 rate 8k spectrogram -x 1200 -y 400 -z 90 \
  -t "tarnwick-demo.it as a SoundFont, played by FluidSynth: lead, bass, hi-hat and kick" \
  -c "tarnwick grab --instruments --format sf2; fluidsynth -F" -o "$picture" ||
  fail "sox could not draw the spectrogram"
echo "SoundFont: $font"
echo "Recording: $out/phrase.wav"
echo "Spectrogram: $picture"
