#!/bin/sh
# Builds and runs every test: with g++, then with clang++ under AddressSanitizer
# and UndefinedBehaviorSanitizer, both with warnings as errors; then
# clang-tidy, the fuzzer for FUZZ_SECONDS (60 unless set), the Windows build
# under Wine, and the packages, built a second time elsewhere to see that
# they are the same bytes. First it installs what Debian 12 lacks of what
# that needs (as root; anybody else is told the one command to run). Every
# stage runs, also after one failed; the last lines name each stage with
# its outcome and end "N passed, M failed", and the status is 1 if any failed.
#
# With --linux it runs the Linux stages alone (the builds and tests with g++
# and clang++, clang-tidy and the fuzzer), needing neither Wine nor MinGW.
#
# A test that needs what the machine lacks (root, another user, a command)
# is skipped and says why. Run as root, which installs everything first,
# every test must run: a skipped one fails its stage.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
linux_only=no
case "${1:-}" in
  --linux) linux_only=yes ;;
  "") ;;
  *)
    echo "usage: sh scripts/test.sh [--linux]" >&2
    exit 64
    ;;
esac

# strace, chattr (e2fsprogs), unshare and setpriv (util-linux), setfacl and
# getfacl (acl), setfattr and getfattr (attr) force real faults and check
# what the menu keeps; clang brings the sanitizers, libFuzzer and clang-tidy;
# groff, mandoc and man check the manual; dpkg-dev builds the Debian package,
# lintian and hardening-check (devscripts) check it; MinGW-w64 cross-builds
# gvmenu.exe, Wine runs its tests and wrestool (icoutils) lists its resources;
# zip packs it, wixl and msibuild (msitools) make its MSI, which faketime
# dates, and git gives the time of the last commit that the packages carry.
# Samba (samba, smbclient) and sshd (openssh-server, openssh-client),
# mounted through smbnetfs and sshfs (fuse3) in a network namespace
# (iproute2), are the file server of tests/file_server.sh.
packages="cmake make g++ libgtest-dev libbenchmark-dev strace e2fsprogs util-linux mount
          acl attr clang clang-tidy libclang-rt-14-dev groff-base mandoc man-db git
          samba smbclient smbnetfs sshfs openssh-server openssh-client fuse3 iproute2"
[ "$linux_only" = yes ] || packages="$packages dpkg-dev lintian devscripts binutils
          g++-mingw-w64-x86-64 wine64 icoutils zip unzip wixl msitools faketime"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "These Debian packages are missing; install them, then run this again:"
    echo "  sudo apt-get install --no-install-recommends$missing"
    [ "$linux_only" = yes ] || echo "(or run the Linux tests alone: sh scripts/test.sh --linux)"
    exit 1
  fi
  echo "== installing:$missing"
  apt-get update
  # shellcheck disable=SC2086 # one word a package
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

# Everything the tests make lies in one directory made for this run, Wine's
# prefix too (and the second drive Wine's tests use, on another file system
# where there is one), so that runs at once share nothing; it goes at the
# end, however the run ends. It is open to all as /tmp is: tests run steps
# as other users.
run=$(mktemp -d "${TMPDIR:-/tmp}/gvmenu-test-XXXXXX")
chmod 1777 "$run"
drive=$run/drive-y
if [ -d /dev/shm ] && [ -w /dev/shm ]; then drive=$(mktemp -d /dev/shm/gvmenu-test-XXXXXX); fi
cleanup() {
  for server in wineserver /usr/lib/wine/wineserver; do
    if command -v "$server" >/dev/null 2>&1; then
      WINEPREFIX=$run/wine-prefix "$server" -k 2>/dev/null || true
      break
    fi
  done
  rm -rf "$run" "$drive"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export TMPDIR="$run"
export WINEPREFIX="$run/wine-prefix"
export GVMENU_WINE_DRIVE_Y="$drive"

gxx() {
  cmake -S . -B build-test -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGVMENU_WERROR=ON -DGVMENU_BENCHMARKS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  cmake --build build-test -j "$jobs"
  sh scripts/ctest.sh build-test
}

sanitized() {
  cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGVMENU_WERROR=ON -DGVMENU_SANITIZE=ON >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=abort_on_error=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    sh scripts/ctest.sh build-asan
}

tidy() {
  # Needs the compile commands of the g++ build.
  [ -f build-test/compile_commands.json ] || gxx >/dev/null
  run-clang-tidy -p build-test -quiet -j "$jobs" "$PWD/(src|fuzz|tests|bench)/" >build-test/clang-tidy.log 2>&1 || {
    grep -E 'warning:|error:' build-test/clang-tidy.log || cat build-test/clang-tidy.log
    return 1
  }
  echo "clang-tidy: no findings"
}

fuzz() { sh scripts/fuzz.sh "${FUZZ_SECONDS:-60}"; }
windows() { sh scripts/windows.sh; }
packages() { sh scripts/package.sh; }
reproducible() { sh scripts/reproducible.sh; }

# Every stage runs, also after one failed, so that one failure does not hide
# another; the summary at the end says which failed.
set +e
passed=0
failed=0
summary=""
stage() {
  echo "== $1"
  (set -e; "$2")
  if [ $? -eq 0 ]; then
    passed=$((passed + 1))
    summary="$summary
passed: $1"
  else
    failed=$((failed + 1))
    summary="$summary
FAILED: $1"
  fi
}

stage "g++ build and tests" gxx
stage "clang++ build and tests under AddressSanitizer and UndefinedBehaviorSanitizer" sanitized
stage "clang-tidy" tidy
stage "fuzzing for ${FUZZ_SECONDS:-60} seconds" fuzz
if [ "$linux_only" = no ]; then
  stage "Windows: gvmenu.exe and its tests under Wine, and the zip" windows
  stage "install, Debian package, installed gvmenu and man gvmenu, SHA256SUMS" packages
  stage "the same packages from a second build in another directory" reproducible
fi

echo "== summary$summary"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
