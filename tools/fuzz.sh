#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzzing build for a bounded time each,
# starting from its kept corpus. A finding fails the run. The long run, on
# many workers, is tools/fuzz-long.sh.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
dir=build/fuzz/fuzz
failed=0
found=0
# "name corpus [dictionary]" a line, written by the fuzzing build.
while read -r name corpus dictionary; do
  target="$dir/$name"
  [ -x "$target" ] || continue
  work=$(mktemp -d)
  dict=()
  [ -n "${dictionary:-}" ] && dict=(-dict="$dictionary")
  [ -z "${dictionary:-}" ] && [ -f fuzz/modules.dict ] && dict=(-dict=fuzz/modules.dict)
  found=$((found + 1))
  echo "fuzzing $name for ${seconds}s"
  if ! "$target" "${dict[@]}" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
       -artifact_prefix="$work/" "$work" "$corpus" >"$work/log" 2>&1; then
    echo "FINDING in $name:"; tail -40 "$work/log"; ls "$work"; failed=1
  fi
  rm -rf "$work"
done < <(cat "$dir/targets.txt" 2>/dev/null)
echo "fuzzed $found target(s)"
[ "$found" -gt 0 ] || { echo "no fuzz targets: build the native-fuzz preset first"; exit 1; }
exit $failed
