#!/bin/sh
# Runs a test program of the cross build under Wine, as cmake/wine-run.sh
# does. When many programs start at once, Wine now and then ends one before
# any of its code ran, silently. The test programs make the file named by
# GVMENU_TEST_STARTED_MARK before anything else: one that ended without
# making it never started, and is started again, twice at most, saying so.
# A program that started is never run again, whatever it ended with; one
# that never started passes nothing.
here=$(cd "$(dirname "$0")" && pwd)
marks=$(mktemp -d "${TMPDIR:-/tmp}/gvmenu-started-XXXXXX") || exit 1
trap 'rm -rf "$marks"' EXIT
try=1
while :; do
  GVMENU_TEST_STARTED_MARK="Z:$marks/$try" sh "$here/wine-run.sh" "$@"
  status=$?
  [ ! -e "$marks/$try" ] || exit "$status"
  echo "wine-test.sh: Wine ended $1 with status $status before it started it (try $try of 3)" >&2
  [ "$try" -lt 3 ] || break
  try=$((try + 1))
done
[ "$status" != 0 ] || status=1
exit "$status"
