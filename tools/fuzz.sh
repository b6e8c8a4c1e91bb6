#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzzing build for a bounded time each,
# starting from its kept corpus. A finding fails the run.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
dir=build/fuzz/fuzz
failed=0
found=0
for target in "$dir"/fuzz*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="fuzz/corpus/${name#fuzz}"
  [ -d "$corpus" ] || corpus="fuzz/corpus/$name"
  work=$(mktemp -d)
  dict=()
  [ -f fuzz/modules.dict ] && dict=(-dict=fuzz/modules.dict)
  found=$((found + 1))
  echo "fuzzing $name for ${seconds}s"
  if ! "$target" "${dict[@]}" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
       -artifact_prefix="$work/" "$work" "$corpus" >"$work/log" 2>&1; then
    echo "FINDING in $name:"; tail -40 "$work/log"; ls "$work"; failed=1
  fi
  rm -rf "$work"
done
echo "fuzzed $found target(s)"
exit $failed
