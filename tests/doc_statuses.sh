#!/bin/sh
# sh doc_statuses.sh GVMENU SOURCE-DIR: the texts agree on the exit
# statuses. README.md's table names exactly the statuses of the manual's
# EXIT STATUS list; every status that --help names is one of them; the
# Windows manual's list holds every status README.txt names, and none that
# the manual lacks.
set -eu
gvmenu=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# README.md: the first column of the table under "## Exit statuses".
awk -F'|' '/^## / { on = ($0 == "## Exit statuses") }
  on && $2 ~ /^ *[0-9]+ *$/ { gsub(/ /, "", $2); print $2 }' \
  "$source/README.md" | LC_ALL=C sort -u >"$scratch/readme"
# The manual: each .TP entry under .SH EXIT STATUS.
awk '/^\.SH / { on = ($0 == ".SH EXIT STATUS") }
  on && prev == ".TP" && /^\.B [0-9]+$/ { print $2 } { prev = $0 }' \
  "$source/doc/gvmenu.1.in" | LC_ALL=C sort -u >"$scratch/manual"
# --help: "Status 0: ...; 10: ...; 1: ...".
"$gvmenu" --help | grep -oE '(Status|status|;) [0-9]+' | grep -oE '[0-9]+' |
  LC_ALL=C sort -u >"$scratch/help"
# The Windows manual and README.txt: the entries of their lists, under the
# heading "EXIT STATUS" and "Exit statuses".
awk '/^[A-Z][A-Z ]*$/ { on = ($0 == "EXIT STATUS") } on && /^ +[0-9]+  / { print $1 }' \
  "$source/doc/gvmenu-windows.txt.in" | LC_ALL=C sort -u >"$scratch/manual-windows"
awk '/^[A-Z][a-z ]*$/ { on = ($0 == "Exit statuses") } on && /^ +[0-9]+  / { print $1 }' \
  "$source/packaging/README-windows.txt.in" | LC_ALL=C sort -u >"$scratch/readme-windows"

ok=true
for list in readme manual help manual-windows readme-windows; do
  if [ ! -s "$scratch/$list" ]; then
    echo "No exit status found in the $list text"
    ok=false
  fi
done
# Lines only in the first list.
beyond() { LC_ALL=C comm -23 "$scratch/$1" "$scratch/$2" | tr '\n' ' '; }
say() {
  if [ -n "$3" ]; then
    echo "$1 names statuses that $2 does not: $3"
    ok=false
  fi
}
say "README.md's table" "the manual's EXIT STATUS" "$(beyond readme manual)"
say "The manual's EXIT STATUS" "README.md's table" "$(beyond manual readme)"
say "gvmenu --help" "the manual's EXIT STATUS" "$(beyond help manual)"
say "README.txt" "the Windows manual's EXIT STATUS" "$(beyond readme-windows manual-windows)"
say "The Windows manual's EXIT STATUS" "the manual's" "$(beyond manual-windows manual)"
$ok || exit 1
shown() { sort -n "$scratch/$1" | tr '\n' ' ' | sed 's/ $//'; }
echo "README.md and the manual name the statuses $(shown manual);" \
  "--help names $(shown help), the Windows manual $(shown manual-windows)," \
  "README.txt $(shown readme-windows)"
