#!/bin/sh
# The Pivot module's controller beside data.table over the same records, in
# one run:
#   bench/pivot/bench_pivot_view.sh [records] [build folder]
# Needs R with data.table (scripts/install-deps --reference).
set -e
here=$(cd "$(dirname "$0")" && pwd)
records=${1:-10000000}
build=${2:-$here/../../build}
echo "operation korvid_seconds data.table_seconds korvid_check data.table_check korvid_rows data.table_rows"
ours=$(QT_QPA_PLATFORM=offscreen KORVID_NO_ALERTS=1 "$build/bin/bench_pivot_view" "$records")
theirs=$(Rscript "$here/bench_pivot_view.R" "$records")
echo "$ours" | while read -r name seconds check rows; do
  other=$(echo "$theirs" | awk -v n="$name" '$1 == n { print $2, $3, $4 }')
  if [ -n "$other" ]; then
    set -- $other
    echo "$name $seconds $1 $check $2 $rows $3"
  else
    echo "$name $seconds - $check - $rows -"
  fi
done
echo "$theirs" | while read -r name seconds check rows; do
  echo "$ours" | grep -q "^$name " || echo "$name - $seconds - $check - $rows"
done
