#!/usr/bin/env bash
# The layering rule: a file includes only headers of its own folder or of a
# layer below its own. Prints every include that breaks it; fails if any does.
#   tools/checkLayers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Each layer's rank, lowest first. Folders of one rank do not include each other.
declare -A rank=(
  [base]=0
  [scan]=1 [settings]=1 [depack]=1
  [samples]=2 [sampleFiles]=2
  [loader]=3
  [playback]=4
  [ui]=5
  [shell]=6
)

broken=0
checked=0
for layer in "${!rank[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    while IFS=: read -r line target; do
      folder=${target%%/*}
      # Headers outside the project's folders (the generated version header) are not layers.
      [ "$folder" = "$target" ] && continue
      if [ "$folder" = "$layer" ]; then continue; fi
      if [ -n "${rank[$folder]+set}" ] && [ "${rank[$folder]}" -lt "${rank[$layer]}" ]; then continue; fi
      echo "$file:$line: includes \"$target\": $folder is not below $layer"
      broken=$((broken + 1))
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
             sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
  done < <(find "$layer" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.rc' \) -print0)
done

if [ "$checked" -eq 0 ]; then
  echo "no layer folder found under $(pwd)"
  exit 1
fi
if [ "$broken" -ne 0 ]; then
  echo "$broken include(s) point up or sideways. The layers, lowest first: base; scan, settings, depack;"
  echo "samples, sampleFiles; loader; playback; ui; shell (the host record reaches the layers below through playback/hostRecord.h)."
  exit 1
fi
echo "layering holds: $checked files include only their own folder or layers below"
