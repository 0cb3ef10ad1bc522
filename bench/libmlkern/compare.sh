#!/bin/sh
# Ours, statsmodels and R side by side in one run: logit and Poisson on
# 1,000,000 rows x 10 regressors (bench_libmlkern, bench_statsmodels.py,
# bench_glm.R, all on the same formula) and Cox on 200,000 rows (bench_coxph.R).
# Run from the build directory's parent: bench/libmlkern/compare.sh [build dir]
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
echo "== libmlkern (Google Benchmark, 5 fits each; Time is wall-clock per fit)"
"$build/bin/bench_libmlkern" --benchmark_filter='BM_Logit/|BM_Poisson|BM_Cox' 2>/dev/null | grep BM_
echo "== statsmodels GLM"
/usr/bin/python3 "$here/bench_statsmodels.py"
echo "== R"
cd "$here"
Rscript bench_glm.R --glm-only
Rscript bench_coxph.R
