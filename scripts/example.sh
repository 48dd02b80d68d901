#!/bin/sh
# Builds gvmenu and runs it on the bundled example menu in a scratch directory.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGVMENU_TESTS=OFF >/dev/null
cmake --build build --target example
