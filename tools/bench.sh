#!/usr/bin/env bash
# Runs every benchmark and prints its figures: the scan and sample benchmarks
# (native, Google Benchmark) and the decode thread's cost per second of audio
# (the plug-in under Wine with the stand-in player and sound library), and
# the ripper's batch grab beside a per-module loop and libxmp's load, its
# parallel batch beside a serial one and beside a floor that reads the same
# modules and writes the same files (on a quiet machine and beside a load of
# one busy thread per core that it starts and stops), its peak memory over
# one and 100 copies of the corpus, its FLAC and WAVE writing beside the
# flac encoder and a plain copy. Each
# ratio is printed beside its target, and all of them again at the end.
# A benchmark that fails, stops early or skips a measurement fails the run:
# a figure that was not measured is never left out in silence.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/steps.sh
runSetup || { echo "bench: the set-up failed, see above" >&2; exit 1; }
for preset in native win32; do
  buildPreset "$preset" || { echo "bench: the build of $preset failed, see above" >&2; exit 1; }
done

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
trap 'echo "bench: this step failed, so its figures were not measured: $BASH_COMMAND" >&2' ERR

echo "== Scan: scanImage beside memchr, over 1, 16 and 64 MiB images"
build/native/bench/scanBenchmark --benchmark_counters_tabular=true | tee -a "$figures"
echo
echo "== Samples: IT decompression, WAV image build, decoding beside libxmp's load"
build/native/bench/samplesBenchmark --benchmark_counters_tabular=true | tee -a "$figures"
echo
echo "== libxmp's reader in a process of its own beside the same read in the process, per module"
corpusModules=$(find build/native/conformance-cache/tree -type f \( -name '*.it' -o -name '*.xm' \) -size +64k 2>/dev/null | sort | head -n 3 | paste -sd: -)
TARNWICK_BENCH_MODULES="$corpusModules" build/native/bench/isolatedReaderBenchmark | tee -a "$figures"
echo
echo "== Ripper: every sample of the development corpus, one batch beside a per-module loop and libxmp's load"
bash bench/ripperBench.sh build/native | tee -a "$figures"
echo
echo "== Ripper in parallel: a batch of 1000 modules and more, -j 8 beside -j 1 and beside its floor, quiet and under load; peak memory"
bash bench/parallelGrabBench.sh build/native | tee -a "$figures"
echo
echo "== Sample files: FLAC beside the flac encoder, WAVE beside a plain copy"
bash bench/sampleFilesBench.sh build/native | tee -a "$figures"
echo
echo "== Playback: decode thread cost and seek delay (under Wine)"
source tools/wine-session.sh
trap 'stopWineSession; rm -f "$figures"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
startWineSession
export DISPLAY="$TARNWICK_DISPLAY"
export TARNWICK_SOURCE_DIR="$(pwd)" TARNWICK_BINARY_DIR="$(pwd)/build/win32"
wine build/win32/tests/playback/decodeBenchmark.exe | tee -a "$figures"
echo
echo "== Figures beside their targets"
grep -a "target" "$figures" || true

# What the programs' exit status does not tell: a Google Benchmark case that
# gave up, a test of a benchmark program that was skipped or failed, or one
# that never finished (its program ended before its closing summary).
problems=$(grep -aE 'ERROR OCCURRED|^\[  SKIPPED \]|^\[  FAILED  \]' "$figures" || true)
started=$(grep -acE '^\[ RUN      \]' "$figures" || true)
finished=$(grep -acE '^\[       OK \]' "$figures" || true)
if [ -n "$problems" ] || [ "$started" != "$finished" ]; then
  echo
  echo "bench: not every figure was measured:" >&2
  [ -z "$problems" ] || echo "$problems" | sed 's/^/  /' >&2
  [ "$started" = "$finished" ] || echo "  $((started - finished)) of $started benchmark tests did not finish" >&2
  exit 1
fi
