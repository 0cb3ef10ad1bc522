#!/usr/bin/env bash
# Import and landing of delimited text of 100,000 columns and one record,
# side by side with R's data.table::fread of the same file: each run three
# times in turn, the medians of elapsed time, processor time (user + system)
# and peak RSS reported. A second build directory (main's, say) is run in
# turn with the first, under the name "other".
#   bench/import/bench_wide_landing.sh [build-dir [other-build-dir]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
other=${2:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

python3 - "$dir" <<'PY'
import sys
with open(f"{sys.argv[1]}/cols-1e5.csv", "w") as f:
    f.write(",".join(f"c{i}" for i in range(100000)) + "\n")
    f.write(",".join(str(i % 10) for i in range(100000)) + "\n")
PY
file=$dir/cols-1e5.csv
run() { # name, command...: appends "seconds kilobytes" to $dir/<name>
  local name=$1; shift
  /usr/bin/time -f "%e %M %U %S" -o "$dir/t" "$@" >/dev/null
  cat "$dir/t" >>"$dir/$name"
}
for i in 1 2 3; do
  run korvid "$build/bin/land_wide_import" "$file"
  if [ -n "$other" ]; then run other "$other/bin/land_wide_import" "$file"; fi
  run fread Rscript -e "suppressMessages(library(data.table)); d <- fread('$file'); stopifnot(ncol(d) == 100000)"
done
for name in korvid other fread; do
  [ -f "$dir/$name" ] || continue
  t=$(cut -d' ' -f1 "$dir/$name" | sort -n | sed -n 2p)
  m=$(cut -d' ' -f2 "$dir/$name" | sort -n | sed -n 2p)
  c=$(awk '{ print $3 + $4 }' "$dir/$name" | sort -n | sed -n 2p)
  printf "%-7s median %6.2f s (processor %6.2f s), median peak RSS %5d MB\n" "$name" "$t" "$c" $((m / 1024))
done
