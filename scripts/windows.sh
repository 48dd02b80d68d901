#!/bin/sh
# Cross-builds gvmenu.exe and its tests for Windows with MinGW-w64, runs the
# tests under Wine, and packs gvmenu.exe with its manual into a zip.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DGVMENU_WERROR=ON >/dev/null
cmake --build build-win -j "$(nproc 2>/dev/null || echo 2)"
ctest --test-dir build-win --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"
(cd build-win && cpack -G ZIP >/dev/null)
ls -l build-win/gvmenu-*.zip
unzip -l build-win/gvmenu-*.zip
