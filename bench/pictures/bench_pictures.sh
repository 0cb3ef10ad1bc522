#!/bin/sh
# A histogram and a survival curve of the same records as PNG, here and
# with R's png(), hist() and plot(survfit()), in one run:
#   bench/pictures/bench_pictures.sh [records] [build folder]
# Needs R with the survival package; the PNGs are left in the build folder.
set -e
here=$(cd "$(dirname "$0")" && pwd)
records=${1:-10000000}
build=${2:-$here/../../build}
out="$build/bench/pictures"
mkdir -p "$out"
echo "picture korvid_seconds R_seconds korvid_png_bytes R_png_bytes"
ours=$(QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$out/config" "$build/bin/bench_pictures" "$records" "$out")
theirs=$(Rscript "$here/bench_pictures.R" "$records" "$out")
echo "$ours" | while read -r name seconds bytes; do
  other=$(echo "$theirs" | awk -v n="$name" '$1 == n { print $2, $3 }')
  echo "$name $seconds ${other%% *} $bytes ${other#* }"
done
