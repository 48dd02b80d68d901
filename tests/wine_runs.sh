# Sourced by the shell tests that start gvmenu.exe under Wine themselves.
#
# Wine now and then ends a program before any of it ran, silently. Every
# run of the tool says something first, so a run that failed without a
# byte of output never started.
#
# run_tool OUTPUT COMMAND [ARGUMENT...]: runs the command with its output
# and errors in the file OUTPUT, and again where it failed without a byte
# of either, twice at most, saying so; ends with the command's status.
run_tool() {
  local said=$1 attempt=1 ended
  shift
  while :; do
    ended=0
    "$@" >"$said" 2>&1 || ended=$?
    if [ "$ended" = 0 ] || [ -s "$said" ] || [ "$attempt" = 3 ]; then return "$ended"; fi
    echo "Wine ended a run of $* before it started it, with status $ended (try $attempt of 3)" >&2
    attempt=$((attempt + 1))
  done
}
