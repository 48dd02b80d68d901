#!/bin/sh
# gvmenu.exe under Wine on files that only the host can make: a folder that
# tells case apart (Wine takes the exact name first, as NTFS does in a
# case-sensitive folder), and a work file of another account (a file of
# another user of the host is owned by another SID under Wine), and links
# at a lock file's name.
#
# Usage: tests/windows_host_files.sh GVMENU_EXE
set -eu
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: needs root, which this run is not: it makes a file of another account"
  exit 77
fi

here=$(cd "$(dirname "$0")" && pwd)
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/gvmenu-host-files-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Runs gvmenu.exe with the arguments given and shows what it said; again
# where Wine ended it before it started (tests/wine_runs.sh).
. "$here/wine_runs.sh"
run() {
  ended=0
  run_tool "$scratch/said" sh "$here/../cmake/wine-run.sh" "$exe" "$@" || ended=$?
  cat "$scratch/said"
  return "$ended"
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

menu='***POP1\r\n[Line]^c^cline\r\n'
notes='notes, not a menu\r\n'

# What the run makes of the menu, where nothing else is in the way.
mkdir "$scratch/alone"
printf "$menu" >"$scratch/alone/acad.mnu"
(cd "$scratch/alone" && run acad.mnu c:/cad >/dev/null)

# acad.mnu is the menu, ACAD.MNU beside it is not.
d=$scratch/case
mkdir "$d"
printf "$menu" >"$d/acad.mnu"
printf "$notes" >"$d/ACAD.MNU"
status=0
out=$(cd "$d" && run acad.mnu c:/cad) || status=$?
[ "$status" = 0 ] || fail "case: exit $status: $out"
cmp -s "$d/acad.mnu" "$scratch/alone/acad.mnu" || fail "case: acad.mnu is not the new menu"
[ "$(cat "$d/ACAD.MNU")" = "$(printf "$notes")" ] || fail "case: ACAD.MNU was changed"
[ "$(cat "$d/acad.GV\$")" = "$(printf "$menu")" ] || fail "case: acad.GV\$ is not the old menu"
[ "$(ls -A "$d" | tr '\n' ' ')" = 'ACAD.MNU acad.GV$ acad.mnu ' ] ||
  fail "case: the folder holds $(ls -A "$d")"

# Another account's leftover work file: refused, left as it is, and the
# line names its owner.
d=$scratch/owner
mkdir "$d"
printf "$menu" >"$d/acad.mnu"
printf 'hers\r\n' >"$d/acadmnu.\$gv"
chown 4321:4321 "$d/acadmnu.\$gv"
status=0
out=$(cd "$d" && run acad.mnu c:/cad) || status=$?
[ "$status" = 5 ] || fail "owner: exit $status, not 5: $out"
printf '%s\n' "$out" | grep -q '^==> acadmnu.\$gv belongs to .*, whose run left it: remove it first' ||
  fail "owner: no line names the owner: $out"
[ "$(cat "$d/acadmnu.\$gv")" = "$(printf 'hers\r\n')" ] || fail "owner: the work file was changed"
[ "$(stat -c %u "$d/acadmnu.\$gv")" = 4321 ] || fail "owner: the work file changed hands"
[ "$(cat "$d/acad.mnu")" = "$(printf "$menu")" ] || fail "owner: the menu was changed"
[ "$(ls -A "$d" | tr '\n' ' ')" = 'acad.mnu acadmnu.$gv ' ] ||
  fail "owner: the folder holds $(ls -A "$d")"

# A link at the menu's folder's lock file name: refused as no lock file,
# nothing read, written or removed through it, the link and what it leads
# to left as they were. Wine shows a link that leads to a file as that file
# to every Windows call, so only the links it can tell apart are here: one
# that leads nowhere, and one to a folder.
for target in gone dir; do
  d=$scratch/link-$target
  mkdir -p "$d/menus" "$d/elsewhere/dir"
  printf "$menu" >"$d/menus/acad.mnu"
  ln -s "$d/elsewhere/$target" "$d/menus/acadmnu.\$gv.gvlock"
  status=0
  out=$(cd "$d" && run menus/acad.mnu c:/cad) || status=$?
  [ "$status" = 5 ] || fail "link to $target: exit $status, not 5: $out"
  printf '%s\n' "$out" | tr -d '\r' |
    grep -q '^==> Cannot take the lock file menus/acadmnu.\$gv.gvlock for MENUS/ACAD.MNU: .*not a lock file\.$' ||
    fail "link to $target: no line says the lock file is none: $out"
  [ "$(readlink "$d/menus/acadmnu.\$gv.gvlock")" = "$d/elsewhere/$target" ] ||
    fail "link to $target: the link was changed"
  [ "$(ls -A "$d/menus" | tr '\n' ' ')" = 'acad.mnu acadmnu.$gv.gvlock ' ] ||
    fail "link to $target: the folder holds $(ls -A "$d/menus")"
  [ "$(cat "$d/menus/acad.mnu")" = "$(printf "$menu")" ] || fail "link to $target: the menu was changed"
  [ "$(ls -A "$d/elsewhere" | tr '\n' ' ')" = 'dir ' ] && [ -z "$(ls -A "$d/elsewhere/dir")" ] ||
    fail "link to $target: what it leads to was changed"
done

[ "$failures" = 0 ] || exit 1
echo "files the host made: all passed"
