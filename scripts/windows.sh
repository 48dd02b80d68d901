#!/bin/sh
# Cross-builds gvmenu.exe and its tests for Windows with MinGW-w64, runs the
# tests under Wine, packs gvmenu.exe with its manual into a zip
# (scripts/windows-zip.sh) and into an MSI (scripts/windows-msi.sh), and
# installs, upgrades and removes that MSI under Wine (tests/windows_msi.sh).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DGVMENU_WERROR=ON >/dev/null
cmake --build build-win -j "$(nproc 2>/dev/null || echo 2)"
# The prefix's wineserver and Wine's own services start with one program
# first, not with the many that ctest starts at once (cmake/wine-test.sh).
sh cmake/wine-run.sh cmd /c exit 0 || true
sh scripts/ctest.sh build-win
zip=$(sh scripts/windows-zip.sh build-win)
ls -l "$zip"
unzip -l "$zip"
msi=$(sh scripts/windows-msi.sh build-win)
ls -l "$msi"

echo "== the zip: one folder, text files with CR LF and no Unix paths"
folder=$(basename "$zip" .zip)
printf '%s\n' "$folder/" "$folder/LICENSE.txt" "$folder/README.txt" "$folder/gvmenu.exe" \
  "$folder/gvmenu.txt" >build-win/zip-expected.txt
unzip -Z1 "$zip" | diff build-win/zip-expected.txt -
cr=$(printf '\r')
for text in LICENSE.txt README.txt gvmenu.txt; do
  member=build-win/zip-member.txt
  unzip -p "$zip" "$folder/$text" >"$member"
  # Every line ends with CR LF: as many CRs as LFs, each right before one,
  # and the last byte an LF.
  lfs=$(tr -cd '\n' <"$member" | wc -c)
  crs=$(tr -cd '\r' <"$member" | wc -c)
  crlfs=$(grep -c "$cr\$" "$member" || true)
  if [ "$lfs" -eq 0 ] || [ "$crs" -ne "$lfs" ] || [ "$crlfs" -ne "$lfs" ] ||
    [ "$(tail -c 1 "$member" | od -An -c | tr -d ' ')" != '\n' ]; then
    echo "$text has a line end other than CR LF"
    exit 1
  fi
  if grep -n -E '/(usr|opt|etc|home|tmp|var)/' "$member"; then
    echo "$text names a Unix path"
    exit 1
  fi
done
# --help sends the reader to gvmenu.txt beside the exe, not to man. It is
# asked again where Wine ended the program before it said anything.
help=""
for try in 1 2 3; do
  help=$(sh cmake/wine-run.sh build-win/gvmenu.exe --help | tr -d '\r') || true
  [ -z "$help" ] || break
  echo "Wine ended gvmenu.exe --help before it said anything (try $try of 3)"
done
printf '%s\n' "$help" | grep -q ': gvmenu.txt beside gvmenu.exe.$'
# README.txt's commands name the folder the zip unpacks to.
unzip -p "$zip" "$folder/README.txt" | grep -qF "$folder"
# Nothing in the texts is left for the build to fill in.
if unzip -p "$zip" "$folder/README.txt" "$folder/gvmenu.txt" | grep -n '@[A-Z_]*@'; then
  echo "README.txt or gvmenu.txt holds a name the build did not fill in"
  exit 1
fi
echo "One folder $folder; LICENSE.txt, README.txt and gvmenu.txt end every line with CR LF" \
  "and name no Unix path; README.txt names the folder; --help points at gvmenu.txt"

echo "== gvmenu.exe: version resource, manifest, ASLR and DEP"
# Type 16 is the version, 24 the manifest.
wrestool -l build-win/gvmenu.exe
wrestool -l build-win/gvmenu.exe | grep -q -- '--type=16 '
wrestool -l build-win/gvmenu.exe | grep -q -- '--type=24 '
wrestool -x --raw --type=24 build-win/gvmenu.exe | grep -q '<longPathAware[^>]*>true<'
# DYNAMIC_BASE (0x40), HIGH_ENTROPY_VA (0x20), NX_COMPAT (0x100).
flags=$(x86_64-w64-mingw32-objdump -p build-win/gvmenu.exe | awk '/^DllCharacteristics/ {print $2}')
echo "DllCharacteristics: $flags"
[ $((0x$flags & 0x160)) -eq $((0x160)) ]

echo "== gvmenu.exe: no aligned wide vector moves"
# Windows aligns the stack to 16 bytes only, so a 32- or 64-byte aligned
# move that g++ puts on a spill slot faults on some runs (never under Wine,
# whose stacks happen to be aligned). The wide builds are assembled with
# such moves made unaligned; this checks that none is left.
if x86_64-w64-mingw32-objdump -d build-win/gvmenu.exe |
  grep -E 'vmov(dqa|aps|apd)(32|64)?[[:space:]].*%[yz]mm'; then
  echo "gvmenu.exe has aligned 256/512-bit moves"
  exit 1
fi

echo "== the MSI: its files, Path entry, codes and summary"
msiinfo export "$msi" File | tr -d '\r' | awk -F'\t' 'NR > 3 { print $3 }' | LC_ALL=C sort |
  tr '\n' ' ' | grep -qx 'LICENSE.txt README.txt gvmenu.exe gvmenu.txt '
msiinfo export "$msi" Environment | tr -d '\r' | grep -q "$(printf '^PathEntry\t=-\*Path\t\\[~\\];\\[INSTALLDIR\\]\t')"
msiinfo export "$msi" Property | tr -d '\r' | grep -E '^(ProductName|ProductVersion|Manufacturer|ProductCode|UpgradeCode)'
msiinfo suminfo "$msi" | grep -E '^(Template|Revision number|Created)'
echo "== the MSI under Wine: install, run from the Path, upgrade, downgrade refused, removal"
sh tests/windows_msi.sh build-win "$msi"
