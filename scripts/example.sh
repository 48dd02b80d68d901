#!/bin/sh
# Builds gvmenu and runs it on the bundled example menu in a scratch
# directory, build/example; the example's report is the last thing shown.
# First it installs what Debian 12 lacks of what the build needs (cmake,
# make and g++), as root; anybody else is told the one command to run.
set -eu
cd "$(dirname "$0")/.."
missing=""
for p in cmake make g++; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "These Debian packages are missing; install them, then run this again:"
    echo "  sudo apt-get install --no-install-recommends$missing"
    exit 1
  fi
  echo "== installing:$missing"
  apt-get update
  # shellcheck disable=SC2086 # one word a package
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGVMENU_TESTS=OFF >/dev/null
cmake --build build --target gvmenu -j "$(nproc 2>/dev/null || echo 2)"
exec sh examples/run-example.sh "$PWD/build/gvmenu" "$PWD/build/example"
