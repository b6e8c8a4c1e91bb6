#!/usr/bin/env bash
# The ripper's batch in parallel: one `tarnwick grab` of at least 1000
# modules (copies of the development corpus, each copy in a folder of its
# own) with -j 8 beside -j 1, and beside writing the same files alone with
# the tool's write routine and 8 threads (bench/writeFilesAlone: the floor).
#   bench/parallelGrabBench.sh BUILD_DIR [RUNS]
# The -j 8 and -j 1 runs alternate, RUNS of each (default 5); each figure is
# a median. Run with the output on the build's file system and on a memory
# file system (TARNWICK_BENCH_MEMORY_DIR, default /dev/shm), where the file
# system's own scaling, printed beside, does not hide the tool's. Targets:
# speed-up of -j 8 over -j 1 at least 4.8 (0.6 per job),
# on a machine of at least 8 cores; the -j 8 grab at most 2 times its floor.
set -euo pipefail
build=${1:?usage: parallelGrabBench.sh BUILD_DIR [RUNS]}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
tool="$build/cli/tarnwick"
floor="$build/bench/writeFilesAlone"
cache="$build/conformance-cache"
for program in "$tool" "$floor"; do
  [ -x "$program" ] || { echo "parallelGrabBench: $program is not built" >&2; exit 1; }
done
[ -d "$cache/tree" ] || bash "$here/../tests/conformance/fetchModules.sh" "$cache" >/dev/null
corpus="$cache/tree"
scratch="$build/parallel-grab-bench"
cores=$(nproc)

# The modules of the corpus, as the tool recognises them.
mapfile -t modules < <("$tool" list -r "$corpus" 2>/dev/null | sed -n 's/^\(.*\): \(IT\|XM\|S3M\|MOD\) module, [0-9]* samples\?\( (.*)\)\?$/\1/p')
((${#modules[@]})) || { echo "parallelGrabBench: no module found under $corpus" >&2; exit 1; }
copies=$(((1000 + ${#modules[@]} - 1) / ${#modules[@]}))

# The batch: hard links to the corpus's modules, a folder per copy.
rm -rf "$scratch"; mkdir -p "$scratch/in"
batch=()
for ((c = 1; c <= copies; c++)); do
  mkdir -p "$scratch/in/copy$c"
  for ((m = 0; m < ${#modules[@]}; m++)); do
    name="$scratch/in/copy$c/$m-$(basename "${modules[m]}")"
    ln "${modules[m]}" "$name" 2>/dev/null || cp "${modules[m]}" "$name"
    batch+=("$name")
  done
done

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One grab of the batch with JOBS jobs into a fresh folder; prints its
# milliseconds. A status above 1 (not a refused file of the corpus) stops.
grabOnce() { # JOBS OUT
  rm -rf "$2"
  local start end status=0
  start=$(now)
  "$tool" grab -j "$1" -o "$2" "${batch[@]}" >/dev/null 2>"$2.log" || status=$?
  end=$(now)
  ((status <= 1)) || { echo "parallelGrabBench: grab -j $1 failed with status $status: $(tail -1 "$2.log")" >&2; exit 1; }
  echo $(((end - start) / 1000000))
}

# The first grab: the files the floor writes again, and the output the
# others must match.
grabOnce 8 "$scratch/reference" >/dev/null
files=$(find "$scratch/reference" -type f | wc -l)
bytes=$(du -sb "$scratch/reference" | cut -f1)
summary=$(tail -1 "$scratch/reference.log")
load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "batch: ${#modules[@]} corpus modules x $copies = ${#batch[@]} modules, $files files, $((bytes / 1048576)) MiB ($summary)"
echo "machine: $cores cores, load average $load at the start; medians of $runs runs"

floorOnce() { # THREADS OUT
  rm -rf "$2"
  local line
  line=$("$floor" "$1" "$scratch/reference" "$2") || { echo "parallelGrabBench: writeFilesAlone failed" >&2; exit 1; }
  awk '{ print $(NF - 1) }' <<<"$line"
  rm -rf "$2"
}

# The runs with the output under OUT_ROOT: -j 8 and -j 1 in turn, and the
# floor with 8 threads and with 1 (how far the file system itself scales).
measure() { # LABEL OUT_ROOT
  local label=$1 root=$2 serialTimes=() parallelTimes=() floorTimes=() floorOneTimes=()
  for ((i = 0; i < runs; i++)); do
    parallelTimes+=("$(grabOnce 8 "$root/out")")
    serialTimes+=("$(grabOnce 1 "$root/out")")
    floorTimes+=("$(floorOnce 8 "$root/floor")")
    floorOneTimes+=("$(floorOnce 1 "$root/floor")")
  done
  # The last grab, on one job, wrote what the first did on eight.
  diff -r "$scratch/reference" "$root/out" >/dev/null || { echo "parallelGrabBench: -j 1 and -j 8 wrote different files" >&2; exit 1; }
  rm -rf "$root/out" "$root/out.log"
  local parallel serial floorMs floorOne
  parallel=$(printf '%s\n' "${parallelTimes[@]}" | median)
  serial=$(printf '%s\n' "${serialTimes[@]}" | median)
  floorMs=$(printf '%s\n' "${floorTimes[@]}" | median)
  floorOne=$(printf '%s\n' "${floorOneTimes[@]}" | median)
  echo "-- output on $label"
  awk -v p="$parallel" -v s="$serial" -v f="$floorMs" -v f1="$floorOne" -v n="$files" -v cores="$cores" -v label="$label" 'BEGIN {
    printf "%-56s %9.1f ms  %9.0f files/s\n", "tarnwick grab -j 1", s, n / (s / 1000)
    printf "%-56s %9.1f ms  %9.0f files/s\n", "tarnwick grab -j 8", p, n / (p / 1000)
    printf "%-56s %9.1f ms  %9.0f files/s\n", "the same files written alone, 1 thread", f1, n / (f1 / 1000)
    printf "%-56s %9.1f ms  %9.0f files/s\n", "the same files written alone, 8 threads (the floor)", f, n / (f / 1000)
    printf "writing alone, 1 thread / 8 threads (the file system): %.2f\n", f1 / f
    if (cores >= 8) printf "grab -j 1 / grab -j 8, %s: %.2f   (target: at least 4.8)\n", label, s / p
    else printf "grab -j 1 / grab -j 8, %s: %.2f   (no target: fewer than 8 cores)\n", label, s / p
    printf "grab -j 8 / its floor, %s: %.2f   (target: at most 2)\n", label, p / f
  }'
}

measure "the build's file system" "$scratch"
# In memory the file system is out of the way: what is left is the tool's
# own parallelism.
memory=${TARNWICK_BENCH_MEMORY_DIR:-/dev/shm}
if [ -d "$memory" ] && [ -w "$memory" ]; then
  inMemory=$(mktemp -d "$memory/tarnwick-grab-bench.XXXXXX")
  measure "a memory file system ($memory)" "$inMemory"
  rm -rf "$inMemory"
else
  echo "-- no memory file system at $memory (TARNWICK_BENCH_MEMORY_DIR names one): that half is not measured"
fi
rm -rf "$scratch"
