# Reference values of what the Summary shows of the reference data: the
# statistics table's cells, the covariate rows' correlations and p-values,
# and the bottom line's test with its critical values.
#   Rscript tests/summary/reference/summary_cells_reference.R > tests/summary/reference/summary_cells_reference.txt
x <- c(12.1, 14.3, 11.8, 15.2, 13.7, 12.9, 16.4, 14.8, 13.1, 12.4, 15.9, 14.1)
y <- c(11.5, 14.9, 12.2, 14.1, 13.0, 13.8, 15.1, 15.6, 12.2, 11.9, 16.3, 13.5)
g <- c(1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3)
h <- c(1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 2, 2)
w <- c(1, 2, 1, 3, 1, 1, 2, 1, 1, 2, 1, 1)
# A 0/1 column with one missing value.
ind <- c(1, 0, 1, 1, 0, NA, 1, 0, 0, 1, 1, 0)
# The mask of every other record (records 0, 2, 4, ...).
even <- seq(1, 12, by = 2)

out <- function(key, value) cat(sprintf("%s %.17g\n", key, value))

# The table's quartile rule: the value at rank floor(i N / 4) of the sorted
# values (ranks from 0), the median the mean of the two middle values when N
# is even; the MAD is the rule's median of the distances from the median.
rule_quartiles <- function(v) {
  v <- sort(v); n <- length(v)
  at <- function(r) v[r + 1]
  med <- if (n %% 2 == 0) (at(n / 2 - 1) + at(n / 2)) / 2 else at(floor(n / 2))
  c(at(floor(n / 4)), med, at(floor(3 * n / 4)))
}
rule_mad <- function(v) { m <- rule_quartiles(v)[2]; rule_quartiles(abs(v - m))[2] }

# The cells of a numeric column at a significance level.
cells <- function(p, v, level) {
  n <- length(v)
  out(paste0(p, ".count"), n)
  out(paste0(p, ".mean"), mean(v))
  out(paste0(p, ".sd"), sd(v))
  out(paste0(p, ".stderr"), sd(v) / sqrt(n))
  ci <- t.test(v, conf.level = 1 - level)$conf.int
  out(paste0(p, ".ci.lo"), ci[1]); out(paste0(p, ".ci.hi"), ci[2])
  out(paste0(p, ".min"), min(v)); out(paste0(p, ".max"), max(v))
  q <- rule_quartiles(v)
  out(paste0(p, ".q1"), q[1]); out(paste0(p, ".median"), q[2]); out(paste0(p, ".q3"), q[3])
  out(paste0(p, ".mad"), rule_mad(v))
}
cells("x", x, 0.05)
cells("x90", x, 0.10)
cells("x.even", x[even], 0.05)
cells("w.x", rep(x, w), 0.05)
v <- ind[!is.na(ind)]
cells("ind", v, 0.05)
# An indicator's interval is Wilson's (prop.test without continuity correction).
wi <- prop.test(sum(v), length(v), correct = FALSE, conf.level = 0.95)$conf.int
out("ind.wilson.lo", wi[1]); out("ind.wilson.hi", wi[2])

# g as categories: each value's count, share and Wilson interval, and the
# values at the quartile ranks.
cats <- function(p, v, level) {
  for (k in sort(unique(v))) {
    n <- sum(v == k)
    out(sprintf("%s.%g.count", p, k), n)
    out(sprintf("%s.%g.share", p, k), n / length(v))
    ci <- prop.test(n, length(v), correct = FALSE, conf.level = 1 - level)$conf.int
    out(sprintf("%s.%g.wilson.lo", p, k), ci[1]); out(sprintf("%s.%g.wilson.hi", p, k), ci[2])
  }
  q <- rule_quartiles(v)
  out(paste0(p, ".min"), min(v)); out(paste0(p, ".q1"), q[1]); out(paste0(p, ".median"), q[2])
  out(paste0(p, ".q3"), q[3]); out(paste0(p, ".max"), max(v))
}
cats("g", g, 0.05)
cats("g90", g, 0.10)
cats("w.g", rep(g, w), 0.05)

