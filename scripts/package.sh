#!/bin/sh
# Builds the release and its Debian package, checks the package with lintian
# and the binary with hardening-check, installs it into a scratch DESTDIR and
# runs the installed gvmenu on the example menu; as root it also installs
# the package with dpkg, runs gvmenu from PATH and man gvmenu, and removes
# the package again (where this very package is installed already, as the
# Quick start leaves it, it is installed over itself and stays). Last it
# writes SHA256SUMS beside the .deb and, where scripts/windows.sh made it,
# the zip.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
# The modes of the .deb's own members follow the umask: Debian's, so that
# every builder's package is the same.
umask 022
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
ls -l "$destdir/usr/bin/gvmenu" "$destdir/usr/share/man/man1/gvmenu.1.gz" \
  "$destdir/usr/share/doc/gvmenu/copyright" "$destdir/usr/share/doc/gvmenu/changelog.gz"
try_example "$destdir/usr/bin/gvmenu"
rm -rf "$destdir"

echo "== Debian package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/gvmenu_*.deb)
dpkg-deb --info "$deb" | grep -E 'Package|Version|Depends'
dpkg-deb --contents "$deb"

echo "== lintian"
# Any error or warning fails; as root lintian only says it would rather not.
if ! out=$(lintian --fail-on error,warning "$deb" 2>&1); then
  echo "$out"
  exit 1
fi
echo "$out" | grep -v 'running with root privileges' || true
echo "lintian: no errors and no warnings"

echo "== hardening-check"
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
hardening-check "$unpacked/usr/bin/gvmenu"
# hardening-check recognises stack-clash probes only around variable-sized
# allocations, which gvmenu has none of; the probes of its large fixed
# frames show that the protection is built in.
objdump -d -M intel "$unpacked/usr/bin/gvmenu" |
  grep -A1 'sub    rsp,0x1000' | grep -q 'or     QWORD PTR \[rsp\],0x0'
echo "Stack clash protection: yes (probes of fixed frames found)"
rm -rf "$unpacked"
if [ "$(id -u)" != 0 ]; then
  echo "Not root: the package is built but not installed with dpkg."
fi

# The machine's packages are left as they were found: a gvmenu package that
# is there already is replaced only by the very same package (its version
# and every file's bytes, as dpkg keeps their sums), and stays; any other
# (the user's own, in any state) is neither replaced nor removed, and the
# check fails, as a skipped test does for root. One installed here is
# removed again even when a check fails.
installed_package() {
  keep=no
  if state=$(dpkg-query -W -f='${db:Status-Status}' gvmenu 2>/dev/null) &&
    [ "$state" != not-installed ]; then
    if [ "$state" = installed ] &&
      [ "$(dpkg-query -W -f='${Version}' gvmenu)" = "$(dpkg-deb -f "$deb" Version)" ] &&
      [ "$(dpkg-query --control-show gvmenu md5sums)" = "$(dpkg-deb -I "$deb" md5sums)" ]; then
      echo "This very package is installed already: it is installed over itself, and stays."
      keep=yes
    else
      echo "A gvmenu package other than this one is known to dpkg ($state), which stays as it" \
        "is; the package cannot be checked with dpkg: remove it (dpkg -r gvmenu) and run this again."
      exit 1
    fi
  fi
  [ "$keep" = yes ] || trap 'dpkg -r gvmenu >/dev/null 2>&1 || true' EXIT
  dpkg -i "$deb" >/dev/null
  [ "$(command -v gvmenu)" = /usr/bin/gvmenu ]
  try_example gvmenu
  man gvmenu | col -b | grep -q 'install the GLENTAVOR pull-down menu'
  [ "$(gvmenu --version | head -n 1)" = "gvmenu $(dpkg-deb -f "$deb" Version)" ]
  gvmenu --help | grep -q '^Usage: gvmenu MENU-FILE GLENTAVOR-DIRECTORY$'
  man gvmenu | col -b | grep -q 'MIT'
  echo "gvmenu, gvmenu --help, gvmenu --version and man gvmenu work from the installed package"
  [ "$keep" = no ] || return 0
  dpkg -r gvmenu >/dev/null
  trap - EXIT
  if dpkg-query -W -f='${db:Status-Status}' gvmenu 2>/dev/null | grep -qv '^not-installed$'; then
    echo "gvmenu is still known to dpkg after its removal"
    exit 1
  fi
  echo "The package is removed again: dpkg knows no gvmenu, as before."
}

checksums() {
  echo "== SHA256SUMS"
  for zip in build-win/gvmenu-*-win64.zip build-win/gvmenu-*-x64.msi; do
    if [ -e "$zip" ]; then cp "$zip" "$build/"; fi
  done
  (cd "$build" && sha256sum gvmenu_*.deb $(ls gvmenu-*-win64.zip gvmenu-*-x64.msi 2>/dev/null) >SHA256SUMS &&
    cat SHA256SUMS && sha256sum -c --quiet SHA256SUMS)
}

if [ "$(id -u)" = 0 ]; then
  installed_package
fi
checksums
