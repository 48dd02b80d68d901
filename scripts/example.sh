#!/bin/sh
# Builds gvmenu and runs it on the bundled example menu in a scratch
# directory, build/example; the example's report is the last thing shown.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGVMENU_TESTS=OFF >/dev/null
cmake --build build --target gvmenu -j "$(nproc 2>/dev/null || echo 2)"
exec sh examples/run-example.sh "$PWD/build/gvmenu" "$PWD/build/example"
