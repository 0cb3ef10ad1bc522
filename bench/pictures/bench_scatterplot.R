# The scatterplot of time_scatterplot.cpp with R on the same data: png() of
# 1280 x 960 pixels with plot(x, y); prints name, seconds (best of 3) and the
# PNG's size in bytes.
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) > 0) as.numeric(args[1]) else 1e6
folder <- if (length(args) > 1) args[2] else "."
i <- 0:(n - 1)
mulmod <- function(i, a, m) ((i %% m) * (a %% m)) %% m
ux <- function(i, c) mulmod(i, 2654435761 + c * 1234577, 1000003) / 1000003
x <- ux(i, 1) + ux(i, 2) + ux(i, 3)
y <- x + 2 * (ux(i, 4) - 0.5)
best <- function(f) min(sapply(1:3, function(r) system.time(f())[["elapsed"]]))
f <- file.path(folder, "r_scatterplot.png")
t <- best(function() { png(f, width = 1280, height = 960); plot(x, y); abline(lm(y ~ x)); dev.off() })
cat(sprintf("scatterplot_png %.4f %d\n", t, file.size(f)))
