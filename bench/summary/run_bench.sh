#!/usr/bin/env bash
# The column summary, a pooled t-test and Friedman's test (a million blocks of
# three) over 10,000,000 records: Korvid's, R's and data.table's (the
# summary) on the same data, best of five runs each.
#   bench/summary/run_bench.sh [build directory]
set -euo pipefail
build="${1:-build}"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
"$build/bin/bench_summary" "$data/values.bin"
Rscript - "$data/values.bin" <<'RSCRIPT'
args <- commandArgs(trailingOnly = TRUE)
con <- file(args[1], "rb"); a <- readBin(con, "double", 1e7); b <- readBin(con, "double", 1e7); close(con)
best <- function(f) min(sapply(1:5, function(i) system.time(f())[["elapsed"]]))
s <- NULL
ts <- best(function() s <<- c(mean(a), sd(a), quantile(a, c(.25, .5, .75), type = 1), mad(a, constant = 1), range(a)))
cat(sprintf("R column summary:      %.3f s  mean %.10g sd %.10g q1 %.10g med %.10g q3 %.10g mad %.10g\n",
            ts, s[1], s[2], s[3], s[4], s[5], s[6]))
r <- NULL
tt <- best(function() r <<- t.test(a, b, var.equal = TRUE))
cat(sprintf("R pooled t-test:       %.3f s  |t| %.10g p %.6g\n", tt, abs(r$statistic), r$p.value))
n <- 1e6; m <- cbind(a[1:n], b[1:n], round((a[1:n] + b[1:n]) / 2))
fr <- NULL
# One run: friedman.test takes minutes on a million blocks.
tf <- system.time(fr <- friedman.test(m))[["elapsed"]]
cat(sprintf("R Friedman:            %.3f s  chi2 %.10g p %.6g\n", tf, fr$statistic, fr$p.value))
# The same summary through data.table's grouped form (one group).
suppressMessages(library(data.table))
DT <- data.table(a = a)
setDTthreads(0)
d <- NULL
td <- best(function() d <<- DT[, .(mean(a), sd(a), min(a), max(a), median(a))])
cat(sprintf("data.table summary:    %.3f s  mean %.10g sd %.10g med %.10g\n", td, d$V1, d$V2, d$V5))
RSCRIPT
