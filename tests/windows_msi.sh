#!/bin/sh
# The MSI as a Windows administrator deploys it, under Wine in a prefix of
# the test's own: installed silently, found on the Path by a new cmd, run
# on a menu, removed silently; then an MSI of a lower version, built here,
# installed and upgraded by the current one, which that lower one may then
# not replace, and removed again. Every removal leaves no file of the
# package and the Path as it was. Judged by what is on the disk and in the
# registry.
#
# Usage: tests/windows_msi.sh BUILD-DIR MSI
#
# Wine's msi takes out the folder that the MSI appended to the Path on
# removal but leaves the ";" before it; an empty entry names no folder, so
# the Path is compared entry by entry, empty ones left out.
set -eu

build=$(cd "$1" && pwd)
msi=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
source=$(cd "$(dirname "$0")/.." && pwd)
for wine in wine64 /usr/lib/wine/wine64 wine; do
  command -v "$wine" >/dev/null 2>&1 && break
done
wineserver=$(dirname "$(command -v "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
export WINEDEBUG=-all
. "$source/tests/wine_runs.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gvmenu-msi-XXXXXX")
export WINEPREFIX=$scratch/prefix
cleanup() {
  WINEPREFIX=$scratch/prefix "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$wine" wineboot -i >"$scratch/wineboot.log" 2>&1 || {
  echo "FAIL: wineboot cannot make a prefix: $(tail -5 "$scratch/wineboot.log")"
  exit 1
}
"$wineserver" -p 2>/dev/null || true

# What the registry says, without Wine's CRs.
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
system_path() {
  "$wine" reg query "$environment" /v Path | tr -d '\r' |
    sed -n 's/^ *Path *REG_[A-Z_]* *//p' | tr ';' '\n' | sed '/^$/d'
}
product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
arp() { "$wine" reg query "$uninstall\\$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_SZ *//p"; }
# msiexec /qn says nothing, so a run that Wine ended before it started
# cannot be told from one that failed: it is run once.
msiexec() { "$wine" msiexec "$@" >"$scratch/msiexec.out" 2>&1; }
# A host's name as Windows names it, on Wine's drive Z:.
winname() { printf 'Z:%s' "$1" | tr / '\\'; }
folder="$WINEPREFIX/drive_c/Program Files/gvmenu"
files_of_package() { ls "$folder" 2>/dev/null | LC_ALL=C sort | tr '\n' ' '; }

system_path >"$scratch/path-before"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
new_code=$(product_code "$msi")
old=$scratch/gvmenu-0.0.1-x64.msi
sh "$source/scripts/windows-msi.sh" "$build" 0.0.1 "$old" >/dev/null
old_code=$(product_code "$old")
[ -n "$new_code" ] && [ "$new_code" != "$old_code" ] ||
  fail "the two versions have no product code of their own: '$old_code', '$new_code'"

# The package as the current version installed it: its four files, in
# Programs and Features by name, version and publisher, its folder once at
# the end of the Path (entries compared, empty ones left out).
installed_as_current() {
  [ "$(files_of_package)" = "LICENSE.txt README.txt gvmenu.exe gvmenu.txt " ] ||
    fail "$1: C:\\Program Files\\gvmenu holds: $(files_of_package)"
  grep -q "^gvmenu $version - " "$folder/README.txt" 2>/dev/null ||
    fail "$1: README.txt is not that of $version"
  [ "$(arp "$new_code" DisplayName)" = gvmenu ] &&
    [ "$(arp "$new_code" DisplayVersion)" = "$version" ] &&
    [ "$(arp "$new_code" Publisher)" = "the gvmenu authors" ] ||
    fail "$1: Programs and Features shows '$(arp "$new_code" DisplayName)'," \
      "'$(arp "$new_code" DisplayVersion)', '$(arp "$new_code" Publisher)'"
  [ -z "$(arp "$old_code" DisplayVersion)" ] || fail "$1: version 0.0.1 is installed too"
  { cat "$scratch/path-before" && echo 'C:\Program Files\gvmenu\'; } | diff - "$scratch/path-now" ||
    fail "$1: the Path is not the one before with C:\\Program Files\\gvmenu\\ once at its end"
}
# Nothing of the package's is left, and the Path is as it was.
removed() {
  [ ! -e "$folder" ] || fail "$1: C:\\Program Files\\gvmenu is still there, holding: $(files_of_package)"
  [ -z "$(arp "$new_code" DisplayName)" ] && [ -z "$(arp "$old_code" DisplayName)" ] ||
    fail "$1: Programs and Features still shows gvmenu"
  system_path | diff "$scratch/path-before" - || fail "$1: the Path is not as it was before"
}
# msiexec with its arguments, which must end with `expected` (0, or "not 0").
msiexec_ends() {
  expected=$1
  shift
  ended=0
  msiexec "$@" || ended=$?
  case $expected in
  0) [ "$ended" = 0 ] || fail "msiexec $* ended $ended: $(cat "$scratch/msiexec.out")" ;;
  *) [ "$ended" != 0 ] || fail "msiexec $* ended 0" ;;
  esac
}

echo "== the MSI of $version, installed silently"
msiexec_ends 0 /i "$(winname "$msi")" /qn
system_path >"$scratch/path-now"
installed_as_current "a new install"

# Wine's cmd stops looking at an empty entry of the Path, such as a
# removal leaves there, and an upgrade removes the older version: this is
# the first install's Path, which holds none.
echo "== gvmenu on the Path of a new cmd, run on a menu"
mkdir "$scratch/menus"
printf '***POP1\r\n[Draw]\r\n[Line]^c^cline\r\n' >"$scratch/menus/acad.mnu"
cp "$scratch/menus/acad.mnu" "$scratch/acad.mnu.before"
ended=0
(cd "$scratch/menus" && run_tool "$scratch/run.out" "$wine" cmd /c gvmenu acad.mnu c:/cad) || ended=$?
[ "$ended" = 0 ] && grep -q 'Menu ACAD.MNU was modified successfully' "$scratch/run.out" ||
  fail "gvmenu acad.mnu c:/cad in a new cmd ended $ended, saying: $(cat "$scratch/run.out")"
cmp -s "$scratch/menus/acad.GV\$" "$scratch/acad.mnu.before" || fail "the backup is not the old menu"
grep -q '(load "C:/CAD/gv/gv")' "$scratch/menus/acad.mnu" || fail "the menu holds no GLENTAVOR block"

echo "== removed silently by its product code"
msiexec_ends 0 /x "$new_code" /qn
removed "a removal"

echo "== an MSI of version 0.0.1, then the one of $version over it"
msiexec_ends 0 /i "$(winname "$old")" /qn
[ "$(arp "$old_code" DisplayVersion)" = 0.0.1 ] || fail "version 0.0.1 is not in Programs and Features"
msiexec_ends 0 /i "$(winname "$msi")" /qn
system_path >"$scratch/path-now"
installed_as_current "an upgrade"

echo "== the MSI of 0.0.1 again, which must not replace $version"
msiexec_ends "not 0" /i "$(winname "$old")" /qn
system_path >"$scratch/path-now"
installed_as_current "a downgrade refused"

echo "== removed silently by its product code"
msiexec_ends 0 /x "$new_code" /qn
removed "a removal after an upgrade"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "The MSI installs, upgrades, runs from the Path, refuses a downgrade and goes again whole"
