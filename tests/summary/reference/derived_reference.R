# Reference values of statistics over derived columns: the correlation and
# covariance of a standardized column (population deviation), and the
# statistics of a stacked column whose first input table is weighted.
#   Rscript tests/summary/reference/derived_reference.R > tests/summary/reference/derived_reference.txt
out <- function(key, value) cat(sprintf("%s %.17g\n", key, value))
x <- c(12.1, 14.3, 11.8, 15.2, 13.7, 12.9, 16.4, 14.8, 13.1, 12.4, 15.9, 14.1)
y <- c(11.5, 14.9, 12.2, 14.1, 13.0, 13.8, 15.1, 15.6, 12.2, 11.9, 16.3, 13.5)
xs <- (x - mean(x)) / sqrt(mean((x - mean(x))^2))
ct <- cor.test(xs, y)
out("std_r", ct$estimate); out("std_cov", cov(xs, y)); out("std_p", ct$p.value)

# Stacked: table 1 x = 1, 2, NA, 7 with weights 1, 2, 1, 1; table 2 x = 4, 5, 6.
v <- rep(c(1, 2, 7, 4, 5, 6), c(1, 2, 1, 1, 1, 1))
out("stacked_mean", mean(v)); out("stacked_var", var(v)); out("stacked_min", min(v)); out("stacked_max", max(v))
out("stacked_count", length(v))

# Stacked, pooled from the inputs' own statistics: table 1 x = 1e6 + 0.1, 0.2, NA, 0.7
# with weights 1, 2, 1, 1; table 2 x = 1e6 + 0.4, 0.5, 0.6; table 3 (2 records) has no x.
big <- 1e6 + rep(c(0.1, 0.2, 0.7, 0.4, 0.5, 0.6), c(1, 2, 1, 1, 1, 1))
out("pooled_mean", mean(big)); out("pooled_var", var(big))
out("pooled_var_biased", var(big) * (length(big) - 1) / length(big))
out("pooled_min", min(big)); out("pooled_max", max(big)); out("pooled_count", length(big))
out("pooled_missing", 1 + 2)
