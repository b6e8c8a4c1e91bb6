#!/usr/bin/env bash
# The ripper's batch in parallel: one `tarnwick grab` of at least 1000
# modules (copies of the development corpus, each copy in a folder of its
# own) with -j 8 beside -j 1, each beside its floor: bench/writeFilesAlone,
# a whole process that reads the same modules and writes files of the same
# names and sizes with the tool's write routine on as many threads, and
# nothing else. Both are timed from outside, start to exit.
#   bench/parallelGrabBench.sh BUILD_DIR [RUNS]
# The runs alternate, RUNS of each (default 5); each figure is a median.
# Measured on a quiet machine and again beside a background load that the
# benchmark starts and stops itself (one busy thread per core), with the
# output on the build's file system and on a memory file system
# (TARNWICK_BENCH_MEMORY_DIR, default /dev/shm), where the file system's
# own scaling, printed beside, does not hide the tool's. The load is
# printed: the load average and the threads ready to run, sampled during the
# runs, and the cores each program kept busy (beside the load, the share of
# the machine the scheduler gave it: a lone thread that shares its core with
# a busy one gets half of it, one that has a core to itself all of it). Last, the peak memory of a grab of the corpus and of 100 copies of
# it, at -j 1 and -j 15.
# Targets (on a machine of at least 8 cores): -j 8 at least 5 times as fast
# as -j 1 when quiet and 4 times under the load; -j 8 at most 2 times its
# floor; the peak at 100 copies within 10 % of the peak at one.
set -euo pipefail
build=${1:?usage: parallelGrabBench.sh BUILD_DIR [RUNS]}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
tool="$build/cli/tarnwick"
floor="$build/bench/writeFilesAlone"
cache="$build/conformance-cache"
for program in "$tool" "$floor" /usr/bin/time; do
  [ -x "$program" ] || { echo "parallelGrabBench: $program is not there (tools/setup.sh installs GNU time)" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "parallelGrabBench: python3 is missing" >&2; exit 1; }
[ -d "$cache/tree" ] || bash "$here/../tests/conformance/fetchModules.sh" "$cache" >/dev/null
corpus="$cache/tree"
scratch="$build/parallel-grab-bench"
cores=$(nproc)
memory=${TARNWICK_BENCH_MEMORY_DIR:-/dev/shm}
inMemory=""

# The background load: one busy process per core, each its own PID, all
# stopped when the benchmark ends however it ends.
loadPids=()
startLoad() {
  for ((i = 0; i < cores; i++)); do
    (trap - INT TERM; while :; do :; done) &
    loadPids+=($!)
  done
  sleep 2  # the scheduler has them all running
}
stopLoad() {
  local pid
  for pid in "${loadPids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loadPids[@]}"; do wait "$pid" 2>/dev/null || true; done
  loadPids=()
}
# The threads ready to run, every 0.2 s into FILE, while a measurement runs.
samplerPid=""
startSampling() { # FILE
  (while :; do cut -d' ' -f4 /proc/loadavg | cut -d/ -f1 >>"$1"; sleep 0.2; done) &
  samplerPid=$!
}
stopSampling() {
  [ -z "$samplerPid" ] || { kill "$samplerPid" 2>/dev/null || true; wait "$samplerPid" 2>/dev/null || true; }
  samplerPid=""
}
cleanUp() {
  stopSampling
  stopLoad
  [ -z "$inMemory" ] || rm -rf "$inMemory"
  rm -rf "$scratch"
}
trap cleanUp EXIT

