#!/usr/bin/env bash
# The long fuzzing run: each target of the fuzzing build in turn (or only the
# ones named) for MINUTES on WORKERS processes (libFuzzer's fork mode), from
# a copy of its kept corpus. Prints each target's executions and their rate;
# a finding fails the run. What a run adds to a corpus and any finding stay
# in build/fuzz/long/<target>/ (merge new inputs into fuzz/corpus/ with the
# target's -merge=1 when they are worth keeping).
#   tools/fuzz-long.sh [MINUTES [WORKERS [TARGET...]]]     (defaults: 20, 12, all)
set -uo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-20}
workers=${2:-12}
shift $(( $# < 2 ? $# : 2 ))
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
dir=build/fuzz/fuzz
[ -f "$dir/targets.txt" ] || { echo "no fuzz targets: build the native-fuzz preset first"; exit 1; }
failed=0
while read -r name corpus dictionary; do
  [ -x "$dir/$name" ] || continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  out=build/fuzz/long/$name
  rm -rf "$out"
  mkdir -p "$out/corpus"
  cp -r "$corpus"/. "$out/corpus/"
  dict=-dict=fuzz/modules.dict
  [ -n "${dictionary:-}" ] && dict=-dict=$dictionary
  echo "fuzzing $name for ${minutes} min on $workers workers"
  "$dir/$name" "$dict" -fork="$workers" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$out/" "$out/corpus" >"$out/log" 2>&1
  status=$?
  # Fork mode's status lines begin with the executions of all workers: "#N: cov: ...".
  executions=$(grep -ao '^#[0-9]*:' "$out/log" | tail -1 | tr -dc '0-9')
  executions=${executions:-0}
  echo "  $executions executions, $((executions / (seconds > 0 ? seconds : 1))) a second on all workers"
  if [ "$status" -ne 0 ] || ls "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-* >/dev/null 2>&1; then
    echo "FINDING in $name (see $out):"; tail -30 "$out/log"; failed=1
  fi
done < "$dir/targets.txt"
exit $failed
