#!/bin/sh
# Builds the release and its Debian package, installs it into a scratch
# DESTDIR and runs the installed gvmenu on the example menu; as root it also
# installs the package with dpkg and runs gvmenu from PATH and man gvmenu.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=build-pkg
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGVMENU_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

# The menu in a scratch directory: gvmenu must install the block and keep
# the old text as the backup.
try_example() {
  dir=$(mktemp -d)
  cp examples/acad.mnu "$dir/acad.mnu"
  (cd "$dir" && "$@" acad.mnu c:/cad)
  cmp "$dir/acad.GV\$" examples/acad.mnu
  grep -q '^\*\*\*POP10' "$dir/acad.mnu"
  [ ! -e "$dir/acadmnu.\$gv" ]
  rm -rf "$dir"
}

echo "== cmake --install into a scratch DESTDIR"
destdir=$(mktemp -d)
DESTDIR=$destdir cmake --install "$build" >/dev/null
ls -l "$destdir/usr/bin/gvmenu" "$destdir/usr/share/man/man1/gvmenu.1"
try_example "$destdir/usr/bin/gvmenu"
rm -rf "$destdir"

echo "== Debian package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/gvmenu_*.deb)
dpkg-deb --info "$deb" | grep -E 'Package|Version|Depends'
dpkg-deb --contents "$deb"
if [ "$(id -u)" != 0 ]; then
  echo "Not root: the package is built but not installed with dpkg."
  exit 0
fi
dpkg -i "$deb" >/dev/null
[ "$(command -v gvmenu)" = /usr/bin/gvmenu ]
try_example gvmenu
man gvmenu | col -b | grep -q 'install the GLENTAVOR pull-down menu'
echo "gvmenu and man gvmenu work from the installed package"
dpkg -r gvmenu >/dev/null
