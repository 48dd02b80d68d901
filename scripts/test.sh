#!/bin/sh
# Builds and runs every test: with g++, then with clang++ under AddressSanitizer
# and UndefinedBehaviorSanitizer, both with warnings as errors; then
# clang-tidy, and the fuzzer for FUZZ_SECONDS (60 unless set).
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

echo "== g++ build and tests"
cmake -S . -B build-test -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGVMENU_WERROR=ON -DGVMENU_BENCHMARKS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs"

echo "== clang++ build and tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGVMENU_WERROR=ON -DGVMENU_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=abort_on_error=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== clang-tidy"
run-clang-tidy -p build-test -quiet -j "$jobs" "$PWD/(src|fuzz|tests|bench)/" >build-test/clang-tidy.log 2>&1 || {
  grep -E 'warning:|error:' build-test/clang-tidy.log || cat build-test/clang-tidy.log
  exit 1
}
echo "clang-tidy: no findings"

echo "== fuzzing for ${FUZZ_SECONDS:-60} seconds"
sh scripts/fuzz.sh "${FUZZ_SECONDS:-60}"

echo "== install, Debian package, installed gvmenu and man gvmenu"
sh scripts/package.sh

echo "== Windows: gvmenu.exe and its tests under Wine, and the zip"
sh scripts/windows.sh
