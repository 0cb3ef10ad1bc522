# The pivot of time_pivot_view.cpp with data.table, on the same data: text
# columns a and b, mean, count and median of x by a and b. Prints, for all
# threads and then one thread, the name, seconds (median of 3), a checksum
# (the sum of every row's mean, count and median) and the number of rows.
suppressMessages(library(data.table))
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) > 0) as.numeric(args[1]) else 1e7
i <- 0:(n - 1)
mulmod <- function(i, a, m) ((i %% m) * (a %% m)) %% m
ux <- function(i, c) ((mulmod(i, 2654435761, 1000003) + (c * 40503) %% 1000003) %% 1000003) / 1000003
DT <- data.table(a = paste0("a", mulmod(i, 7919, 100)), b = paste0("b", (i %/% 100) %% 10), x = ux(i, 1))
middle <- function(f) median(sapply(1:3, function(r) system.time(f())[["elapsed"]]))
run <- function() { R <<- DT[, .(mean(x), .N, median(x)), by = .(a, b)] }
report <- function(name, t) cat(sprintf("%s %.4f %.6f %d\n", name, t, sum(R$V1) + sum(R$N) + sum(R$V3), nrow(R)))
setDTthreads(0)
report("group_all_threads", middle(run))
setDTthreads(1)
report("group_one_thread", middle(run))
