#!/usr/bin/env bash
# Undo and redo of a cell edit, a derived column and a filter through the
# offscreen window (time_undo_window), on MASS::birthwt (189 records) and
# on 10,000,000 records drawn from it, with each module shown; three runs,
# the median of each run's medians (wall ms, and processor ms where the
# program reports them).
#   bench/app/bench_undo.sh [build-dir] [cycles] [modules...]
# PEER_BUILD=dir runs that build's program too, alternated with ours in
# each run, and prints its figures beside ours.
# Needs R with MASS and data.table (scripts/install-deps --reference).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
cycles=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
modules=("$@")
[ ${#modules[@]} -gt 0 ] || modules=("Raw Data" "Summary" "Pivot" "Model")
builds=("$build")
[ -z "${PEER_BUILD:-}" ] || builds=("$PEER_BUILD" "$build")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
Rscript -e 'library(MASS); set.seed(1)
  write.csv(birthwt, file.path(commandArgs(TRUE)[1], "birthwt.csv"), row.names = FALSE)
  data.table::fwrite(birthwt[sample(nrow(birthwt), 1e7, replace = TRUE), ],
                     file.path(commandArgs(TRUE)[1], "birthwt10m.csv"))' "$dir"
export QT_QPA_PLATFORM=offscreen
echo "uptime before: $(uptime)"
for file in birthwt.csv birthwt10m.csv; do
  for module in "${modules[@]}"; do
    for run in 1 2 3; do
      for b in "${builds[@]}"; do
        "$b/bin/time_undo_window" "$dir/$file" "$cycles" "$module" 2>/dev/null |
          awk -v run="$run" -v b="$b" '$1 == "result" { print b, run, $2, $3, $4, ($5 == "" ? "nan" : $5), ($6 == "" ? "nan" : $6) }'
      done
    done | python3 -c '
import sys, statistics, collections
figures = collections.defaultdict(lambda: collections.defaultdict(list))
for line in sys.stdin:
    build, run, step, u, r, uc, rc = line.split()
    for name, v in (("undo", u), ("redo", r), ("undo_cpu", uc), ("redo_cpu", rc)):
        figures[(build, step)][name].append(float(v))
for (build, step), f in figures.items():
    u, r, uc, rc = (statistics.median(f[k]) for k in ("undo", "redo", "undo_cpu", "redo_cpu"))
    undo_runs, redo_runs = f["undo"], f["redo"]
    print(f"{sys.argv[1]:16s} {sys.argv[2]:9s} {step:8s} undo {u:8.1f} ms  redo {r:8.1f} ms"
          f"  cpu {uc:8.1f} / {rc:8.1f} ms  (runs: {undo_runs} / {redo_runs})  {build}")
' "$file" "$module"
  done
done
echo "uptime after: $(uptime)"
