#!/bin/sh
# README.md's login lines, run as a login would run them: the shell line
# with sh, or the batch lines with Wine's cmd. Each runs the tool only where
# --check says a run would change the menu, so that a second login, and
# every login on a menu no run can install into, prints and writes nothing.
#
# Usage: tests/login_lines.sh sh GVMENU SOURCE-DIR
#        tests/login_lines.sh cmd GVMENU.EXE SOURCE-DIR
#
# Where Wine's cmd differs from Windows': %APPDATA% and %TEMP% are the Wine
# prefix's folders, so the batch file sets both first, as a user's logon
# would have them. Wine 8's cmd runs what follows "&&" and "||" whatever the
# command before ended with, where Windows' runs it only after a success
# (or a failure): the lines' "&&", which skips the check where the cd
# failed, is not tried here, and a line that ran the tool behind "||" ran it
# at every login under Wine. "if errorlevel N" (N or more, read when it
# runs) and ">nul" work alike; so does ERRORLEVEL, 1 after a failed cd and
# left as it was by one that worked.
set -eu

mode=$1
gvmenu=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
source=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_runs.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/gvmenu-login-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}

# The lines of README.md's "## Deploying" block of `$1` (sh or bat), but
# for its comments.
lines() {
  awk -v lang="$1" '/^## / { on = ($0 == "## Deploying") }
    on && /^```/ { inside = !inside && $0 == "```" lang; next }
    on && inside && !/^(#|rem )/' "$source/README.md"
}
login=$(lines "$([ "$mode" = sh ] && echo sh || echo bat)")
[ -n "$login" ] || {
  echo "README.md's Deploying section has no $mode login line"
  exit 1
}
echo "The login lines:"
printf '%s\n' "$login"

# The manuals show the same lines: the manual page (with its hyphens
# escaped) the shell line, the Windows manual the batch lines.
if [ "$mode" = sh ]; then
  grep -qxF "$(printf '%s' "$login" | sed 's/-/\\-/g')" "$source/doc/gvmenu.1.in" ||
    fail "doc/gvmenu.1.in does not show README.md's login line"
  lines bat | while IFS= read -r line; do
    grep -qxF "      $line" "$source/doc/gvmenu-windows.txt.in" ||
      printf "doc/gvmenu-windows.txt.in does not show README.md's line: %s\n" "$line"
  done >"$scratch/unshown"
  [ ! -s "$scratch/unshown" ] || fail "$(cat "$scratch/unshown")"
fi

# Z:\... for a host path, as Wine sees it.
windows() { printf 'Z:%s' "$1" | tr / '\\'; }

if [ "$mode" = sh ]; then
  mkdir "$scratch/bin"
  ln -s "$gvmenu" "$scratch/bin/gvmenu"
  menudir=acad      # under $HOME, where the line looks
  workdir=.         # the line's cd, from $HOME
else
  menudir=Autodesk  # under %APPDATA%
  workdir=temp      # %TEMP%, beside it
fi
# Where the run at a login writes its lines: the terminal of a shell login,
# the log in %TEMP% of a logon script, which has no window anybody reads.
said_by_run() {
  if [ "$mode" = sh ]; then cat "$1.out"; else cat "$1/temp/gvmenu.log" 2>/dev/null || true; fi
}

# Wine now and then ends a program before any of it ran, silently. Under
# cmd, the batch file `$2.bat` first makes the file $2.started; cmd runs it
# in `$1`, output in $3, errors in $4, and again where Wine ended cmd
# before it ran the file, twice at most.
run_batch() {
  attempt=1
  while :; do
    rm -f "$2.started"
    (cd "$1" && sh "$here/../cmake/wine-run.sh" cmd /c "$(windows "$2.bat")") >"$3" 2>"$4" ||
      true
    if [ -e "$2.started" ] || [ "$attempt" = 3 ]; then return 0; fi
    echo "Wine ended cmd before it ran $2.bat (try $attempt of 3)" >&2
    attempt=$((attempt + 1))
  done
}
# The first line of such a batch file.
batch_start() { printf '@echo off\r\ntype nul >"%s"\r\n' "$(windows "$1.started")"; }

# One login of the user whose home is `$1`: its output in $1.out, what it
# said on standard error in $1.err.
run_login() {
  if [ "$mode" = sh ]; then
    HOME=$1 PATH=$scratch/bin:$PATH sh -c "$login" >"$1.out" 2>"$1.err" || true
    return
  fi
  {
    batch_start "$1"
    printf 'set "APPDATA=%s"\r\n' "$(windows "$1")"
    printf 'set "TEMP=%s"\r\n' "$(windows "$1/temp")"
    printf 'set "PATH=%s;%%PATH%%"\r\n' "$(windows "$(dirname "$gvmenu")")"
    printf '%s\n' "$login" | sed 's/$/\r/'
  } >"$1.bat"
  run_batch . "$1" "$1.out" "$1.err"
}

# What a directory holds, every file with its bytes' checksum and its
# modification time: a login that changes nothing leaves it as it was.
snapshot() { (cd "$1" && find . -type f -exec sh -c 'printf "%s %s %s\n" "$1" "$(cksum <"$1")" "$(stat -c %Y.%y "$1")"' _ {} \; | LC_ALL=C sort); }

# Runs the tool itself in `$1` on acad.mnu for the directory `$2`.
run_alone() {
  if [ "$mode" = sh ]; then
    (cd "$1" && "$gvmenu" acad.mnu "$2" >/dev/null) || true
  else
    (cd "$1" && run_tool "$scratch/said" sh "$here/../cmake/wine-run.sh" "$gvmenu" acad.mnu "$2") ||
      true
  fi
}

# The menus the cases start from, and what a run makes of them.
menus=$scratch/menus
mkdir "$menus"
printf '***POP1\r\n[Line]^c^cline\r\n' >"$menus/plain"
printf '***POP10\r\n[Mine]^c^cmine\r\n' >"$menus/own"
mkdir "$scratch/alone"
cp "$menus/plain" "$scratch/alone/acad.mnu"
run_alone "$scratch/alone" d:/old
cp "$scratch/alone/acad.mnu" "$menus/other"
for menu in plain other; do
  rm -f "$scratch/alone/"*
  cp "$menus/$menu" "$scratch/alone/acad.mnu"
  run_alone "$scratch/alone" c:/cad
  cp "$scratch/alone/acad.mnu" "$menus/$menu.installed"
done

# A case: its name, the menu it starts from ("" for none), "ro" for a
# read-only menu, and whether the first login installs the block.
check_case() {
  name=$1
  home=$scratch/$name
  mkdir -p "$home/$menudir"
  [ "$mode" = sh ] || mkdir "$home/temp"
  [ -z "$2" ] || cp "$menus/$2" "$home/$menudir/acad.mnu"
  [ "$3" != ro ] || chmod a-w "$home/$menudir/acad.mnu"
  before=$(snapshot "$home")
  run_login "$home"
  if [ "$4" = installs ]; then
    said_by_run "$home" | grep -q 'was modified successfully\.' ||
      fail "$name: the first login did not install: $(said_by_run "$home"; cat "$home.out" "$home.err")"
    cmp -s "$home/$menudir/acad.mnu" "$menus/$2.installed" ||
      fail "$name: the menu is not the one a run makes"
    cmp -s "$home/$menudir/acad.GV\$" "$menus/$2" || fail "$name: the backup is not the old menu"
    [ "$mode" = sh ] || [ ! -s "$home.out" ] ||
      fail "$name: the logon that installed wrote to its window: $(cat "$home.out")"
    before=$(snapshot "$home")
    run_login "$home"
  fi
  # Nothing printed but what is wrong, nothing written, no work file left.
  [ ! -s "$home.out" ] || fail "$name: a login printed $(cat "$home.out")"
  [ "$(snapshot "$home")" = "$before" ] || fail "$name: a login changed files: $(snapshot "$home")"
  [ -z "$(ls -A "$home/$workdir" | grep -v -e "^$menudir\$" -e '^gvmenu\.log$' || true)" ] ||
    fail "$name: the work directory holds $(ls -A "$home/$workdir")"
  if [ -z "$2" ]; then
    grep -q '^==> Cannot open .* for reading: file not found\.' "$home.err" ||
      fail "$name: the error was not shown: $(cat "$home.err")"
  else
    [ ! -s "$home.err" ] || fail "$name: a login said $(cat "$home.err")"
  fi
}

check_case no-block plain rw installs
check_case another-directory other rw installs
check_case own-pop10 own rw no
check_case read-only plain ro no
check_case missing "" rw no

if [ "$mode" = cmd ]; then
  # What cmd hands on of "c:\cad\": the quote is kept, and the line says
  # how to type the directory.
  d=$scratch/quote
  mkdir "$d"
  cp "$menus/plain" "$d/acad.mnu"
  { batch_start "$d" && printf '"%s" acad.mnu "c:\\cad\\"\r\n' "$(windows "$gvmenu")"; } >"$d.bat"
  run_batch "$d" "$d" "$d.out" "$d.err"
  out=$(cat "$d.out" "$d.err")
  printf '%s\n' "$out" | grep -qF 'typed as "c:\cad\", the backslash before the closing quote makes the quote part of the name. Type it as c:/cad.' ||
    fail "quote: $out"
  [ "$(ls -A "$d")" = acad.mnu ] || fail "quote: the folder holds $(ls -A "$d")"
fi

[ "$failures" = 0 ] || exit 1
echo "login lines ($mode): all passed"
