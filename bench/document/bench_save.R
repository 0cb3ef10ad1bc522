# The table of time_save.cpp with R: saveRDS (gzip at its default level),
# then readRDS and a sum of every value. Prints name, seconds, checksum and
# the file's size.
#   Rscript bench_save.R N folder
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) > 0) as.numeric(args[1]) else 1e7
path <- file.path(if (length(args) > 1) args[2] else ".", "bench.rds")
i <- 0:(n - 1)
mulmod <- function(i, a, m) ((i %% m) * (a %% m)) %% m
base <- mulmod(i, 2654435761, 1000003)
df <- as.data.frame(setNames(lapply(1:10, function(c) ((base + (c * 40503) %% 1000003) %% 1000003) / 1000003),
                             paste0("x", 1:10)))
saved <- system.time(saveRDS(df, path))[["elapsed"]]
size <- file.size(path)
cat(sprintf("save %.4f %.6f %.0f\n", saved, sum(sapply(df, sum)), size))
rm(df)
back <- NULL
read <- system.time({ back <- readRDS(path); total <- sum(sapply(back, sum)) })[["elapsed"]]
cat(sprintf("reopen_and_read %.4f %.6f %.0f\n", read, total, size))
unlink(path)
