#!/usr/bin/env bash
# The stand-in BASS.dll exports exactly the library functions of the shared
# module-definition file, under their plain names, plus the test control
# functions; it is a 32-bit PE that needs no MinGW runtime DLL.
# Usage: checkExports.sh OBJDUMP DLL DEF CONTROL_HEADER
set -euo pipefail
objdump=$1 dll=$2 def=$3 header=$4
dump=$("$objdump" -p "$dll")

grep -q 'file format pei-i386' <<<"$dump" || { echo "not a PE32 i386 image"; exit 1; }

expected=$( { sed -n 's/^\(BASS_[A-Za-z0-9]*\)@[0-9]*$/\1/p' "$def"; sed -n 's/^void __cdecl \(bassStandIn[A-Za-z]*\)(.*/\1/p; s/^int __cdecl \(bassStandIn[A-Za-z]*\)(.*/\1/p' "$header"; } | sort)
actual=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | sort)

[ "$(grep -c '^BASS_' <<<"$expected")" -eq 20 ] || { echo "expected 20 library functions in $def"; exit 1; }
if [ "$expected" != "$actual" ]; then
  echo "export names differ (< expected, > actual):"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
if grep -q '@' <<<"$actual"; then echo "decorated export names"; exit 1; fi

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
if grep -qiE 'libgcc|libstdc|libwinpthread|mingw' <<<"$imports"; then
  echo "imports a MinGW runtime DLL:"; echo "$imports"; exit 1
fi
echo "exports: $(wc -l <<<"$actual") names as expected; imports: $(tr '\n' ' ' <<<"$imports")"
