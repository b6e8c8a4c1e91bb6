#!/usr/bin/env bash
# The demo's recording report on what a cut or failed run leaves: one line
# that says what is wrong and exit status 1, never a traceback; a whole
# recording of the song passes.
set -uo pipefail
source "$(dirname "$0")/scriptChecks.sh"
cd "$testsRoot"

# A reference song of 4410 frames and WAVE files made from it.
python3 - "$scratch" <<'PY'
import struct, sys, wave
folder = sys.argv[1]
frames = [(i * 7 % 2000 - 1000, -(i * 7 % 2000 - 1000)) for i in range(4410)]
pcm = b"".join(struct.pack("<hh", l, r) for l, r in frames)
open(folder + "/song.raw", "wb").write(pcm)
def save(name, data, rate=44100):
    with wave.open(folder + "/" + name, "wb") as w:
        w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate); w.writeframes(data)
save("whole.wav", pcm)
save("short.wav", pcm[: len(pcm) // 2])
save("silent.wav", b"")
whole = open(folder + "/whole.wav", "rb").read()
open(folder + "/cut.wav", "wb").write(whole[: 44 + 1000])   # the header promises more
open(folder + "/header.wav", "wb").write(whole[:20])
open(folder + "/text.wav", "wb").write(b"not a recording at all\n")
open(folder + "/empty.raw", "wb").write(b"")
PY

report() { python3 tools/recordingReport.py "$@" >"$scratch/out" 2>"$scratch/err"; }
while IFS='|' read -r name recording reference message; do
  report "$scratch/$recording" "$scratch/$reference"
  expectStatus "$name" 1 $? "$scratch/err"
  expectLine "$name" "$scratch/err" "$message"
  expectNoLine "$name" "$scratch/err" "Traceback"
  [ "$(wc -l <"$scratch/err")" -eq 1 ] || failCheck "$name: more than one line on standard error"
done <<'CASES'
no recording|absent.wav|song.raw|no recording: 
header cut short|header.wav|song.raw|is not a whole WAVE file
not a WAVE file|text.wav|song.raw|is not a whole WAVE file
no reference|whole.wav|absent.raw|cannot be read
empty reference|whole.wav|empty.raw|holds no audio
CASES

# Recordings that are WAVE files but not the whole song: the report says so
# on its own lines, and fails.
for recording in short.wav cut.wav silent.wav; do
  report "$scratch/$recording" "$scratch/song.raw"
  expectStatus "$recording" 1 $? "$scratch/out"
  expectLine "$recording" "$scratch/out" "the song did not play to its end"
  expectNoLine "$recording" "$scratch/err" "Traceback"
done

report "$scratch/whole.wav" "$scratch/song.raw"
expectStatus "the whole song" 0 $? "$scratch/out"
expectLine "the whole song" "$scratch/out" "identical, sample for sample"
finish
