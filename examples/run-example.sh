#!/bin/sh
# Runs gvmenu on a copy of the example menu in a scratch directory and shows
# what it printed and what it left there.
set -u
gvmenu=$1
scratch=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch" && mkdir -p "$scratch" && cp "$here/acad.mnu" "$scratch/acad.mnu" || exit 1
cd "$scratch" || exit 1
echo "\$ gvmenu acad.mnu c:/cad    (in $scratch)"
"$gvmenu" acad.mnu c:/cad
status=$?
echo "exit status: $status"
echo
echo "Files left in $scratch:"
ls -l
echo
echo "The new menu from its POP10 label on (first 12 lines, CR shown as ^M):"
grep -a -A 11 '^\*\*\*POP10' acad.mnu | cat -v
echo
echo "The old menu, kept as acad.GV\$, is the example as it was:"
cmp "acad.GV\$" "$here/acad.mnu" && echo "acad.GV\$ and examples/acad.mnu are identical"
exit $status