# Covariate rows.
cor_out <- function(p, test) { out(paste0(p, ".r"), test$estimate); out(paste0(p, ".p"), test$p.value) }
cor_out("cov.x_y", cor.test(x, y))
cor_out("cov.x_y.even", cor.test(x[even], y[even]))
cor_out("cov.w.x_y", cor.test(rep(x, w), rep(y, w)))
# x against g as categories: ranks.
cor_out("cov.x_g", suppressWarnings(cor.test(x, g, method = "spearman", exact = FALSE)))
# x against the category g = 1: ranks against membership.
cor_out("cov.x_g1", suppressWarnings(cor.test(x, as.numeric(g == 1), method = "spearman", exact = FALSE)))
# The category g = 1 against x: values against membership (point-biserial).
cor_out("cov.g1_x", cor.test(x, as.numeric(g == 1)))
# The category g = 1 against the category h = 2 (phi).
cor_out("cov.g1_h2", cor.test(as.numeric(g == 1), as.numeric(h == 2)))
# Tests where no correlation applies.
out("cov.x_g.anova.p", anova(lm(x ~ factor(g)))$"Pr(>F)"[1])
out("cov.g_h.chisq.p", suppressWarnings(chisq.test(table(g, h), correct = FALSE))$p.value)
out("cov.w.g_h.chisq.p", suppressWarnings(chisq.test(table(rep(g, w), rep(h, w)), correct = FALSE))$p.value)
out("cov.g1_h.chisq.p", suppressWarnings(chisq.test(table(g == 1, h), correct = FALSE))$p.value)
out("cov.g_h2.chisq.p", suppressWarnings(chisq.test(table(g, h == 2), correct = FALSE))$p.value)

# The bottom line of x with the covariates g and h: the interaction's F test,
# its critical values at a level for m tests (Sidak: each test at
# 1 - (1 - level)^(1/m)), the axis ends and the peak of the null density
# for m > 1 (the largest of 200 points across the statistics of levels 0.9
# to 0.1; for one test the picture takes a closed form).
a2 <- anova(lm(x ~ factor(g) * factor(h)))
df1 <- a2$Df[3]; df2 <- a2$Df[4]; f <- a2$"F value"[3]
out("bl.f", f); out("bl.df1", df1); out("bl.df2", df2); out("bl.p", a2$"Pr(>F)"[3])
sidak <- function(level, m) 1 - (1 - level)^(1 / m)
for (m in c(1, 3)) {
  crit <- function(level) qf(1 - sidak(level, m), df1, df2)
  out(sprintf("bl.m%d.critical", m), crit(0.05))
  out(sprintf("bl.m%d.lo", m), crit(0.8)); out(sprintf("bl.m%d.hi", m), crit(0.01))
  out(sprintf("bl.m%d.p", m), 1 - (1 - a2$"Pr(>F)"[3])^m)
  if (m > 1) {
    lo <- crit(0.9); hi <- crit(0.1); e <- (hi - lo) / 201
    s <- lo + e * (seq(0, 199) + 0.5)
    dens <- df(s, df1, df2) * m * pf(s, df1, df2)^(m - 1)
    out(sprintf("bl.m%d.pdf_max", m), max(dens))
  }
}

# A time column (seconds since 1 January 2001 GMT, one day apart at the
# least) with a missing value: its cells at type 1 quantiles, which the
# table's rank rule meets for 7 values; and its correlations with values
# and, by ranks, with groups.
d <- c("2003-05-01", "2001-02-11", NA, "2004-12-31", "2002-07-04", "2003-01-15", "2001-11-30", "2005-06-06")
t <- as.numeric(difftime(as.POSIXct(d, tz = "GMT"), as.POSIXct("2001-01-01", tz = "GMT"), units = "secs"))
tx <- c(2.1, 0.7, 1.5, 4.0, 1.9, 2.6, 1.0, 5.2)
tg <- c(2, 1, 1, 2, 1, 2, 1, 2)
tv <- t[!is.na(t)]
out("time.count", length(tv)); out("time.min", min(tv)); out("time.max", max(tv))
q <- quantile(tv, c(0.25, 0.5, 0.75), type = 1, names = FALSE)
out("time.q1", q[1]); out("time.median", q[2]); out("time.q3", q[3])
ok <- !is.na(t)
cor_out("cov.time_x", cor.test(t[ok], tx[ok]))
cor_out("cov.time_g", suppressWarnings(cor.test(t[ok], tg[ok], method = "spearman", exact = FALSE)))

# Survival times censored where status is 0, against groups and against the
# group 2 alone: the log-rank test's p-value.
suppressPackageStartupMessages(library(survival))
st <- c(5, 8, 8, 12, 3, 15, 20, 7, 9, 9, 14, 2, 6, 11, 18, 25, 4, 10, 13, 30)
ss <- c(1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0)
sg <- c(1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3)
logrank_p <- function(fit) pchisq(fit$chisq, length(fit$n) - 1, lower.tail = FALSE)
out("cov.surv_group.p", logrank_p(survdiff(Surv(st, ss) ~ sg)))
out("cov.surv_group2.p", logrank_p(survdiff(Surv(st, ss) ~ I(sg == 2))))
