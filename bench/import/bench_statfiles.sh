#!/usr/bin/env bash
# Reads an SPSS .sav and a Stata .dta of 1,000,000 rows and 10 columns
# (numbers, integers, a labelled code, a date, a date-time and a text)
# with our importer, with haven's read_sav/read_dta and with pandas'
# read_stata, in one run.
#   bench/import/bench_statfiles.sh [build-dir]
# Needs r-cran-haven and python3-pandas (scripts/install-deps --reference).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

Rscript - "$dir" <<'R'
suppressMessages(library(haven))
args <- commandArgs(trailingOnly = TRUE)
set.seed(7)
n <- 1000000
d <- data.frame(
  id = seq_len(n),
  x = rnorm(n),
  y = runif(n) * 1000,
  z = runif(n, -5, 5),
  count = sample.int(100, n, replace = TRUE),
  ratio = runif(n),
  group = labelled(sample(1:4, n, replace = TRUE), c(north = 1, south = 2, east = 3, west = 4)),
  born = as.Date("2000-01-01") + (seq_len(n) %% 9000),
  stamp = as.POSIXct("2000-01-01", tz = "UTC") + seq_len(n) * 17,
  label = paste("item", seq_len(n) %% 5000)
)
write_sav(d, file.path(args[1], "bench.sav"))
write_dta(d, file.path(args[1], "bench.dta"))
R
echo "files: bench.sav $(du -h "$dir/bench.sav" | cut -f1), bench.dta $(du -h "$dir/bench.dta" | cut -f1); 1000000 rows x 10 columns"

for f in bench.sav bench.dta; do
  echo "== $f"
  "$build/bin/time_xlsx_import" "$dir/$f"
  Rscript - "$dir/$f" <<'R'
suppressMessages(library(haven))
path <- commandArgs(trailingOnly = TRUE)[1]
t <- system.time(d <- if (grepl("sav$", path)) read_sav(path) else read_dta(path))[["elapsed"]]
cat(sprintf("haven     %.2f s  %d records  %d columns  R heap peak %.0f MB\n", t, nrow(d), ncol(d),
            sum(gc()[, 6])))
R
  if [[ $f == *.dta ]]; then
    /usr/bin/python3 - "$dir/$f" <<'PY'
import resource, sys, time
import pandas as pd
start = time.monotonic()
d = pd.read_stata(sys.argv[1])
seconds = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"pandas    {seconds:.2f} s  {len(d)} records  {d.shape[1]} columns  peak {peak:.0f} MB")
PY
  fi
done
