#!/bin/sh
# A two-way pivot of mean and median beside data.table over the same
# records, in one run:
#   bench/pivot/bench_pivot.sh [records] [build folder]
# Needs R with data.table (scripts/install-deps --reference).
set -e
here=$(cd "$(dirname "$0")" && pwd)
records=${1:-10000000}
build=${2:-$here/../../build}
echo "operation korvid_seconds data.table_seconds korvid_check data.table_check"
ours=$("$build/bin/bench_pivot" "$records")
theirs=$(Rscript "$here/bench_pivot.R" "$records")
echo "$ours" | while read -r name seconds check; do
  other=$(echo "$theirs" | awk -v n="$name" '$1 == n { print $2, $3 }')
  echo "$name $seconds ${other%% *} $check ${other#* }"
done
# data.table's other runs, which have no counterpart here.
echo "$theirs" | while read -r name seconds check; do
  echo "$ours" | grep -q "^$name " || echo "$name - $seconds - $check"
done
