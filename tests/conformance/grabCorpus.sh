#!/usr/bin/env bash
# The tool over the real-world corpus: `tarnwick grab --recursive` on the
# unpacked packages and on packed copies of some of their modules writes
# every listed sample once, under safe names, and a second run writes and
# fails nothing.
#   grabCorpus.sh TOOL CACHE_DIR [RUNNER DEPACKOR]
# With RUNNER (Wine) the Windows tool runs through it, from a folder laid
# out as the release package lays it out: tarnwick.exe beside DEPACKOR.
# Exits 77 (skipped) when the cache holds no module.
set -uo pipefail
usage="usage: grabCorpus.sh TOOL CACHE_DIR [RUNNER DEPACKOR]"
tool=${1:?$usage}
cache=${2:?$usage}
runner=${3:-}
scratch="$(cd "$cache" && pwd)/grab-corpus${GRAB_SCAN_OPTION:+-as-plugin}"
rm -rf "$scratch"
mkdir -p "$scratch/packed" "$scratch/out"
fail() { echo "FAIL: $*"; exit 1; }

if [ -n "$runner" ]; then
  depackor=${4:?$usage}
  mkdir -p "$scratch/package"
  cp "$tool" "$depackor" "$scratch/package/"
  tool="$scratch/package/$(basename "$tool")"
fi
# GRAB_SCAN_OPTION=--as-plugin runs the batch as the plug-in's window lists
# and saves; unset, through the module's own tables.
scanOption=(${GRAB_SCAN_OPTION:-})
run() { local command=$1; shift; ${runner:+"$runner"} "$tool" "$command" "${scanOption[@]}" "$@"; }

# The Windows tool joins the folders it walks with backslashes.
mapfile -t modules < <(run list -r "$cache/tree" 2>/dev/null | sed -n 's/^\(.*\): [A-Z0-9 ()]* module, [0-9]* samples\? (listed by the .*)$/\1/p' |
  if [ -n "$runner" ]; then tr '\\' /; else cat; fi)
((${#modules[@]})) || { echo "!!! no module in $cache/tree: SKIPPED"; exit 77; }

# Every fifth module also packed, as the trackers' archives name them.
for ((i = 0; i < ${#modules[@]}; i += 5)); do
  m=${modules[$i]}
  base=$(basename "$m")
  case "$i" in
    *0) (cd "$(dirname "$m")" && zip -q -j "$scratch/packed/$i-${base%.*}.zip" "$base") ;;
    *) gzip -c "$m" >"$scratch/packed/$i-$base.gz" ;;
  esac
done

run grab -r "$cache/tree" "$scratch/packed" -o "$scratch/out" >"$scratch/first.out" 2>"$scratch/first.err"
status=$?
summary=$(tail -1 "$scratch/first.err")
echo "first run: $summary"
[ "$status" -eq 0 ] || { cat "$scratch/first.err"; fail "the first run exits $status"; }
samples=$(sed -n 's/.*modules\?, \([0-9]*\) samples\?,.*/\1/p' <<<"$summary")
written=$(sed -n 's/.* \([0-9]*\) files\? written.*/\1/p' <<<"$summary")
[ -n "$samples" ] && [ "$samples" = "$written" ] || fail "$samples samples but $written files written"
files=$(find "$scratch/out" -type f | wc -l)
[ "$files" -eq "$written" ] || fail "$written files reported, $files on disk"
[ "$(wc -l <"$scratch/first.out")" -eq "$written" ] || fail "standard output does not name every file written"
bad=$(find "$scratch/out" -name '*[<>:"\\|?*]*' -o -name "*[[:cntrl:]]*" | head -3)
[ -z "$bad" ] || fail "names that Windows or POSIX refuse: $bad"

run grab -r "$cache/tree" "$scratch/packed" -o "$scratch/out" >"$scratch/second.out" 2>"$scratch/second.err"
status=$?
summary=$(tail -1 "$scratch/second.err")
echo "second run: $summary"
[ "$status" -eq 0 ] || fail "the second run exits $status"
[ ! -s "$scratch/second.out" ] || fail "the second run wrote files"
grep -q " 0 files written, $written skipped (they exist; --force replaces them), 0 failed" <<<"$summary" || fail "the second run: $summary"
[ "$(find "$scratch/out" -type f | wc -l)" -eq "$files" ] || fail "the second run left other files"
rm -rf "$scratch"
echo "grab over the corpus: ${#modules[@]} modules, $written files, safe names, nothing written again"
