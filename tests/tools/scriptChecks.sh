# Sourced by the scripts' tests: a scratch folder under build/ that goes when
# the test ends, checks that count failures, and waiting for a line.
testsRoot=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mkdir -p "$testsRoot/build"
scratch=$(mktemp -d "$testsRoot/build/scriptTest.XXXXXX")
failures=0
cleanups=()
trap 'for c in "${cleanups[@]}"; do eval "$c"; done; rm -rf "$scratch"' EXIT

failCheck() { echo "FAILED: $*"; failures=$((failures + 1)); }
# expectStatus WHAT EXPECTED ACTUAL LOG
expectStatus() {
  [ "$2" = "$3" ] || { failCheck "$1: exit status $3, expected $2 (output: $4)"; tail -n 30 "$4" | sed 's/^/    /'; }
}
# expectLine WHAT LOG TEXT: the log holds the text.
expectLine() { grep -qF -- "$3" "$2" || { failCheck "$1: no \"$3\" in $2"; tail -n 30 "$2" | sed 's/^/    /'; }; }
expectNoLine() { ! grep -qF -- "$3" "$2" || failCheck "$1: \"$3\" in $2"; }
# waitForLine LOG REGEX SECONDS PID: true once the log has a matching line,
# false when the time is up or the process ended first.
waitForLine() {
  local i
  for i in $(seq 1 $(($3 * 10))); do
    grep -qE -- "$2" "$1" 2>/dev/null && return 0
    kill -0 "$4" 2>/dev/null || { grep -qE -- "$2" "$1" 2>/dev/null; return; }
    sleep 0.1
  done
  return 1
}
finish() {
  if [ "$failures" -eq 0 ]; then echo "all checks passed"; else echo "$failures checks failed"; fi
  [ "$failures" -eq 0 ]
}
