# The pictures of time_pictures.cpp with R on the same data: png() of
# 1280 x 960 pixels with hist(x), and with plot(survfit()) of t censored
# where s is 0, with its confidence band; prints name, seconds (best of 3)
# and the PNG's size in bytes.
suppressMessages(library(survival))
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) > 0) as.numeric(args[1]) else 1e7
folder <- if (length(args) > 1) args[2] else "."
i <- 0:(n - 1)
mulmod <- function(i, a, m) ((i %% m) * (a %% m)) %% m
ux <- function(i, c) ((mulmod(i, 2654435761, 1000003) + (c * 40503) %% 1000003) %% 1000003) / 1000003
x <- ux(i, 1) + ux(i, 2) + ux(i, 3)
t <- ceiling(-log(1 - ux(i, 4)) * 100)
s <- as.numeric(ux(i, 5) < 0.7)
best <- function(f) min(sapply(1:3, function(r) system.time(f())[["elapsed"]]))
f1 <- file.path(folder, "r_histogram.png")
t1 <- best(function() { png(f1, width = 1280, height = 960); hist(x); dev.off() })
cat(sprintf("histogram_png %.4f %d\n", t1, file.size(f1)))
f2 <- file.path(folder, "r_survival.png")
t2 <- best(function() { png(f2, width = 1280, height = 960); plot(survfit(Surv(t, s) ~ 1)); dev.off() })
cat(sprintf("survival_curve_png %.4f %d\n", t2, file.size(f2)))
