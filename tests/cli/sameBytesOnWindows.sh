#!/usr/bin/env bash
# The Windows tool writes the same bytes as the native one: every format of
# `tarnwick grab` (and of `grab --instruments`, for trackers and samplers) over the same modules, natively and under Wine, gives two
# trees of files that are equal file for file. FLAC files are equal in what
# they decode to, kept WAVE chunks included: the encoder's choice of
# predictors rests on floating-point arithmetic, which the two builds of
# libFLAC may round apart in a rare frame (their count is printed).
#   sameBytesOnWindows.sh NATIVE_TOOL WINDOWS_TOOL DEPACKOR PATH...
# PATHs (modules or folders, walked with -r) are given to both tools alike.
set -uo pipefail
usage="usage: sameBytesOnWindows.sh NATIVE_TOOL WINDOWS_TOOL DEPACKOR PATH..."
native=${1:?$usage}
windows=${2:?$usage}
depackor=${3:?$usage}
shift 3
(($#)) || { echo "$usage" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/package"
cp "$windows" "$depackor" "$scratch/package/"
windowsTool="$scratch/package/$(basename "$windows")"

failures=0
for format in wav aiff flac its s3i 8svx raw xi iti sf2 sfz; do
  kind=()
  case $format in xi|iti|sf2|sfz) kind=(--instruments) ;; esac
  "$native" grab -r "${kind[@]}" --format "$format" -o "$scratch/native-$format" "$@" >/dev/null 2>"$scratch/native-$format.err"
  nativeStatus=$?
  wine "$windowsTool" grab -r "${kind[@]}" --format "$format" -o "$scratch/windows-$format" "$@" >/dev/null 2>"$scratch/windows-$format.err"
  windowsStatus=$?
  files=$(find "$scratch/native-$format" -type f | wc -l)
  if [ "$nativeStatus" -gt 1 ] || [ "$nativeStatus" -ne "$windowsStatus" ]; then
    echo "FAIL $format: exit $nativeStatus natively, $windowsStatus under Wine"; tail -3 "$scratch/windows-$format.err"
    failures=$((failures + 1))
  elif [ "$files" -eq 0 ]; then
    echo "FAIL $format: no file written"; failures=$((failures + 1))
  elif [ "$format" = flac ]; then
    differ=0 bad=0
    while IFS= read -r -d '' file; do
      other="$scratch/windows-flac/${file#"$scratch/native-flac/"}"
      cmp -s "$file" "$other" && continue
      differ=$((differ + 1))
      flac -s -d -f --keep-foreign-metadata -o "$scratch/a.wav" "$file" 2>/dev/null &&
        flac -s -d -f --keep-foreign-metadata -o "$scratch/b.wav" "$other" 2>/dev/null &&
        cmp -s "$scratch/a.wav" "$scratch/b.wav" || { echo "FAIL flac: $other decodes to other bytes"; bad=$((bad + 1)); }
    done < <(find "$scratch/native-flac" -type f -print0)
    if [ "$bad" -eq 0 ] && [ "$(find "$scratch/windows-flac" -type f | wc -l)" -eq "$files" ]; then
      echo "ok   flac: $files files, $((files - differ)) of the same bytes, every one decoding to the same WAVE file"
    else
      failures=$((failures + 1))
    fi
  elif ! diff -r -q "$scratch/native-$format" "$scratch/windows-$format" >"$scratch/diff" 2>&1; then
    echo "FAIL $format: the trees differ:"; head -5 "$scratch/diff"
    failures=$((failures + 1))
  else
    echo "ok   $format: $files files, the same bytes"
  fi
done
[ "$failures" -eq 0 ]
