# The same three operations with data.table, on the same data as
# time_derived.cpp; prints name, seconds (best of 3) and a checksum.
suppressMessages(library(data.table))
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) > 0) as.numeric(args[1]) else 1e7
nf <- 1e6
i <- 0:(n - 1)
# Exact in doubles: i * 2654435761 stays below 2^53 for i < 3.3e6, so the
# products are taken modulo 1000003 in two steps.
mulmod <- function(i, a, m) ((i %% m) * (a %% m)) %% m
ux <- function(i, c) ((mulmod(i, 2654435761, 1000003) + (c * 40503) %% 1000003) %% 1000003) / 1000003
DT <- data.table(x = ux(i, 1), y = ux(i, 2), k = as.numeric(mulmod(i, 7919, 1000000)))
FT <- data.table(k = as.numeric(0:(nf - 1)), v = ux(0:(nf - 1), 3))
setDTthreads(0)
best <- function(f) min(sapply(1:3, function(r) system.time(f())[["elapsed"]]))
t1 <- best(function() DT[, z := x + y])
cat(sprintf("sum_column %.4f %.6f\n", t1, sum(DT$z[seq(1, n, by = 1000)])))
t2 <- best(function() { kept <<- DT[x > 0.5, .N] })
cat(sprintf("condition_filter %.4f %d\n", t2, kept))
t3 <- best(function() { J <<- FT[DT, on = "k", v] })
cat(sprintf("join %.4f %.6f\n", t3, sum(J[seq(1, n, by = 1000)])))
