#!/bin/sh
# Ours, R's glm and statsmodels side by side in one run, on the same data:
# a logit with ten regressors and an interaction on 1,000,000 records.
# Run from the source directory: bench/models/bench_logit.sh [build dir]
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
echo "== korvid (table to estimates)"
"$build/bin/bench_models"
echo "== R"
Rscript "$here/bench_logit.R"
echo "== statsmodels"
/usr/bin/python3 "$here/bench_logit.py"
