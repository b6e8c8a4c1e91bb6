#!/usr/bin/env bash
# Runs every benchmark and prints its figures: the scan and sample benchmarks
# (native, Google Benchmark) and the decode thread's cost per second of audio
# (the plug-in under Wine with the stand-in player and sound library), and
# the ripper's batch grab beside a per-module loop and libxmp's load, and its
# parallel batch beside a serial one and beside writing its files alone. Each
# ratio is printed beside its target, and all of them again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
for preset in native win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT

echo "== Scan: scanImage beside memchr"
build/native/bench/scanBenchmark --benchmark_counters_tabular=true | tee -a "$figures"
echo
echo "== Samples: IT decompression, WAV image build, decoding beside libxmp's load"
build/native/bench/samplesBenchmark --benchmark_counters_tabular=true | tee -a "$figures"
echo
echo "== Ripper: every sample of the development corpus, one batch beside a per-module loop and libxmp's load"
bash bench/ripperBench.sh build/native | tee -a "$figures"
echo
echo "== Ripper in parallel: a batch of 1000 modules and more, -j 8 beside -j 1 and beside writing its files alone"
bash bench/parallelGrabBench.sh build/native | tee -a "$figures"
echo
echo "== Playback: decode thread cost and seek delay (under Wine)"
source tools/wine-session.sh
trap 'stopWineSession; rm -f "$figures"' EXIT
startWineSession
export DISPLAY="$TARNWICK_DISPLAY"
export TARNWICK_SOURCE_DIR="$(pwd)" TARNWICK_BINARY_DIR="$(pwd)/build/win32"
wine build/win32/tests/playback/decodeBenchmark.exe | tee -a "$figures"
echo
echo "== Figures beside their targets"
grep -a "target" "$figures" || true
