#!/bin/sh
# Another build's bench_save and ours alternated in one run, so that both
# meet the same load: PEER, OURS, PEER, OURS, ... ROUNDS times each (default
# three), then each operation's figures sorted, the median in the middle.
#   bench/document/bench_save_against.sh PEER_BUILD [OUR_BUILD] [records]
# Pin it to a set of cores with taskset; the _cpu rows are the processor
# seconds of all the program's threads, steadier than wall time under load.
set -e
here=$(cd "$(dirname "$0")" && pwd)
peer=${1:?usage: bench_save_against.sh PEER_BUILD [OUR_BUILD] [records]}
ours=${2:-$here/../../build}
records=${3:-10000000}
rounds=${ROUNDS:-3}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "before: $(uptime)"
for run in $(seq "$rounds"); do
  "$peer/bin/bench_save" "$records" "$scratch" | sed 's/^/peer /'
  "$ours/bin/bench_save" "$records" "$scratch" | sed 's/^/ours /'
done > "$scratch/runs"
echo "after: $(uptime)"
sort -k1,2 -k3,3g "$scratch/runs" | awk '
  { key = $1 " " $2; v[key] = v[key] " " $3 }
  END { for (k in v) print k ":" v[k] }' | sort
