#!/usr/bin/env bash
# What grab writes, against the programs that write the same bytes: FLAC
# files by `tarnwick grab --format flac` beside the flac encoder at the same
# level on the same samples (as WAVE files), and the WAVE grab beside a plain
# copy of the files it writes. Both sides run one file at a time; the grab
# is also timed as it runs by default, one job per core.
#   bench/sampleFilesBench.sh BUILD_DIR [RUNS]
# Prints each figure's median over RUNS runs (default 5), the megabytes of
# samples per second and the ratios beside their targets: the FLAC write at
# most as slow as the encoder (the work is the same library's), the WAVE
# grab at most 1.4 times the copy; the CPU time each took is printed beside.
set -euo pipefail
build=${1:?usage: sampleFilesBench.sh BUILD_DIR [RUNS]}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
tool="$build/cli/tarnwick"
cache="$build/conformance-cache"
[ -x "$tool" ] || { echo "sampleFilesBench: $tool is not built" >&2; exit 1; }
command -v flac >/dev/null || { echo "sampleFilesBench: the flac encoder is missing (tools/setup.sh installs it)" >&2; exit 1; }
[ -d "$cache/tree" ] || bash "$here/../tests/conformance/fetchModules.sh" "$cache" >/dev/null
scratch="$build/sample-files-bench"

mapfile -t modules < <("$tool" list -r "$cache/tree" 2>/dev/null | sed -n 's/^\(.*\): \(IT\|XM\|S3M\|MOD\) module, [0-9]* samples\?\( (.*)\)\?$/\1/p')
((${#modules[@]})) || { echo "sampleFilesBench: no module found under $cache/tree" >&2; exit 1; }

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The CPU time the shell's finished children have taken, in microseconds
# (`times` run in this shell, not in a subshell of its own).
cpuFile=$(mktemp)
trap 'rm -f "$cpuFile"' EXIT
cpuSoFar() { # sets cpuNow
  times >"$cpuFile"
  cpuNow=$(awk 'END {
    total = 0
    for (i = 1; i <= NF; i++) { split($i, p, "m"); sub("s", "", p[2]); total += p[1] * 60 + p[2] }
    printf "%d", total * 1000000
  }' "$cpuFile")
}

# Runs "$@" RUNS times, each into an empty folder OUT; prints the median in
# milliseconds of wall time and, after it, of CPU time (user and system, of
# the command's processes: less moved by a busy machine). Status 1 of the
# tool (samples of the corpus cut short) is part of the work; anything else
# stops the benchmark.
timeRuns() {
  local out=$1; shift
  local times=() cpus=()
  for ((i = 0; i < runs; i++)); do
    rm -rf "$out"; mkdir -p "$out"
    local start end cpuStart cpuEnd cpuNow status=0
    cpuSoFar
    cpuStart=$cpuNow
    start=$(now)
    "$@" >/dev/null 2>&1 || status=$?
    end=$(now)
    cpuSoFar
    cpuEnd=$cpuNow
    ((status <= 1)) || { echo "sampleFilesBench: '$*' failed with status $status" >&2; exit 1; }
    times+=($(((end - start) / 1000)))
    cpus+=($((cpuEnd - cpuStart)))
  done
  printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }')" \
    "$(printf '%s\n' "${cpus[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }')"
}

# The same samples as WAVE files, the encoder's input and the copy's.
rm -rf "$scratch"; mkdir -p "$scratch"
"$tool" grab -j 1 --no-smpl -o "$scratch/wave" "${modules[@]}" >/dev/null 2>&1 || true
mapfile -t waves < <(find "$scratch/wave" -type f -name '*.wav' | sort)
((${#waves[@]})) || { echo "sampleFilesBench: no WAVE file was written" >&2; exit 1; }
megabytes=$(du -sb "$scratch/wave" | awk '{ printf "%.2f", $1 / 1048576 }')

flacCopy="$scratch/flac-out"
encode() { flac -5 -s -f --output-prefix="$flacCopy/" "${waves[@]}"; }
copy() { cp -r "$scratch/wave/." "$scratch/copy/"; }
# The encoder names its files after the WAVE files, which share names across modules.
read -r ours oursCpu < <(timeRuns "$scratch/ours" "$tool" grab -j 1 --format flac -o "$scratch/ours" "${modules[@]}")
read -r theirs theirsCpu < <(timeRuns "$flacCopy" encode)
read -r grabbed grabbedCpu < <(timeRuns "$scratch/grab" "$tool" grab -j 1 -o "$scratch/grab" "${modules[@]}")
read -r parallel parallelCpu < <(timeRuns "$scratch/grab" "$tool" grab -o "$scratch/grab" "${modules[@]}")
read -r copied copiedCpu < <(timeRuns "$scratch/copy" copy)
[ -n "$copiedCpu" ] || { echo "sampleFilesBench: a measurement gave no figure" >&2; exit 1; }
files=$(find "$scratch/grab" -type f | wc -l)
rm -rf "$scratch"

echo "samples: ${#modules[@]} modules, $files files, $megabytes MB as WAVE; $(uptime | sed 's/^ *//')"
awk -v o="$ours" -v t="$theirs" -v g="$grabbed" -v p="$parallel" -v c="$copied" -v mb="$megabytes" -v cores="$(nproc)" \
    -v gc="$grabbedCpu" -v cc="$copiedCpu" -v oc="$oursCpu" -v tc="$theirsCpu" 'BEGIN {
  printf "%-48s %9.1f ms  %7.1f MB/s\n", "tarnwick grab --format flac (level 5, -j 1)", o, mb / (o / 1000)
  printf "%-48s %9.1f ms  %7.1f MB/s\n", "flac -5 on the same samples as WAVE files", t, mb / (t / 1000)
  printf "%-48s %9.1f ms  %7.1f MB/s\n", "tarnwick grab (WAVE, -j 1)", g, mb / (g / 1000)
  printf "%-48s %9.1f ms  %7.1f MB/s\n", "tarnwick grab (WAVE, one job per core: " cores ")", p, mb / (p / 1000)
  printf "%-48s %9.1f ms  %7.1f MB/s\n", "cp of the same WAVE files", c, mb / (c / 1000)
  printf "FLAC write / flac encoder:  %.3f   (target: at most 1)\n", o / t
  printf "WAVE grab / plain copy:     %.3f   (target: at most 1.4; both one file at a time, the grab also decodes)\n", g / c
  printf "WAVE grab, one job per core / plain copy: %.3f\n", p / c
  printf "CPU time: grab --format flac %.1f ms, flac %.1f ms; WAVE grab %.1f ms, cp %.1f ms\n", oc, tc, gc, cc
  printf "WAVE grab / plain copy in CPU time: %.3f\n", gc / cc
}'
