# Reference statistics for the time-column tests.
# Run: Rscript time_stats_reference.R > time_stats_reference.txt
options(digits = 17)
p <- function(name, v) cat(name, sprintf("%.17g", v), "\n")

# Weighted quartiles and median absolute deviation: the weighted values
# expanded; 0.25 and 0.75 of the total weight 10 fall between records,
# where the quartile is the next value (type 1).
x <- c(600, 100, 300, 900, 200)
w <- c(1, 3, 2, 1, 3)
e <- rep(x, w)
p("quartiles", quantile(e, c(0.25, 0.75), type = 1, names = FALSE))
p("median", median(e))
p("mad", mad(e, constant = 1))

# Two time columns (seconds), weights expanded.
tx <- c(0, 86400, 3 * 86400, 7 * 86400, 8 * 86400, 20 * 86400)
ty <- c(5, 3, 9, 12, 10, 20) * 3600
tw <- c(1, 2, 1, 3, 1, 2)
ex <- rep(tx, tw); ey <- rep(ty, tw)
ct <- cor.test(ex, ey)
p("corr_r", ct$estimate); p("corr_t", ct$statistic); p("corr_p", ct$p.value)
p("corr_cov", cov(ex, ey))

# Membership of a category (point-biserial), unweighted.
g <- c(1, 0, 1, 0, 0, 1)
cg <- cor.test(tx, g)
p("cat_r", cg$estimate); p("cat_t", cg$statistic); p("cat_p", cg$p.value)
n <- length(tx)
p("cat_cov", cov(tx, g) * (n - 1) / n)

# Several groups at once: group numbers 0, 1, 2 (one record of group 1
# more, kept out as missing by its number 3).
grp <- c(0, 1, 2, 0, 1, 2)
for (j in 0:2) {
  cj <- cor.test(tx, as.numeric(grp == j))
  p(sprintf("multi%d_r", j), cj$estimate)
  p(sprintf("multi%d_p", j), cj$p.value)
  p(sprintf("multi%d_cov", j), cov(tx, as.numeric(grp == j)))
}

# Independence of month buckets and a two-category column.
months <- c(0, 0, 0, 1, 1, 1, 1, 2, 2, 2)
other  <- c(0, 1, 0, 1, 1, 0, 1, 0, 0, 0)
ch <- suppressWarnings(chisq.test(table(months, other), correct = FALSE))
p("indep_chisq", ch$statistic); p("indep_df", ch$parameter)

# Month summary of 31 January and 28 February records (non-leap year):
# terms of the non-empty months only.
e1 <- 31 / 365.25 * 59; e2 <- 28.25 / 365.25 * 59
p("month_chisq", (31 - e1)^2 / e1 + (28 - e2)^2 / e2)

# Poisson limits of a bucket count of 2 at 95 %.
p("poisson2", c(qchisq(0.025, 4) / 2, qchisq(0.975, 6) / 2))
# Wilson limits of 31 of 59 at 95 %.
p("wilson31of59", prop.test(31, 59, correct = FALSE)$conf.int)
