#!/bin/sh
# Cross-builds gvmenu.exe and its tests for Windows with MinGW-w64, runs the
# tests under Wine, and packs gvmenu.exe with its manual into a zip
# (scripts/windows-zip.sh).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DGVMENU_WERROR=ON >/dev/null
cmake --build build-win -j "$(nproc 2>/dev/null || echo 2)"
ctest --test-dir build-win --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"
sh scripts/windows-zip.sh build-win >/dev/null
ls -l build-win/gvmenu-*.zip
unzip -l build-win/gvmenu-*.zip
unzip -l build-win/gvmenu-*.zip | grep -q ' LICENSE.txt$'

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
