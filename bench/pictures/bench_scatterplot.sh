#!/bin/sh
# The covariate scatterplot of the same records as PNG, here and with R's
# png() and plot(), in one run:
#   bench/pictures/bench_scatterplot.sh [records] [build folder]
# The PNGs are left in the build folder.
set -e
here=$(cd "$(dirname "$0")" && pwd)
records=${1:-1000000}
build=${2:-$here/../../build}
out="$build/bench/pictures"
mkdir -p "$out"
echo "picture records korvid_seconds R_seconds korvid_png_bytes R_png_bytes"
ours=$(QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$out/config" "$build/bin/bench_scatterplot" "$records" "$out")
theirs=$(Rscript "$here/bench_scatterplot.R" "$records" "$out")
echo "$ours" | while read -r name seconds bytes; do
  other=$(echo "$theirs" | awk -v n="$name" '$1 == n { print $2, $3 }')
  [ -n "$other" ] || other="- -"
  echo "$name $records $seconds ${other%% *} $bytes ${other#* }"
done
