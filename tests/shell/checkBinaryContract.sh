#!/usr/bin/env bash
# The plug-in's binary contract, read from its PE headers: a 32-bit i386
# DLL whose only export is winampGetInModule2, importing the sound library
# by plain names and otherwise only Windows system DLLs (no MinGW runtime),
# among them the calls its dialogs make.
# Usage: checkBinaryContract.sh in_tarnwick.dll BASS.def
set -uo pipefail
dll=$1
def=$2
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

dump=$("$objdump" -p "$dll") || { echo "FAIL: $objdump cannot read $dll"; exit 1; }

grep -q "file format pei-i386" <<<"$dump" || fail "not a PE image for i386"
grep -Eq "^Magic[[:space:]]+010b" <<<"$dump" || fail "not PE32 (optional header magic 010b)"
characteristics=$(awk '/^Characteristics/ {print $2; exit}' <<<"$dump")
characteristics=$((16#${characteristics#0x}))
(( (characteristics & 0x2000) != 0 )) || fail "not a DLL (characteristics $characteristics)"

# Exported names: the lines of the name pointer table.
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {inTable=1; next}
               inTable && /^[[:space:]]*\[[[:space:]]*[0-9]+\]/ {print $NF; next}
               inTable {inTable=0}' <<<"$dump")
[ "$exports" = "winampGetInModule2" ] || fail "exports are [$(echo $exports)], expected only winampGetInModule2"

# Imported DLLs and, per DLL, the imported names.
imports=$(awk '/^[[:space:]]*DLL Name:/ {dll=$3; print "DLL " dll; next}
               dll != "" && /^[[:space:]]*[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[^[:space:]]+/ {print "NAME " dll " " $3; next}
               /^$/ {dll=""}' <<<"$dump")
allowed="kernel32.dll user32.dll gdi32.dll shell32.dll comctl32.dll comdlg32.dll winmm.dll advapi32.dll msvcrt.dll ole32.dll"
sawBass=0
while read -r kind name rest; do
  [ "$kind" = DLL ] || continue
  lower=$(tr 'A-Z' 'a-z' <<<"$name")
  if [ "$name" = "BASS.dll" ]; then sawBass=1; continue; fi
  case " $allowed " in
    *" $lower "*) ;;
    *) fail "imports from $name, which is neither a Windows system DLL nor BASS.dll" ;;
  esac
done <<<"$imports"
[ "$sawBass" = 1 ] || fail "does not import from BASS.dll"

# The dialogs' own platform calls: modal dialogs, the open-file dialog of
# Browse, the links' capture, drawing and shell "open".
for wanted in user32.dll:DialogBoxParamA user32.dll:SetCapture user32.dll:ReleaseCapture \
              comdlg32.dll:GetOpenFileNameA shell32.dll:ShellExecuteA gdi32.dll:CreateFontIndirectA gdi32.dll:TextOutA; do
  from=${wanted%%:*}; name=${wanted#*:}
  awk -v from="$from" -v name="$name" '$1 == "NAME" && tolower($2) == from && $3 == name {found=1} END {exit !found}' \
      <<<"$imports" || fail "does not import $name from $from"
done

known=$(sed -n 's/^\(BASS_[A-Za-z0-9]*\)@[0-9]*$/\1/p' "$def")
while read -r kind from name; do
  [ "$kind" = NAME ] && [ "$from" = "BASS.dll" ] || continue
  grep -qx "$name" <<<"$known" || fail "imports $name from BASS.dll: not a plain name of the sound library"
done <<<"$imports"

if [ "$failures" -ne 0 ]; then
  echo "$dump" | sed -n '/Export Address Table/,/^$/p;/DLL Name/,/^$/p' | head -80
  exit 1
fi
echo "binary contract holds: $(grep -c '^NAME BASS.dll' <<<"$imports") names imported from BASS.dll"
