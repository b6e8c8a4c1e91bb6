#!/usr/bin/env bash
# A failed configure and a failed build, in a scratch copy of the tree: the
# demo says which step failed and shows the tool's own error lines, the first
# error among them, and exits 1.
set -uo pipefail
source "$(dirname "$0")/scriptChecks.sh"
cd "$testsRoot"

copy="$scratch/tree"
mkdir -p "$copy/build"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$copy"
# The Windows build of libxmp the set-up makes is this tree's, not built again.
ln -s "$testsRoot/build/libxmp-win32" "$copy/build/libxmp-win32"
export TARNWICK_JOBS=4

echo "== A CMake error"
cp "$copy/CMakeLists.txt" "$scratch/CMakeLists.txt.good"
echo 'message(FATAL_ERROR "stopped here on purpose")' >>"$copy/CMakeLists.txt"
bash "$copy/tools/demo.sh" >"$scratch/configure.log" 2>&1
expectStatus "demo with a CMake error" 1 $? "$scratch/configure.log"
for line in "build native: configuring failed:" "CMake Error at CMakeLists.txt" "stopped here on purpose" \
  "demo: the build of native failed"; do
  expectLine "demo with a CMake error" "$scratch/configure.log" "$line"
done
cp "$scratch/CMakeLists.txt.good" "$copy/CMakeLists.txt"

echo "== A compile error"
# Two broken files: the first error must be shown, however long the log after it.
echo 'int brokenOnPurpose = notDeclaredAnywhere;' >>"$copy/base/moduleImage.cpp"
echo 'int alsoBroken = neitherDeclared;' >>"$copy/scan/scanModule.cpp"
bash "$copy/tools/demo.sh" >"$scratch/build.log" 2>&1
expectStatus "demo with a compile error" 1 $? "$scratch/build.log"
for line in "build native: building failed:" "FAILED: " "moduleImage.cpp" "error: " "notDeclaredAnywhere" "was not declared in this scope" \
  "demo: the build of native failed" "the whole log: $copy/build/logs/build-native.log"; do
  expectLine "demo with a compile error" "$scratch/build.log" "$line"
done
# The compile command lines, hundreds of characters each, are left to the log.
expectNoLine "demo with a compile error" "$scratch/build.log" " -o base/CMakeFiles/"
lines=$(wc -l <"$scratch/build.log")
[ "$lines" -le 120 ] || failCheck "the failed build printed $lines lines"
finish
