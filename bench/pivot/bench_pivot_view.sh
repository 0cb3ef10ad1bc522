#!/bin/sh
# The Pivot module's controller beside data.table over the same records, in
# one run:
#   bench/pivot/bench_pivot_view.sh [records] [build folder]
# Our program runs three times with the texts compressed (as a column saved
# in the session holds them) and three times unpacked (as an import leaves
# them); each line is the median of three. data.table groups the same
# in-memory table three times with all threads and three with one; its
# medians stand beside every line of ours. Both sides run on the cores of
# KORVID_BENCH_CPUS (default 2-14) when taskset is there.
# Needs R with data.table (scripts/install-deps --reference).
set -e
here=$(cd "$(dirname "$0")" && pwd)
records=${1:-10000000}
build=${2:-$here/../../build}
pin=""
if command -v taskset >/dev/null 2>&1; then
  pin="taskset -c ${KORVID_BENCH_CPUS:-2-14}"
fi
runs=$(for mode in packed packed packed unpacked unpacked unpacked; do
  QT_QPA_PLATFORM=offscreen KORVID_NO_ALERTS=1 $pin "$build/bin/bench_pivot_view" "$records" "$mode" 2>/dev/null
done)
theirs=$($pin Rscript "$here/bench_pivot_view.R" "$records")
all=$(echo "$theirs" | awk '$1 == "group_all_threads" { print $2, $3, $4 }')
one=$(echo "$theirs" | awk '$1 == "group_one_thread" { print $2, $3, $4 }')
echo "operation korvid_seconds data.table_all_threads data.table_one_thread korvid_check data.table_check korvid_rows data.table_rows"
for name in pivot_view_build pivot_view_build_unpacked pivot_view_refresh; do
  echo "$runs" | awk -v n="$name" '$1 == n' | sort -k2,2g | awk 'NR == 2 { print $2, $3, $4 }' | {
    read -r seconds check rows || exit 0
    set -- $all
    echo "$name $seconds $1 ${one%% *} $check $2 $rows $3"
  }
done
