#!/usr/bin/env bash
# Measures gvmenu against cp and tr on menus it makes, side by side in one
# run on one disk, and prints the ratios and peak memory as a table.
#
#   bench/run.sh [SCRATCH-DIR]
#
# SCRATCH-DIR (default build-bench/data) should lie on the disk to measure.
# MENU_MIB (256) and LINE_MIB (64) set the sizes of the big menu and of the
# menu that is one line; RUNS (5) the runs per command on them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
menuMib=${MENU_MIB:-256}
lineMib=${LINE_MIB:-64}
runs=${RUNS:-5}

for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool (apt-get install hyperfine time)"; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGVMENU_TESTS=OFF -DGVMENU_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
gvmenu=$build/gvmenu
work=${1:-$build/data}
mkdir -p "$work"
cd "$work"

# Menu-like lines with CR LF, a section label now and then, no POP10.
awk 'BEGIN {
  split("[Line]^C^Cline|[Circle]^C^Ccircle 0,0 10|**DRAW||(defun c:foo () (princ \"hello world\"))|[Arc:]^C^Carc", l, "|");
  for (i = 0; i < 50000; i++) {
    if (i % 500 == 0) printf "***POP%d\r\n", 1 + int(i / 500) % 9; else printf "%s\r\n", l[i % 6 + 1];
  }
}' > chunk.mnu
: > big.mnu
while [ "$(stat -c %s big.mnu)" -lt $((menuMib << 20)) ]; do cat chunk.mnu >> big.mnu; done
truncate -s $((menuMib << 20)) big.mnu
head -c 204800 big.mnu > small.mnu
{ head -c $((lineMib << 20)) /dev/zero | tr '\0' 'x'; printf '\r\n'; } > line.mnu
: > empty.mnu
sync

# Mean wall time in seconds of a command, with a preparation before each run.
mean() {
  local n=$1 prepare=$2 command=$3
  hyperfine --style none --warmup 1 --runs "$n" --prepare "$prepare" --export-csv t.csv "$command" >/dev/null
  awk -F, 'NR == 2 { print $2 }' t.csv
}

# Peak resident memory in KiB of gvmenu on a copy of a menu.
peak() {
  cp "$1" m.mnu && rm -f m.GV\$
  /usr/bin/time -v "$gvmenu" m.mnu c:/cad 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'
}

echo "Measuring in $work ($(df -h --output=source,fstype . | tail -1 | tr -s ' '))..."
tool_big=$(mean "$runs" 'cp big.mnu m.mnu && rm -f m.GV$ && sync' "$gvmenu m.mnu c:/cad")
cp_big=$(mean "$runs" 'rm -f c.out && sync' 'cp big.mnu c.out')
cpsync_big=$(mean "$runs" 'rm -f c.out && sync' 'cp big.mnu c.out && sync c.out')
tr_big=$(mean "$runs" 'rm -f t.out && sync' 'tr a-z A-Z < big.mnu > t.out')
tool_small=$(mean 40 'cp small.mnu m.mnu && rm -f m.GV$' "$gvmenu m.mnu c:/cad")
cp_small=$(mean 40 'rm -f c.out' 'cp small.mnu c.out')
rss_big=$(peak big.mnu)
rss_line=$(peak line.mnu)
rss_empty=$(peak empty.mnu)
rm -f m.mnu m.GV\$ c.out t.out t.csv acadmnu.\$gv

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

cat <<TABLE

| measure | gvmenu | reference | ratio | goal |
|---|---|---|---|---|
| ${menuMib} MiB menu, whole job, vs cp | $(ms "$tool_big") | $(ms "$cp_big") | $(ratio "$tool_big" "$cp_big") | at most 2 |
| ${menuMib} MiB menu, whole job, vs cp and sync | $(ms "$tool_big") | $(ms "$cpsync_big") | $(ratio "$tool_big" "$cpsync_big") | (durable copy) |
| ${menuMib} MiB menu, whole job, vs tr a-z A-Z | $(ms "$tool_big") | $(ms "$tr_big") | $(ratio "$tool_big" "$tr_big") | at most 0.6 |
| 200 KiB menu, whole process, vs cp | $(ms "$tool_small") | $(ms "$cp_small") | $(ratio "$tool_small" "$cp_small") | at most 2 |
| peak memory, ${menuMib} MiB menu | $(mib "$rss_big") | | | at most 6 MiB |
| peak memory, one line of ${lineMib} MiB | $(mib "$rss_line") | | | at most 6 MiB |
| peak memory, empty menu | $(mib "$rss_empty") | | | within 2 MiB of the above |
TABLE
echo
echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(uname -sr)"
echo
echo "The pass alone, in memory:"
"$build/pass_benchmark" --benchmark_min_time=0.5 2>/dev/null | grep -E '^BM_'
