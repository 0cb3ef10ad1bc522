#!/usr/bin/env bash
# Reads the same table of 1,000,000 rows and 10 columns (numbers, integers,
# a labelled code, a date, a date-time and a text) as SPSS .sav, .zsav and
# .por, Stata .dta, SAS .sas7bdat and SAS transport .xpt, with our importer
# and with haven's readers, in one run; the .dta with pandas' read_stata too.
#   bench/import/bench_statfiles.sh [build-dir] [rows]
# Needs r-cran-haven, python3-pandas and pspp (scripts/install-deps --reference).
# haven writes every file but the .por, which PSPP exports from the .sav
# (haven's own reader refuses PSPP's portable files).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
rows=${2:-1000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

Rscript - "$dir" "$rows" <<'R'
suppressMessages(library(haven))
args <- commandArgs(trailingOnly = TRUE)
set.seed(7)
n <- as.integer(args[2])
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
write_sav(d, file.path(args[1], "bench.zsav"), compress = "zsav")
write_dta(d, file.path(args[1], "bench.dta"))
suppressWarnings(write_sas(d, file.path(args[1], "bench.sas7bdat")))
write_xpt(d, file.path(args[1], "bench.xpt"))
R
(cd "$dir" && printf 'GET FILE="bench.sav".\nEXPORT OUTFILE="bench.por".\n' > export.sps && pspp -b export.sps >/dev/null)

files="bench.sav bench.zsav bench.por bench.dta bench.sas7bdat bench.xpt"
echo -n "files:"
for f in $files; do echo -n " $f $(du -h "$dir/$f" | cut -f1)"; done
echo "; $rows rows x 10 columns"

for f in $files; do
  echo "== $f"
  "$build/bin/time_xlsx_import" "$dir/$f"
  Rscript - "$dir/$f" <<'R'
suppressMessages(library(haven))
path <- commandArgs(trailingOnly = TRUE)[1]
read <- switch(tools::file_ext(path), sav = read_sav, zsav = read_sav, por = read_por, dta = read_dta,
               sas7bdat = read_sas, xpt = read_xpt)
d <- NULL
t <- system.time(d <- tryCatch(read(path), error = function(e) conditionMessage(e)))[["elapsed"]]
if (is.character(d)) {
  cat(sprintf("haven     fails: %s\n", sub("\n.*", "", d)))
} else {
  cat(sprintf("haven     %.2f s  %d records  %d columns  R heap peak %.0f MB\n", t, nrow(d), ncol(d),
              sum(gc()[, 6])))
}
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
