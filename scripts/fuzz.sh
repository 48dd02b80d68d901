#!/bin/sh
# Builds the libFuzzer target with clang and runs it from the corpus for
# SECONDS (60 unless given). A finding is written to build-fuzz/findings/ and
# makes the run fail.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DGVMENU_FUZZ=ON -DGVMENU_TESTS=OFF \
  -DGVMENU_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target rewrite_fuzzer -j "$(nproc 2>/dev/null || echo 2)"
mkdir -p build-fuzz/corpus build-fuzz/findings
./build-fuzz/rewrite_fuzzer -max_total_time="$seconds" -timeout=20 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix=build-fuzz/findings/ build-fuzz/corpus fuzz/corpus
