#!/usr/bin/env bash
# Measures gvmenu against its peers on menus it makes, side by side in one
# run on one disk, and prints the ratios and peak memory (60 MiB and the big
# menus too: no menu is read into memory whole) as tables.
#
#   bench/run.sh [SCRATCH-DIR]
#
# SCRATCH-DIR (default build-bench/data) should lie on the disk to measure.
# MENU_MIB (256) and LINE_MIB (64) set the sizes of the big menus and of the
# menu that is one line; RUNS (7) the rounds per command on the big menus.
#
# The whole job is measured against a durable copy (cp, then sync FILE on
# the copy), since gvmenu syncs its new text before it takes the menu's
# place. The CPU side alone is measured with fsync made a no-op by
# libeatmydata, against plain cp and tr a-z A-Z.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
menuMib=${MENU_MIB:-256}
lineMib=${LINE_MIB:-64}
runs=${RUNS:-7}

for tool in hyperfine /usr/bin/time eatmydata; do
  command -v "$tool" >/dev/null ||
    { echo "bench/run.sh needs $tool (apt-get install hyperfine time eatmydata)"; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGVMENU_TESTS=OFF -DGVMENU_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
gvmenu=$build/gvmenu
work=${1:-$build/data}
mkdir -p "$work"
cd "$work"

# Menu-like lines, a section label now and then, no POP10; CR LF or lone LF.
make_menu() {
  awk -v eol="$1" 'BEGIN {
    split("[Line]^C^Cline|[Circle]^C^Ccircle 0,0 10|**DRAW||(defun c:foo () (princ \"hello world\"))|[Arc:]^C^Carc", l, "|");
    for (i = 0; i < 50000; i++) {
      if (i % 500 == 0) printf "***POP%d%s", 1 + int(i / 500) % 9, eol; else printf "%s%s", l[i % 6 + 1], eol;
    }
  }' > chunk.mnu
  : > "$2"
  while [ "$(stat -c %s "$2")" -lt $((menuMib << 20)) ]; do cat chunk.mnu >> "$2"; done
  truncate -s $((menuMib << 20)) "$2"
}
make_menu '\r\n' crlf.mnu
make_menu '\n' lf.mnu
head -c 204800 lf.mnu > small.mnu
head -c $((60 << 20)) crlf.mnu > crlf60.mnu
head -c $((60 << 20)) lf.mnu > lf60.mnu
{ head -c $((lineMib << 20)) /dev/zero | tr '\0' 'x'; printf '\r\n'; } > line.mnu
: > empty.mnu
rm -f chunk.mnu
sync

# Median wall time in seconds of each command, all of them in one hyperfine
# run, so that they meet the same load. The preparation restores the menu.
medians() {
  local n=$1 prepare=$2
  shift 2
  hyperfine --style none --warmup 1 --runs "$n" --prepare "$prepare" --export-json t.json "$@" >/dev/null
  python3 -c 'import json; print(" ".join(str(r["median"]) for r in json.load(open("t.json"))["results"]))'
}

# Peak resident memory in KiB of gvmenu on a copy of a menu, in three
# figures: the install, a run that finds its block, the removal.
peaks() {
  cp "$1" m.mnu && rm -f m.GV\$
  for args in "m.mnu c:/cad" "m.mnu c:/cad" "--remove m.mnu"; do
    # shellcheck disable=SC2086 # the arguments are words
    /usr/bin/time -o t.mem -f %M "$gvmenu" $args >/dev/null 2>&1
    printf '%s ' "$(tail -1 t.mem)"
  done
  echo
  rm -f t.mem m.GV\$
}

measure() {
  local menu=$1 n=$2
  medians "$n" "cp $menu m.mnu && rm -f m.GV\$ c.out t.out && sync" \
    "$gvmenu m.mnu c:/cad" \
    "cp $menu c.out && sync c.out" \
    "eatmydata $gvmenu m.mnu c:/cad" \
    "cp $menu c.out" \
    "tr a-z A-Z < $menu > t.out"
}

