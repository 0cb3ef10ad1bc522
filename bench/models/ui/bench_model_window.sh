#!/bin/sh
# The Model module's logit and statsmodels' on the same 1,000,000 x 10 data,
# one after the other in one run.
# Run from the source directory: bench/models/ui/bench_model_window.sh [build dir]
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
echo "== korvid (Model module: request to filled coefficient table)"
QT_QPA_PLATFORM=offscreen KORVID_NO_ALERTS=1 XDG_CONFIG_HOME=$(mktemp -d) "$build/bin/bench_model_window"
echo "== statsmodels"
/usr/bin/python3 "$here/bench_model_window.py"
