#!/bin/sh
# Runs the tests of the build directory $1 with ctest, further arguments
# given to ctest. A test that needs what the machine lacks (root, another
# user, a command) is skipped and says why; this lists those reasons. Where
# the run is root's, for which scripts/test.sh installs everything first,
# every test must run: a skipped test fails the run.
#
# Usage: sh scripts/ctest.sh BUILD_DIR [CTEST_ARGUMENTS...]
set -eu
dir=$1
shift
log=$(mktemp "${TMPDIR:-/tmp}/gvmenu-ctest-XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
ctest --test-dir "$dir" --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@" >"$log" 2>&1 ||
  status=$?
cat "$log"
[ "$status" = 0 ] || exit "$status"
skipped=$(grep -c '\*\*\*Skipped' "$log" || true)
[ "$skipped" != 0 ] || exit 0
# GoogleTest writes the reason on the line after "Skipped", the name after
# "[  SKIPPED ]"; a script says its own reason as its last line.
echo "Skipped, and why:"
awk '/: Skipped$/ { getline why; next }
     /^\[  SKIPPED \] [A-Za-z]/ && why != "" { print "  " $4 ": " why; why = "" }
     /^SKIP: / { print "  " $0 }' "$dir/Testing/Temporary/LastTest.log" | sort -u
if [ "$(id -u)" = 0 ]; then
  echo "$skipped tests were skipped: run as root, with everything installed, every test must run."
  exit 1
fi
echo "$skipped tests were skipped; run as root for all of them."
