#!/usr/bin/env bash
# Grabbing every sample of the development corpus: one `tarnwick grab` batch
# over the whole tree, beside starting the tool once per module, beside
# libxmp merely loading the same modules (and walking their samples).
#   bench/ripperBench.sh BUILD_DIR [RUNS]
# The batch is timed twice: on the module files (the input libxmp gets)
# and on the whole tree, walk included. Prints each figure's median over RUNS runs (default 5), files per second
# and the ratios. Target: the batch takes less time than libxmp's loading.
set -euo pipefail
build=${1:?usage: ripperBench.sh BUILD_DIR [RUNS]}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
tool="$build/cli/tarnwick"
libxmp="$build/bench/libxmpLoadAll"
cache="$build/conformance-cache"
[ -d "$cache/tree" ] || bash "$here/../tests/conformance/fetchModules.sh" "$cache" >/dev/null
corpus="$cache/tree"
scratch="$build/ripper-bench"
for program in "$tool" "$libxmp"; do
  [ -x "$program" ] || { echo "ripperBench: $program is not built (libxmpLoadAll needs libxmp-dev)" >&2; exit 1; }
done

# The modules of the corpus, as the tool recognises them.
mapfile -t modules < <("$tool" list -r "$corpus" 2>/dev/null | sed -n 's/^\(.*\): \(IT\|XM\|S3M\|MOD\) module, [0-9]* samples\?\( (.*)\)\?$/\1/p')
((${#modules[@]})) || { echo "no module found under $corpus" >&2; exit 1; }

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs "$@" RUNS times into a fresh output folder each time; prints the
# median in milliseconds. Exit status 1 (some file of the corpus refused) is
# part of the work; anything above it stops the benchmark.
timeRuns() {
  local times=()
  for ((i = 0; i < runs; i++)); do
    rm -rf "$scratch"; mkdir -p "$scratch"
    local start end
    start=$(now)
    local status=0
    "$@" >/dev/null 2>&1 || status=$?
    end=$(now)
    ((status <= 1)) || { echo "ripperBench: '$1' failed with status $status" >&2; exit 1; }
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }'
}

perModule() { for m in "${modules[@]}"; do "$tool" grab "$m" -o "$scratch" -f; done; }

rm -rf "$scratch"; mkdir -p "$scratch"
"$tool" grab -r "$corpus" -o "$scratch" 2>"$scratch.log" >/dev/null || true
files=$(find "$scratch" -type f | wc -l)
summary=$(tail -1 "$scratch.log")

batch=$(timeRuns "$tool" grab -o "$scratch" "${modules[@]}")
walk=$(timeRuns "$tool" grab -r "$corpus" -o "$scratch")
single=$(timeRuns perModule)
loaded=$(timeRuns "$libxmp" "${modules[@]}")
rm -rf "$scratch" "$scratch.log"

echo "corpus: ${#modules[@]} modules, $files files ($summary)"
awk -v b="$batch" -v w="$walk" -v s="$single" -v l="$loaded" -v f="$files" -v cores="$(nproc)" 'BEGIN {
  printf "%-52s %9.1f ms  %9.0f files/s\n", "tarnwick grab, the modules in one batch (" cores " cores)", b, f / (b / 1000)
  printf "%-52s %9.1f ms  %9.0f files/s\n", "tarnwick grab -r over the whole tree (walk included)", w, f / (w / 1000)
  printf "%-52s %9.1f ms  %9.0f files/s\n", "tarnwick grab, started once per module", s, f / (s / 1000)
  printf "%-52s %9.1f ms\n", "libxmp loading the same modules", l
  printf "batch / per-module loop: %.3f\n", b / s
  printf "batch / libxmp load:     %.3f   (target: below 1)\n", b / l
}'