echo "Measuring in $work ($(df -h --output=source,fstype . | tail -1 | tr -s ' '))..."
read -r job_c dur_c fast_c cp_c tr_c < <(measure crlf.mnu "$runs")
read -r job_l dur_l fast_l cp_l tr_l < <(measure lf.mnu "$runs")
read -r job_s dur_s fast_s cp_s tr_s < <(measure small.mnu 40)
read -r rss_small_i rss_small_p rss_small_r < <(peaks small.mnu)
read -r rss_c60_i rss_c60_p rss_c60_r < <(peaks crlf60.mnu)
read -r rss_l60_i rss_l60_p rss_l60_r < <(peaks lf60.mnu)
read -r rss_c_i rss_c_p rss_c_r < <(peaks crlf.mnu)
read -r rss_l_i rss_l_p rss_l_r < <(peaks lf.mnu)
read -r rss_line_i rss_line_p rss_line_r < <(peaks line.mnu)
read -r rss_empty_i rss_empty_p rss_empty_r < <(peaks empty.mnu)
rm -f m.mnu m.GV\$ c.out t.out t.json acadmnu.\$gv crlf60.mnu lf60.mnu

r() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.0f ms", s * 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

cat <<TABLE

| measure | CR LF ${menuMib} MiB | lone LF ${menuMib} MiB | 200 KiB (lone LF) | goal |
|---|---|---|---|---|
| whole job / durable copy | $(r "$job_c" "$dur_c") | $(r "$job_l" "$dur_l") | $(r "$job_s" "$dur_s") | 0.8 (big), 1.0 (small) |
| without fsync / cp | $(r "$fast_c" "$cp_c") | $(r "$fast_l" "$cp_l") | $(r "$fast_s" "$cp_s") | 1.5 (big) |
| without fsync / tr | $(r "$fast_c" "$tr_c") | $(r "$fast_l" "$tr_l") | $(r "$fast_s" "$tr_s") | 0.3 (big) |
| whole job | $(ms "$job_c") | $(ms "$job_l") | $(ms "$job_s") | |
| durable copy | $(ms "$dur_c") | $(ms "$dur_l") | $(ms "$dur_s") | |
| without fsync | $(ms "$fast_c") | $(ms "$fast_l") | $(ms "$fast_s") | |
| cp / tr | $(ms "$cp_c") / $(ms "$tr_c") | $(ms "$cp_l") / $(ms "$tr_l") | $(ms "$cp_s") / $(ms "$tr_s") | |

| peak memory (install / block in place / removal) | gvmenu | goal |
|---|---|---|
| 200 KiB, lone LF | $(mib "$rss_small_i") / $(mib "$rss_small_p") / $(mib "$rss_small_r") | at most 8 MiB |
| 60 MiB, CR LF | $(mib "$rss_c60_i") / $(mib "$rss_c60_p") / $(mib "$rss_c60_r") | at most 8 MiB |
| 60 MiB, lone LF | $(mib "$rss_l60_i") / $(mib "$rss_l60_p") / $(mib "$rss_l60_r") | at most 8 MiB |
| ${menuMib} MiB, CR LF | $(mib "$rss_c_i") / $(mib "$rss_c_p") / $(mib "$rss_c_r") | at most 8 MiB |
| ${menuMib} MiB, lone LF | $(mib "$rss_l_i") / $(mib "$rss_l_p") / $(mib "$rss_l_r") | at most 8 MiB |
| one line of ${lineMib} MiB | $(mib "$rss_line_i") / $(mib "$rss_line_p") / $(mib "$rss_line_r") | at most 8 MiB |
| empty menu | $(mib "$rss_empty_i") / $(mib "$rss_empty_p") / $(mib "$rss_empty_r") | |
TABLE
echo
echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(uname -sr), $(date -u +%F)"
echo
echo "The pass alone, in memory:"
"$build/pass_benchmark" --benchmark_min_time=0.5 2>/dev/null | grep -E '^BM_'
