#!/usr/bin/env bash
# The layering check on small trees of its own: it passes a tree whose files
# include their own folder and the layers below, and fails, naming the file
# and line, each tree where one include points up or sideways.
#   tests/layers/checkLayersTest.sh CHECK_SCRIPT
set -euo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

makeTree() { # folder
  mkdir -p "$1"/{base,scan,settings,samples,loader,playback,shell,cli,ui}
  printf '#include <stdint.h>\n' > "$1/base/byteReader.h"
  printf '#include "base/byteReader.h"\n#include "scan/scanModule.h"\n' > "$1/scan/scanModule.cpp"
  : > "$1/scan/scanModule.h"
  printf '#include "scan/scanModule.h"\n#include "base/byteReader.h"\n' > "$1/samples/decodeSample.cpp"
  printf '#include "samples/decodeSample.h"\n' > "$1/loader/moduleLoader.cpp"
  printf '#include "loader/moduleLoader.h"\n#include "generatedVersion.h"\n' > "$1/playback/playback.cpp"
  printf '#include "playback/playback.h"\n#include "base/byteReader.h"\n' > "$1/shell/plugin.cpp"
  printf '#include "loader/moduleLoader.h"\n#include "cli/toolFiles.h"\n' > "$1/cli/tarnwick.cpp"
  printf '#include "playback/playback.h"\n#include "samples/decodeSample.h"\nvoid f() { stopSong(); }\n' > "$1/ui/songInfoDialog.cpp"
}

expect() { # name wantedStatus wantedText tree
  local status=0 output
  output=$(bash "$check" "$4" 2>&1) || status=$?
  if [ "$status" -ne "$2" ] || ! grep -qF -- "$3" <<<"$output"; then
    echo "FAIL $1: exit $status, output:"; echo "$output"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

makeTree "$scratch/good"
expect "downward includes pass" 0 "layering holds" "$scratch/good"

# name | file | include written into it
while IFS='|' read -r name file target; do
  tree="$scratch/$(echo "$name" | tr -c 'a-z' '_')"
  makeTree "$tree"
  printf '\n#include "%s"\n' "$target" >> "$tree/$file"
  line=$(wc -l < "$tree/$file")
  expect "$name" 1 "$file:$line: includes \"$target\"" "$tree"
done <<'CASES'
base reaches up into the shell|base/byteReader.h|shell/plugin.h
scanner reaches up into the loader|scan/scanModule.cpp|loader/moduleLoader.h
decoder reaches up into playback|samples/decodeSample.cpp|playback/playback.h
playback reaches up into the shell|playback/playback.cpp|shell/plugin.h
scanner reaches sideways into the settings codec|scan/scanModule.cpp|settings/settingsCodec.h
tool reaches up into playback|cli/tarnwick.cpp|playback/playback.h
tool reaches up into the shell|cli/tarnwick.cpp|shell/plugin.h
shell reaches into the tool|shell/plugin.cpp|cli/toolFiles.h
a window reaches past playback's public header|ui/songInfoDialog.cpp|playback/playbackState.h
CASES

tree="$scratch/windowCallsTheLibrary"
makeTree "$tree"
printf 'void g() { BASS_Free(); }\n' >> "$tree/ui/songInfoDialog.cpp"
expect "a window calls the sound library" 1 "ui/songInfoDialog.cpp:4: calls the sound library" "$tree"

tree="$scratch/layoutTwice"
makeTree "$tree"
printf 'constexpr uint32_t modTagAt = 1080;\n' > "$tree/scan/formatMod.cpp"
printf 'constexpr uint32_t modTagAt = 1080;\n' > "$tree/scan/listMod.cpp"
expect "a layout constant defined in two files of the scan" 1 "scan: modTagAt is defined in scan/formatMod.cpp, scan/listMod.cpp" "$tree"

mkdir -p "$scratch/empty"
expect "a tree without layers is not a pass" 1 "no layer folder found" "$scratch/empty"

[ "$failures" -eq 0 ]
