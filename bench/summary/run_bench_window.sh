#!/usr/bin/env bash
# The Summary module's statistics table and bottom line for a numeric column
# of 10,000,000 records with a two-level covariate, beside R's summary() and
# t.test() on the same data, in one run:
#   bench/summary/run_bench_window.sh [records] [build directory]
set -euo pipefail
records="${1:-10000000}"
build="${2:-build}"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$data/config" "$build/bin/bench_summary_window" "$records" "$data/values.bin"
Rscript - "$data/values.bin" "$records" <<'RSCRIPT'
args <- commandArgs(trailingOnly = TRUE)
n <- as.numeric(args[2])
con <- file(args[1], "rb"); x <- readBin(con, "double", n); g <- readBin(con, "double", n); close(con)
best <- function(f) min(sapply(1:3, function(i) system.time(f())[["elapsed"]]))
s <- NULL; r <- NULL
tr <- best(function() {
  s <<- summary(x); sd(x); t.test(x)$conf.int
  r <<- t.test(x ~ factor(g), var.equal = TRUE)
})
cat(sprintf("R summary() + sd + t.test() + t.test(x ~ g): %.3f s  mean %.6f  |t| %.10g p %.6g\n",
            tr, s[["Mean"]], abs(r$statistic), r$p.value))
RSCRIPT