# The modules of the corpus, as the tool recognises them.
mapfile -t modules < <("$tool" list -r "$corpus" 2>/dev/null | sed -n 's/^\(.*\): \(IT\|XM\|S3M\|MOD\) module, [0-9]* samples\?\( (.*)\)\?$/\1/p')
((${#modules[@]})) || { echo "parallelGrabBench: no module found under $corpus" >&2; exit 1; }
copies=$(((1000 + ${#modules[@]} - 1) / ${#modules[@]}))

# COUNT copies of the corpus's modules as hard links, a folder per copy,
# under FOLDER; their paths, in order, are appended to the array NAME.
linkCopies() { # FOLDER COUNT [NAME]
  local c m name
  for ((c = 1; c <= $2; c++)); do
    mkdir -p "$1/copy$c"
    for ((m = 0; m < ${#modules[@]}; m++)); do
      name="$1/copy$c/$m-$(basename "${modules[m]}")"
      ln "${modules[m]}" "$name" 2>/dev/null || cp "${modules[m]}" "$name"
      [ -z "${3:-}" ] || eval "$3+=(\"\$name\")"
    done
  done
}
rm -rf "$scratch"; mkdir -p "$scratch/in"
batch=()
linkCopies "$scratch/in" "$copies" batch

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The cores a run kept busy: its processor time (user and system, as GNU
# time wrote it to FILE) over its wall time in milliseconds. Beside a load,
# this is the share of the machine the scheduler gave it.
coresBusy() { # FILE MILLISECONDS
  awk -v ms="$2" 'END { if (NF < 2 || ms <= 0) exit 1; printf "%.2f", ($1 + $2) * 1000 / ms }' "$1" ||
    { echo "parallelGrabBench: no processor time was recorded in $1" >&2; exit 1; }
}

# One grab of the batch with JOBS jobs into a fresh folder; prints its
# milliseconds and the cores it kept busy. A status above 1 (not a refused
# file of the corpus) stops.
grabOnce() { # JOBS OUT
  rm -rf "$2"
  local start end status=0 ms
  start=$(now)
  /usr/bin/time -f '%U %S' -o "$2.cpu" "$tool" grab -j "$1" -o "$2" "${batch[@]}" >/dev/null 2>"$2.log" || status=$?
  end=$(now)
  ((status <= 1)) || { echo "parallelGrabBench: grab -j $1 failed with status $status: $(tail -1 "$2.log")" >&2; exit 1; }
  ms=$(((end - start) / 1000000))
  echo "$ms $(coresBusy "$2.cpu" "$ms")"
}

# The first grab: the output the others must match, and from its report
# the floor's manifest: each module and the names and sizes of its files.
rm -rf "$scratch/reference"
"$tool" grab --json -j 8 -o "$scratch/reference" "${batch[@]}" >"$scratch/reference.json" 2>"$scratch/reference.log" || (($? <= 1)) ||
  { echo "parallelGrabBench: the first grab failed: $(tail -1 "$scratch/reference.log")" >&2; exit 1; }
python3 - "$scratch/reference.json" "$scratch/reference" >"$scratch/manifest" <<'EOF'
import json, os, sys
report, root = sys.argv[1], sys.argv[2]
for module in json.load(open(report)):
    print("M\t" + module["file"])
    for f in module["files"]:
        if f["result"] in ("written", "cut short"):
            print("F\t%d\t%s" % (os.path.getsize(f["path"]), os.path.relpath(f["path"], root)))
EOF
files=$(find "$scratch/reference" -type f | wc -l)
planned=$(grep -c '^F' "$scratch/manifest")
((files == planned)) || { echo "parallelGrabBench: the report names $planned files, the grab wrote $files" >&2; exit 1; }
bytes=$(du -sb "$scratch/reference" | cut -f1)
summary=$(tail -1 "$scratch/reference.log")
echo "batch: ${#modules[@]} corpus modules x $copies = ${#batch[@]} modules, $files files, $((bytes / 1048576)) MiB ($summary)"
echo "machine: $cores cores; $(uptime | sed 's/^ *//') at the start; medians of $runs runs"

floorOnce() { # THREADS OUT
  rm -rf "$2"
  local start end ms
  start=$(now)
  /usr/bin/time -f '%U %S' -o "$2.cpu" "$floor" "$1" "$scratch/manifest" "$2" >/dev/null ||
    { echo "parallelGrabBench: writeFilesAlone failed" >&2; exit 1; }
  end=$(now)
  rm -rf "$2"
  ms=$(((end - start) / 1000000))
  echo "$ms $(coresBusy "$2.cpu" "$ms")"
}

# The runs with the output under OUT_ROOT: -j 8 and -j 1 in turn, and the
# floor on 8 threads and on 1; LOAD says whether the background load runs.
measure() { # LABEL OUT_ROOT LOAD
  local label=$1 root=$2 loaded=$3 serialTimes=() parallelTimes=() floorTimes=() floorOneTimes=()
  local samples="$scratch/ready-threads"
  : >"$samples"
  [ "$loaded" = no ] || startLoad
  startSampling "$samples"
  for ((i = 0; i < runs; i++)); do
    parallelTimes+=("$(grabOnce 8 "$root/out")")
    serialTimes+=("$(grabOnce 1 "$root/out")")
    floorTimes+=("$(floorOnce 8 "$root/floor")")
    floorOneTimes+=("$(floorOnce 1 "$root/floor")")
  done
  stopSampling
  local average ready
  average=$(cut -d' ' -f1-3 /proc/loadavg)
  ready=$(median <"$samples")
  [ "$loaded" = no ] || stopLoad
  # The last grab, on one job, wrote what the first did on eight.
  diff -r "$scratch/reference" "$root/out" >/dev/null || { echo "parallelGrabBench: -j 1 and -j 8 wrote different files" >&2; exit 1; }
  rm -rf "$root/out" "$root/out.log" "$root/out.cpu" "$root/floor.cpu"
  local parallel serial floorMs floorOne
  parallel=$(printf '%s\n' "${parallelTimes[@]}" | cut -d' ' -f1 | median)
  serial=$(printf '%s\n' "${serialTimes[@]}" | cut -d' ' -f1 | median)
  floorMs=$(printf '%s\n' "${floorTimes[@]}" | cut -d' ' -f1 | median)
  floorOne=$(printf '%s\n' "${floorOneTimes[@]}" | cut -d' ' -f1 | median)
  local busy
  busy=$(for times in serialTimes parallelTimes floorOneTimes floorTimes; do
    eval "printf '%s\n' \"\${$times[@]}\"" | cut -d' ' -f2 | median
  done | paste -sd' ')
  local condition="quiet"
  [ "$loaded" = no ] || condition="loaded"
  echo "-- output on $label, $([ "$loaded" = no ] && echo "no load of ours" || echo "beside $cores busy threads (one per core)")"
  echo "load: load average $average at the end; threads ready to run during the runs (median): $ready"
  read -r busySerial busyParallel busyFloorOne busyFloor <<<"$busy"
  echo "cores kept busy (processor time / wall time, median): grab -j 1 $busySerial, grab -j 8 $busyParallel; the floor, 1 thread $busyFloorOne, 8 threads $busyFloor"
  awk -v p="$parallel" -v s="$serial" -v f="$floorMs" -v f1="$floorOne" -v n="$files" -v cores="$cores" -v label="$label" \
      -v condition="$condition" -v want="$([ "$loaded" = no ] && echo 5 || echo 4)" 'BEGIN {
    printf "%-56s %9.1f ms  %9.0f files/s\n", "tarnwick grab -j 1", s, n / (s / 1000)
    printf "%-56s %9.1f ms  %9.0f files/s\n", "tarnwick grab -j 8", p, n / (p / 1000)
    printf "%-56s %9.1f ms  %9.0f files/s\n", "the floor, 1 thread", f1, n / (f1 / 1000)
    printf "%-56s %9.1f ms  %9.0f files/s\n", "the floor, 8 threads", f, n / (f / 1000)
    printf "the floor, 1 thread / 8 threads (the file system and the machine): %.2f\n", f1 / f
    if (cores >= 8) printf "grab -j 1 / grab -j 8, %s, %s: %.2f   (target: at least %s)\n", condition, label, s / p, want
    else printf "grab -j 1 / grab -j 8, %s, %s: %.2f   (no target: fewer than 8 cores)\n", condition, label, s / p
    printf "grab -j 8 / its floor, %s, %s: %.2f   (target: at most 2)\n", condition, label, p / f
    printf "grab -j 1 / its floor, %s, %s: %.2f\n", condition, label, s / f1
  }'
}

measure "the build's file system" "$scratch" no
measure "the build's file system" "$scratch" yes
# In memory the file system is out of the way: what is left is the tool's
# own parallelism.
if [ -d "$memory" ] && [ -w "$memory" ]; then
  inMemory=$(mktemp -d "$memory/tarnwick-grab-bench.XXXXXX")
  measure "a memory file system ($memory)" "$inMemory" no
  measure "a memory file system ($memory)" "$inMemory" yes
else
  echo "-- no memory file system at $memory (TARNWICK_BENCH_MEMORY_DIR names one): that half is not measured"
fi

# Peak memory: the corpus once and 100 times over (folders walked with -r),
# the largest of three runs each, output into a fresh folder.
rm -rf "$scratch/in"
mkdir -p "$scratch/once" "$scratch/hundred"
linkCopies "$scratch/once" 1
linkCopies "$scratch/hundred" 100
peakOnce() { # JOBS FOLDER
  local out="${inMemory:-$scratch}/peak" peak=0 kb status
  for ((i = 0; i < 3; i++)); do
    rm -rf "$out"
    status=0
    /usr/bin/time -f '%M' -o "$scratch/peak.kb" "$tool" grab -r -j "$1" -o "$out" "$2" >/dev/null 2>"$scratch/peak.log" || status=$?
    ((status <= 1)) || { echo "parallelGrabBench: grab -r -j $1 $2 failed with status $status: $(tail -1 "$scratch/peak.log")" >&2; exit 1; }
    kb=$(tail -1 "$scratch/peak.kb")
    ((kb > peak)) && peak=$kb
  done
  rm -rf "$out"
  echo "$peak"
}
echo "-- peak memory of a grab (largest of 3 runs, KiB), the corpus once (${#modules[@]} modules) and 100 times"
for jobs in 1 15; do
  once=$(peakOnce "$jobs" "$scratch/once")
  hundred=$(peakOnce "$jobs" "$scratch/hundred")
  awk -v o="$once" -v h="$hundred" -v j="$jobs" 'BEGIN {
    printf "%-56s %9d KiB\n", "tarnwick grab -j " j ", the corpus once", o
    printf "%-56s %9d KiB\n", "tarnwick grab -j " j ", the corpus 100 times", h
    printf "peak at 100 times / peak at once, -j %s: %.3f   (target: at most 1.1)\n", j, h / o
  }'
done
