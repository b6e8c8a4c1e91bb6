#!/usr/bin/env bash
# The layering rule: a file includes only headers of its own folder or of a
# layer below its own. Prints every include that breaks it; fails if any does.
#   tools/checkLayers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Each layer's rank, lowest first. Folders of one rank do not include each other.
# cli, the command-line tool, is a consumer of the portable layers: it may
# include up to the loader, and no other folder may include it.
declare -A rank=(
  [base]=0
  [scan]=1 [settings]=1 [depack]=1
  [samples]=2 [sampleFiles]=2
  [loader]=3
  [playback]=4 [cli]=4
  [ui]=5
  [shell]=6
)

# Folders that no other folder includes.
declare -A consumer=([cli]=1)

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
      # The windows reach playback through its public header alone.
      if [ "$layer" = ui ] && [ "$folder" = playback ] && [ "$target" != playback/playback.h ]; then
        echo "$file:$line: includes \"$target\": ui uses playback through playback/playback.h alone"
        broken=$((broken + 1))
        continue
      fi
      if [ -n "${rank[$folder]+set}" ] && [ "${rank[$folder]}" -lt "${rank[$layer]}" ] && [ -z "${consumer[$folder]+set}" ]; then continue; fi
      echo "$file:$line: includes \"$target\": $folder is not below $layer"
      broken=$((broken + 1))
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
             sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
  done < <(find "$layer" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.rc' \) -print0)
done

# The sound library is playback's: no window calls it.
if [ -d ui ]; then
  while IFS=: read -r file line _; do
    echo "$file:$line: calls the sound library: only playback does"
    broken=$((broken + 1))
  done < <(grep -rn --include='*.cpp' --include='*.h' '\bBASS_[A-Za-z0-9]*[[:space:]]*(' ui || true)
fi

# One home per format: a format's layout constants (named by its prefix:
# itSampleFlagsAt, modTagAt) are defined in one file of scan/ alone.
if [ -d scan ]; then
  while read -r name files; do
    echo "scan: $name is defined in $files: a format's layout lives in its own file"
    broken=$((broken + 1))
  done < <(grep -o --include='*.cpp' --include='*.h' -rE 'constexpr[[:space:]]+[A-Za-z0-9_:]+[[:space:]]+[a-z][A-Za-z0-9]*[[:space:]]*(\[[^]]*\])?[[:space:]]*=' scan |
           sed -E 's/^([^:]*):constexpr[[:space:]]+[A-Za-z0-9_:]+[[:space:]]+([A-Za-z0-9]*).*/\2 \1/' | sort -u |
           awk '{ files[$1] = files[$1] (files[$1] ? ", " : "") $2; count[$1]++ }
                END { for (n in count) if (count[n] > 1) print n, files[n] }' | sort)
fi

if [ "$checked" -eq 0 ]; then
  echo "no layer folder found under $(pwd)"
  exit 1
fi
if [ "$broken" -ne 0 ]; then
  echo "$broken include(s) or definitions break the layout. The layers, lowest first: base; scan, settings, depack;"
  echo "samples, sampleFiles; loader; playback; ui; shell (the host record reaches the layers below through playback/hostRecord.h)."
  echo "cli uses the layers up to the loader, and nothing includes it."
  exit 1
fi
echo "layering holds: $checked files include only their own folder or layers below"
