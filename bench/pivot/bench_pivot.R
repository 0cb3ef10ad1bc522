# The two-way pivot of time_pivot.cpp with data.table, on the same data;
# prints name, seconds (best of 3) and a checksum (the sum of every row's
# mean and median).
suppressMessages(library(data.table))
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) > 0) as.numeric(args[1]) else 1e7
i <- 0:(n - 1)
mulmod <- function(i, a, m) ((i %% m) * (a %% m)) %% m
ux <- function(i, c) ((mulmod(i, 2654435761, 1000003) + (c * 40503) %% 1000003) %% 1000003) / 1000003
DT <- data.table(a = as.numeric(mulmod(i, 7919, 100)), b = as.numeric((i %/% 100) %% 10), x = ux(i, 1))
best <- function(f) min(sapply(1:3, function(r) system.time(f())[["elapsed"]]))
# Every core, as data.table sets itself up, then one thread: its parallel
# grouping suffers most on a busy machine.
setDTthreads(0)
t1 <- best(function() { R <<- DT[, .(mean(x), median(x)), by = .(a, b)] })
cat(sprintf("pivot_mean_median %.4f %.6f %d\n", t1, sum(R$V1) + sum(R$V2), nrow(R)))
setDTthreads(1)
t2 <- best(function() { R <<- DT[, .(mean(x), median(x)), by = .(a, b)] })
cat(sprintf("pivot_mean_median_one_thread %.4f %.6f %d\n", t2, sum(R$V1) + sum(R$V2), nrow(R)))
