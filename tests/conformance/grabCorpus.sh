#!/usr/bin/env bash
# The tool over the real-world corpus: `tarnwick grab --recursive` on the
# unpacked packages and on packed copies of some of their modules writes
# every listed sample once, under safe names, and a second run writes and
# fails nothing. Natively, every WAVE, AIFF and FLAC file it writes is read
# by libsndfile's sndfile-info without an error or a warning.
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
samples=$(sed -n 's/.*modules\?, \([0-9]*\) samples\?,.*/\1/p' <<<"$summary")
written=$(sed -n 's/.* \([0-9]*\) files\? written.*/\1/p' <<<"$summary")
cut=$(sed -n 's/.* \([0-9]*\) cut short.*/\1/p' <<<"$summary")
cut=${cut:-0}
# Samples that real modules cut short are saved as far as they go and make the status 1.
if [ "$status" -ne 0 ] && ! { [ "$status" -eq 1 ] && [ "$cut" -gt 0 ] && grep -q ", 0 failed" <<<"$summary"; }; then
  cat "$scratch/first.err"; fail "the first run exits $status"
fi
[ "$(grep -c 'is cut short' "$scratch/first.err")" -eq "$cut" ] || fail "not every cut sample has its warning"
empty=$(sed -n 's/.* \([0-9]*\) empty.*/\1/p' <<<"$summary")
noData=$(grep -c 'nothing is saved' "$scratch/first.err")
[ -n "$samples" ] && [ "$samples" -eq $((written + cut + ${empty:-0})) ] || fail "$samples samples but $written written, $cut cut short, ${empty:-0} empty"
written=$((written + cut - noData))
files=$(find "$scratch/out" -type f | wc -l)
[ "$files" -eq "$written" ] || fail "$written files reported, $files on disk"
[ "$(wc -l <"$scratch/first.out")" -eq "$written" ] || fail "standard output does not name every file written"

# libsndfile reads every file, saying nothing is wrong with it (but its note
# on every odd-sized data chunk, which RIFF's pad byte follows as it should).
checkFiles() { # folder
  local file info bad=0
  while IFS= read -r -d '' file; do
    info=$(sndfile-info "$file" 2>&1 | grep -v "^File : \|^\*\*\* 'data' chunk should be an even number of bytes in length.$")
    if grep -aqi 'error\|warning\|unknown\|should\|\*\*\*' <<<"$info"; then
      echo "sndfile-info on $file:"; echo "$info"; bad=$((bad + 1))
      [ "$bad" -lt 3 ] || break
    fi
  done < <(find "$1" -type f -print0)
  [ "$bad" -eq 0 ]
}
# (The plug-in's own images, which --as-plugin saves, end in their text
# trailer after the RIFF chunks: they are the window's files, not clean ones.)
if [ -z "$runner" ] && [ -z "${GRAB_SCAN_OPTION:-}" ] && command -v sndfile-info >/dev/null; then
  checkFiles "$scratch/out" || fail "sndfile-info finds fault with WAVE files"
  for format in aiff flac; do
    run grab --format "$format" -r "$cache/tree" "$scratch/packed" -o "$scratch/$format" >/dev/null 2>"$scratch/$format.err"
    [ "$(find "$scratch/$format" -type f | wc -l)" -eq "$files" ] || fail "--format $format wrote another number of files"
    checkFiles "$scratch/$format" || fail "sndfile-info finds fault with $format files"
  done
  echo "sndfile-info: no fault in $files WAVE, AIFF and FLAC files each"
fi
bad=$(find "$scratch/out" -name '*[<>:"\\|?*]*' -o -name "*[[:cntrl:]]*" | head -3)
[ -z "$bad" ] || fail "names that Windows or POSIX refuse: $bad"

run grab -r "$cache/tree" "$scratch/packed" -o "$scratch/out" >"$scratch/second.out" 2>"$scratch/second.err"
status=$?
summary=$(tail -1 "$scratch/second.err")
echo "second run: $summary"
# The samples the module holds no frame of are warned of again.
[ "$status" -eq 0 ] || [ "$noData" -gt 0 ] || fail "the second run exits $status"
[ ! -s "$scratch/second.out" ] || fail "the second run wrote files"
grep -q " 0 files written, \($noData cut short, \)\?$written skipped (they exist; --force replaces them), 0 failed" <<<"$summary" || fail "the second run: $summary"
[ "$(find "$scratch/out" -type f | wc -l)" -eq "$files" ] || fail "the second run left other files"
rm -rf "$scratch"
echo "grab over the corpus: ${#modules[@]} modules, $written files, safe names, nothing written again"
