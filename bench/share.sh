#!/bin/sh
# Round trips to a file server: gvmenu and its peers on a simulated share
# (slowfs, a FUSE pass-through that answers every request after a fixed
# delay and keeps no cache), side by side in one run. A round trip is a
# request the client waits for: a line that the command adds to slowfs's
# log, less those marked "(async)" or "kernel".
#
# Usage: bench/share.sh GVMENU SLOWFS_C [DELAY_US]
#   GVMENU    the gvmenu to measure (build-bench/gvmenu, say)
#   SLOWFS_C  slowfs.c, built here with FUSE 3
#             (apt-get install fuse3 libfuse3-dev pkg-config)
#   DELAY_US  the delay of every request, 10000 (10 ms) unless given
# Needs /dev/fuse (root, or a user in the fuse group).
set -eu
gvmenu=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source=$2
delay=${3:-10000}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gvmenu-share-XXXXXX")
share=$scratch/share
local_dir=$scratch/local
mkdir "$scratch/back" "$share" "$local_dir"
log=$scratch/slowfs.log
gcc -O2 -o "$scratch/slowfs" "$source" $(pkg-config fuse3 --cflags --libs)
"$scratch/slowfs" "$scratch/back" "$delay" 0 "$log" "$share" -f &
server=$!
cleanup() {
  cd /
  fusermount3 -u "$share" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
[ -z "${KEEP_LOG:-}" ] || trap "cp \"\$log\" \"\$KEEP_LOG\"; cleanup" EXIT
trap 'exit 130' INT TERM
n=0
until mountpoint -q "$share"; do
  n=$((n + 1))
  [ $n -lt 100 ] || { echo "slowfs did not mount" >&2; exit 1; }
  sleep 0.1
done

# A menu of about 150 KB, its lines as menus have them, CR LF ends.
menu=$scratch/menu.mnu
i=0
while [ $i -lt 3000 ]; do
  printf '[Line %d]^C^Cline\r\n[Arc %d]^C^Carc\r\n' $i $i
  i=$((i + 1))
done >"$menu"
printf '***POP1\r\n' | cat - "$menu" >"$menu.1" && mv "$menu.1" "$menu"

# Round trips of the command that follows, and its wall time in ms.
measure() {
  before=$(wc -l <"$log")
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  trips=$(sed -n "$((before + 1)),\$p" "$log" | grep -v -c 'async\|kernel' || true)
  printf '%s | %s | %s ms\n' "$label" "$trips" "$(((end - start) / 1000000))"
}

echo "| command (150 KB menu on the share, delay ${delay} us) | round trips | time |"
echo "|---|---|---|"
cp "$menu" "$share/acad.mnu"
cd "$share"
label='cmp -s (a read of the menu)' measure cmp -s acad.mnu "$menu"
label='gvmenu, first run, current directory on the share' measure "$gvmenu" acad.mnu c:/cad
label='gvmenu --check' measure "$gvmenu" --check acad.mnu c:/cad
label='gvmenu, block in place (a login)' measure "$gvmenu" acad.mnu c:/cad
cp "$menu" "$share/acad.mnu"
rm -f "$share/acad.GV\$"
cd "$local_dir"
label='gvmenu, first run, local current directory' measure "$gvmenu" "$share/acad.mnu" c:/cad
# A big menu: the new text is copied from the local work file onto the
# share, a round trip a block.
big=$scratch/big.mnu
cp "$menu" "$big"
while [ "$(wc -c <"$big")" -lt 20000000 ]; do cat "$big" "$big" >"$big.2" && mv "$big.2" "$big"; done
head -c 20971520 "$big" >"$big.2" && mv "$big.2" "$big"
cp "$big" "$share/big.mnu"
label='gvmenu, first run on a 20 MiB menu, local current directory' measure \
  "$gvmenu" "$share/big.mnu" c:/cad
rm -f "$share/big.mnu" "$share/big.GV\$"
cd "$share"
cp "$menu" "$share/acad.mnu"
label='sed -i (upper case)' measure sed -i 's/.*/\U&/' acad.mnu
label='cp; cp; sync (a backup and a new text)' measure sh -c \
  "cp acad.mnu acad.bak && cp '$menu' acad.new && sync acad.new && mv acad.new acad.mnu"
