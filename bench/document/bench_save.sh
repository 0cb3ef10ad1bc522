#!/bin/sh
# Saving and reopening a 10M x 10 document beside pandas' to_pickle and R's
# saveRDS on the same table, in one run, each side three times (medians):
#   bench/document/bench_save.sh [records] [build folder]
# Needs python3-pandas and R (scripts/install-deps --reference). Pin it to a
# set of cores with taskset to compare runs. Korvid's rows ending in _cpu
# are the processor seconds of all its threads, for runs on a loaded machine.
set -e
here=$(cd "$(dirname "$0")" && pwd)
records=${1:-10000000}
build=${2:-$here/../../build}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for run in 1 2 3; do
  "$build/bin/bench_save" "$records" "$scratch" | sed 's/^/korvid /'
  /usr/bin/python3 "$here/bench_save.py" "$records" "$scratch" | sed 's/^/pandas /'
  Rscript "$here/bench_save.R" "$records" "$scratch" | sed 's/^/R /'
done > "$scratch/runs"
echo "tool operation median_seconds checksum bytes"
sort -k1,2 -k3,3g "$scratch/runs" | awk '
  { key = $1 " " $2; n[key]++; v[key, n[key]] = $3; c[key] = $4; b[key] = $5 }
  END { for (k in n) print k, v[k, int((n[k] + 1) / 2)], c[k], b[k] }' | sort
