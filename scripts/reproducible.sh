#!/bin/sh
# Builds the Debian package, the Windows zip and the MSI a second time, from a copy
# of the source tree in another directory, and checks that each comes out
# byte for byte as build-pkg's .deb and build-win's zip and MSI, which
# scripts/package.sh and scripts/windows.sh made before.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
umask 022  # as scripts/package.sh
# The copy has no history of its own: it gets the time of this tree's last
# commit, as the first builds did.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy=$scratch/elsewhere/gvmenu
mkdir -p "$copy"
# The files as they are in this tree, committed or not.
git ls-files -z | tar --null -T - -cf - | tar -C "$copy" -xf -

(cd "$copy" &&
  cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DGVMENU_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null &&
  cmake --build build-pkg -j "$jobs" >/dev/null &&
  (cd build-pkg && cpack -G DEB >/dev/null) &&
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DGVMENU_TESTS=OFF -DGVMENU_WERROR=ON >/dev/null &&
  cmake --build build-win -j "$jobs" >/dev/null &&
  sh scripts/windows-zip.sh build-win >/dev/null &&
  sh scripts/windows-msi.sh build-win >/dev/null)

same=true
for first in build-pkg/gvmenu_*.deb build-win/gvmenu-*-win64.zip build-win/gvmenu-*-x64.msi; do
  second=$copy/$first
  # A pattern that matched nothing stays as it is: a stage before failed to
  # make that package, and two missing files are not the same bytes.
  if [ ! -f "$first" ] || [ ! -f "$second" ]; then
    echo "$first: not built, here or in the other directory"
    same=false
    continue
  fi
  a=$(sha256sum <"$first" | cut -d' ' -f1)
  b=$(sha256sum <"$second" | cut -d' ' -f1)
  echo "$a  $first"
  echo "$b  $first, built again in another directory"
  if [ "$a" != "$b" ]; then
    same=false
    # Where they part, and the members' listings side by side.
    cmp "$first" "$second" || true
    case $first in
    *.deb) list="dpkg-deb --contents" ;;
    *.msi) list="msiinfo suminfo" ;;
    *) list="unzip -Zl" ;;
    esac
    $list "$first" >"$scratch/first.txt"
    $list "$second" >"$scratch/second.txt"
    diff "$scratch/first.txt" "$scratch/second.txt" || true
  fi
done
$same || { echo "The packages are missing or differ between two builds of the same source."; exit 1; }
echo "Both builds gave the same .deb and the same zip."
