#!/bin/sh
# Two workstations on one shared folder: gvmenu.exe runs under two Wine
# prefixes, each with a wineserver of its own. They share the files and the
# POSIX locks of the host, but no kernel objects and none of each other's
# share modes (an SMB server would refuse such opens; two wineservers do
# not, which makes this the harder case). Runs started at once, in the
# menu's folder and from two working directories, must end as the same runs
# one after another, and every exit status 0 must be true; a run killed
# while it holds its lock must let the waiting one go on.
#
# Usage: tests/two_workstations.sh GVMENU_EXE [ROUNDS]
set -eu

exe=$1
rounds=${2:-6}
for wine in wine64 /usr/lib/wine/wine64 wine; do
  command -v "$wine" >/dev/null 2>&1 && break
done
wineserver=$(dirname "$(command -v "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
export WINEDEBUG=-all
. "$(dirname "$0")/wine_runs.sh"

# Everything the test makes, both prefixes too, lies in one directory of
# its own, removed at the end however the test ends.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/gvmenu-two-workstations-XXXXXX")
A=$scratch/prefix-a
B=$scratch/prefix-b
cleanup() {
  # Each server with everything of its prefix, and only that.
  WINEPREFIX=$A "$wineserver" -k 2>/dev/null || true
  WINEPREFIX=$B "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# Making a prefix takes longer than all the runs, copying one a moment: the
# prefix of the other Windows tests is copied where there is one. Each copy
# is a workstation of its own, as Wine tells servers apart by the prefix's
# directory.
setup_failed() {
  echo "FAIL: $*"
  exit 1
}
# The other tests go on using that prefix meanwhile: their scratch
# directories under Temp come and go, and are left out, as is any file that
# goes while it is copied; the registry is replaced whole, never rewritten.
copy_prefix() {
  mkdir "$2" && (cd "$1" && tar -cf - --exclude='./drive_c/users/*/Temp/*' \
    --exclude='./drive_c/users/*/AppData/Local/Temp/*' --ignore-failed-read \
    --warning=no-file-removed --warning=no-file-changed .) | (cd "$2" && tar -xpf -)
}
if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/drive_c" ]; then
  copy_prefix "$WINEPREFIX" "$A" || setup_failed "cannot copy the Wine prefix $WINEPREFIX"
else
  mkdir "$A"
  WINEPREFIX=$A "$wine" wineboot -i >"$scratch/wineboot.log" 2>&1 ||
    setup_failed "wineboot cannot make a prefix: $(tail -5 "$scratch/wineboot.log")"
  # Its server writes the registry out as it ends.
  WINEPREFIX=$A "$wineserver" -w 2>/dev/null || true
fi
cp -a "$A" "$B" || setup_failed "cannot copy the Wine prefix $A"
# Each server stays up while the test runs: starting one for every run
# would take longer than the run.
WINEPREFIX=$A "$wineserver" -p 2>/dev/null || true
WINEPREFIX=$B "$wineserver" -p 2>/dev/null || true

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A menu of about 64 MiB, so that a run's pass lasts long enough to be
# caught in it.
menu=$scratch/menu.mnu
printf '***POP1\r\n[Draw]\r\n[Line]^c^cline\r\n**sub\r\n[Arc]^C^Carc\r\n' >"$menu"
i=0
while [ $i -lt 21 ]; do
  cat "$menu" "$menu" >"$menu.twice" && mv "$menu.twice" "$menu"
  i=$((i + 1))
done

# Starts gvmenu.exe in prefix $1, directory $2, output to $3, with the menu
# $4 and the GLENTAVOR directory $5; $! is the run itself.
start() {
  (cd "$2" && WINEPREFIX=$1 exec "$wine" "$exe" "$4" "$5") >"$3" 2>&1 &
}

# Runs gvmenu.exe as start does and waits for it, again where Wine ended it
# before it started (tests/wine_runs.sh).
run() {
  (cd "$2" && export WINEPREFIX="$1" && run_tool "$3" "$wine" "$exe" "$4" "$5")
}

# What a folder holds: every file with a checksum of its bytes.
contents() {
  (cd "$1" && find . -type f | LC_ALL=C sort | while read -r f; do
    printf '%s %s\n' "$f" "$(sha256sum <"$f" | cut -c1-16)"
  done)
}

# The same runs one after another (A then B, B then A, B alone), each in
# a folder of its own: what a folder must hold after a round.
serial() {
  d=$scratch/serial-$1
  mkdir -p "$d"
  cp "$menu" "$d/acad.mnu"
  for who in $(printf %s "$1" | sed 's/./& /g'); do
    if [ "$who" = A ]; then prefix=$A; else prefix=$B; fi
    status=0
    run "$prefix" "$d" "$d.out" acad.mnu "c:/cad$who" || status=$?
    if [ "$status" != 0 ]; then
      echo "FAIL: run $who alone exited $status: $(tr -d '\r' <"$d.out")" >&2
      exit 1
    fi
  done
  contents "$d"
}
# Each run has a GLENTAVOR directory of its own: the block tells whose
# text the menu is.
expectAB=$(serial AB)
expectBA=$(serial BA)
expectB=$(serial B)
[ "$expectAB" != "$expectBA" ] || fail "the two orders give the same files"

# A round's folders: $d/menus holds the menu, $wa and $wb are where the runs
# start, $name is the menu as they name it. $1: "same" (both in the menu's
# folder) or "apart" (each in a directory of its own, the menu named with
# its whole path).
setup() {
  d=$scratch/$2
  mkdir -p "$d/menus" "$d/wa" "$d/wb"
  cp "$menu" "$d/menus/acad.mnu"
  if [ "$1" = same ]; then
    wa=$d/menus wb=$d/menus name=acad.mnu
  else
    wa=$d/wa wb=$d/wb name=Z:$d/menus/acad.mnu
  fi
}

# Waits until the shell test $1 holds, for at most about a minute.
await() {
  n=0
  while ! eval "$1"; do
    n=$((n + 1))
    [ $n -lt 12000 ] || return 1
    sleep 0.005
  done
}

# Starts A and stops it once it holds its locks and is in the pass (its
# work file is growing, no backup is made yet); $pa is A. Fails where A
# was done before it could be caught, five times over.
catch_a() {
  try=0
  while :; do
    start "$A" "$wa" "$d/a.out" "$name" c:/cadA
    pa=$!
    if await "[ -s '$wa/acadmnu.\$gv' ] || ! kill -0 $pa 2>/dev/null" && kill -STOP "$pa" &&
      [ ! -s "$d/menus/acad.GV\$" ]; then
      return 0
    fi
    kill -KILL "$pa" 2>/dev/null || true
    wait "$pa" 2>/dev/null || true
    try=$((try + 1))
    [ $try -lt 5 ] || return 1
    rm -f "$d/menus/acad.GV\$" "$wa/acadmnu.\$gv"
    cp "$menu" "$d/menus/acad.mnu"
  done
}

# Both runs of a round must say they succeeded, and the folder must hold
# what one of $2... orders gives.
judge() {
  round=$1
  shift
  for run in a:$sa b:$sb; do
    r=${run%%:*} s=${run#*:}
    [ "$s" = 0 ] || fail "$round: run $r exited $s: $(tr -d '\r' <"$d/$r.out")"
    grep -q 'was modified successfully' "$d/$r.out" || fail "$round: run $r did not report success"
  done
  got=$(contents "$d/menus")
  matched=no
  for want in "$@"; do
    [ "$got" != "$want" ] || matched=yes
  done
  [ "$matched" = yes ] || fail "$round: the folder matches no order of the runs:
$got"
  [ -z "$(ls -A "$d/wa")$(ls -A "$d/wb")" ] ||
    fail "$round: the working directories kept files: $(ls -A "$d/wa" "$d/wb")"
  rm -rf "$d"
}

# Runs started at once, as a login script on two workstations starts them:
# however they meet, the folder must be the two runs one after another.
together() {
  i=0
  while [ "$i" -lt "$rounds" ]; do
    setup "$1" "$1-$i"
    run "$A" "$wa" "$d/a.out" "$name" c:/cadA &
    pa=$!
    run "$B" "$wb" "$d/b.out" "$name" c:/cadB &
    pb=$!
    sa=0 sb=0
    wait "$pa" || sa=$?
    wait "$pb" || sb=$?
    judge "$1 round $i" "$expectAB" "$expectBA"
    i=$((i + 1))
  done
}

# B started while A is held in its pass: B must wait for A, then go on
# from A's menu. The meeting is made, not hoped for.
# Sets up round $2 of mode $1, catches A in its pass and starts B, which
# must say that it waits; fails where either cannot be had.
a_holds_b_waits() {
  setup "$1" "$2-$1"
  catch_a || {
    fail "$2 $1: the first run was never caught in its pass"
    return 1
  }
  run "$B" "$wb" "$d/b.out" "$name" c:/cadB &
  pb=$!
  await "grep -q 'Waiting for' '$d/b.out' 2>/dev/null" || fail "$2 $1: the second run never waited"
}

meet() {
  a_holds_b_waits "$1" meet || return 0
  kill -CONT "$pa"
  sa=0 sb=0
  wait "$pa" || sa=$?
  wait "$pb" || sb=$?
  judge "meet $1" "$expectAB"
}

# A is killed while B waits for it: B must go on as if A had never run.
killed() {
  a_holds_b_waits "$1" killed || return 0
  kill -KILL "$pa"
  wait "$pa" 2>/dev/null || true
  sb=0
  wait "$pb" || sb=$?
  [ "$sb" = 0 ] || fail "killed $1: the waiting run exited $sb: $(tr -d '\r' <"$d/b.out")"
  got=$(contents "$d/menus")
  [ "$got" = "$expectB" ] || fail "killed $1: the menu is not the waiting run's alone:
$got"
  # The killed run's lock files went with its handles.
  leftover=$(find "$d" -name '*.gvlock*' -o -name '*.gvgone*')
  [ -z "$leftover" ] || fail "killed $1: lock files left: $leftover"
  rm -rf "$d"
}

for mode in same apart; do
  together $mode
  meet $mode
  killed $mode
done

[ "$failures" = 0 ] || exit 1
echo "two workstations: all passed"
