# Reference values of the distribution functions, intervals and corrections.
# Run from this folder:  Rscript distributions.R > distributions.txt
# Each line: function, its arguments, "=", the expected result(s), and the
# class of the reference: "exact" (R's function is accurate to a few ulps)
# or "approx" (R uses an approximation there).
options(warn = 1)
f <- function(x) ifelse(is.infinite(x), ifelse(x > 0, "Inf", "-Inf"), sprintf("%.17g", x))
row <- function(name, args, expected, class = "exact")
  cat(name, sapply(args, f), "=", sapply(expected, f), class, "\n")

cat("# R", R.version$major, R.version$minor, "\n")

# Student's t: p-values for every side, small to large df, far tails.
for (df in c(1, 2, 3, 5, 10, 30, 100, 1000, 100000, 10000000)) {
  cls <- if (df > 4e5) "approx" else "exact"   # pt() is a normal approximation beyond 4e5
  for (t in c(0.25, 1, 1.96, 2.5, 5, 12, 40, 300)) {
    p2 <- 2 * pt(-abs(t), df)
    if (p2 < 1e-300) next
    row("ds_p_value_t", c(df, 0, t), p2, cls)
    row("ds_p_value_t", c(df, 0, -t), p2, cls)
    row("ds_p_value_t", c(df, 1, t), pt(t, df), cls)
    row("ds_p_value_t", c(df, 1, -t), pt(-t, df), cls)
    row("ds_p_value_t", c(df, -1, t), pt(t, df, lower.tail = FALSE), cls)
    row("ds_p_value_t", c(df, -1, -t), pt(-t, df, lower.tail = FALSE), cls)
  }
  for (alpha in c(0.9, 0.5, 0.1, 0.05, 0.01, 1e-4, 1e-8, 1e-12)) {
    row("ds_critical_value_t", c(df, alpha), qt(alpha / 2, df, lower.tail = FALSE), cls)
  }
}

# Fisher's F, upper tail. qf() turns into a chi-square approximation once
# df2 > 4e5, so the quantile is taken from the two beta quantiles instead:
# with Y = df1·F/(df1·F + df2) ~ Beta(df1/2, df2/2), F = (df2/df1)·Y/(1 - Y),
# and 1 - Y is the matching lower quantile of Beta(df2/2, df1/2).
upper_f_quantile <- function(alpha, df1, df2) {
  if (df1 <= 4e5 && df2 <= 4e5) return(qf(alpha, df1, df2, lower.tail = FALSE))
  y <- qbeta(alpha, df1 / 2, df2 / 2, lower.tail = FALSE)
  one_minus_y <- qbeta(alpha, df2 / 2, df1 / 2)
  df2 / df1 * y / one_minus_y
}
for (d in list(c(1, 1), c(1, 10), c(3, 10), c(10, 3), c(5, 100), c(100, 1000),
               c(1000, 100000), c(1, 1000000), c(50, 2))) {
  for (x in c(0, 0.01, 0.5, 1, 2.5, 10, 100, 1e4)) {
    p <- pf(x, d[1], d[2], lower.tail = FALSE)
    if (p < 1e-300) next
    row("ds_p_value_f", c(d, x), p)
  }
  for (alpha in c(0.99, 0.5, 0.1, 0.05, 0.01, 1e-4, 1e-8, 1e-12))
    row("ds_critical_value_f", c(d, alpha), upper_f_quantile(alpha, d[1], d[2]))
}

# Standard normal.
for (z in c(0, 0.1, 1, 1.959963984540054, 3, 5, 8.5, 20, 37.5)) {
  row("ds_p_value_normal", c(0, z), 2 * pnorm(-abs(z)))
  row("ds_p_value_normal", c(0, -z), 2 * pnorm(-abs(z)))
  row("ds_p_value_normal", c(1, z), pnorm(z))
  row("ds_p_value_normal", c(1, -z), pnorm(-z))
  row("ds_p_value_normal", c(-1, z), pnorm(z, lower.tail = FALSE))
  row("ds_p_value_normal", c(-1, -z), pnorm(-z, lower.tail = FALSE))
}
for (alpha in c(1.5, 1, 0.5, 0.1, 0.05, 0.01, 1e-6, 1e-15, 1e-100, 1e-300))
  row("ds_critical_value_z_score", alpha, qnorm(alpha / 2, lower.tail = FALSE))
for (p in c(1e-300, 1e-50, 1e-10, 1e-3, 0.025, 0.3, 0.5, 0.7, 0.975, 1 - 1e-10))
  row("ppnd", p, qnorm(p))

# Chi-square, upper tail.
for (df in c(1, 2, 3, 7, 10, 100, 1000, 100000)) {
  for (x in c(0, 1e-6, 0.5, 3.84, 10, 50, 300, 1500, 110000)) {
    p <- pchisq(x, df, lower.tail = FALSE)
    if (p < 1e-300) next
    row("ds_p_value_chi_square", c(df, x), p)
  }
  for (alpha in c(0.999, 0.5, 0.1, 0.05, 0.01, 1e-4, 1e-8, 1e-12))
    row("ds_critical_value_chi_square", c(df, alpha), qchisq(alpha, df, lower.tail = FALSE))
}

# The t statistic of a correlation, as cor.test() reports it.
set.seed(11)
for (n in c(3, 4, 5, 10, 50, 1000)) {
  x <- rnorm(n); y <- x + rnorm(n)
  ct <- cor.test(x, y)
  row("ds_correlation_t_stat", c(n, cor(x, y)), unname(ct$statistic))
}
row("ds_correlation_t_stat", c(3, 0.9), 0.9 * sqrt(1 / (1 - 0.81)))
row("ds_correlation_t_stat", c(100, -0.999999), -0.999999 * sqrt(98 / (1 - 0.999999^2)))

# Sidak corrections.
for (m in c(1, 2, 3, 10, 100, 10000)) {
  for (a in c(0.1, 0.05, 0.01, 1e-6))
    row("ds_sidak_correct_significance", c(m, a), -expm1(log1p(-a) / m))
  for (p in c(0.5, 0.05, 1e-4, 1e-12))
    row("ds_sidak_correct_p_value", c(m, p), -expm1(m * log1p(-p)))
}
# the direct form where it keeps its digits
row("ds_sidak_correct_significance", c(3, 0.05), 1 - (1 - 0.05)^(1 / 3))
row("ds_sidak_correct_p_value", c(4, 0.2), 1 - (1 - 0.2)^4)

# Confidence intervals.
for (conf in c(0.8, 0.9, 0.95, 0.99, 0.999)) {
  for (x in c(0, 1, 2, 5, 10, 100, 1000, 12345))
    row("ds_poisson_confidence_interval", c(x, conf), poisson.test(x, conf.level = conf)$conf.int)
  # weighted (non-integer) counts, from the gamma quantiles directly
  a <- (1 - conf) / 2
  for (x in c(0.5, 3.25, 77.7))
    row("ds_poisson_confidence_interval", c(x, conf),
        c(qgamma(a, x), qgamma(a, x + 1, lower.tail = FALSE)))
}
set.seed(5)
for (n in c(2, 3, 8, 30, 200, 5000)) {
  x <- rexp(n) * 10
  se <- sd(x) / sqrt(n)
  for (conf in c(0.9, 0.95, 0.99)) {
    row("ds_confidence_interval_t", c(n - 1, mean(x), se, conf),
        t.test(x, conf.level = conf)$conf.int)
    z <- qnorm((1 - conf) / 2, lower.tail = FALSE)
    row("ds_confidence_interval_z", c(mean(x), se, conf), c(mean(x) - z * se, mean(x) + z * se))
  }
}
for (kn in list(c(0, 10), c(1, 10), c(5, 10), c(10, 10), c(3, 1000), c(999, 1000),
                c(0, 1), c(12345, 100000), c(17, 31))) {
  for (alpha in c(0.1, 0.05, 0.01, 0.001))
    row("ds_multinomial_confidence_interval", c(kn, alpha),
        prop.test(kn[1], kn[2], conf.level = 1 - alpha, correct = FALSE)$conf.int)
}

# Helpers.
set.seed(2)
for (n in c(1, 2, 10, 1000)) {
  x <- rnorm(n, 100, 3); ss <- sum((x - mean(x))^2)
  row("ds_standard_deviation", c(n, ss), sqrt(ss / n))
}
for (ab in list(c(2, 3), c(0.5, 0.5), c(10, 20), c(100, 200), c(1e-3, 5), c(50, 0.1),
                c(300, 400), c(1e5, 1e5), c(1, 1))) {
  row("ds_log_beta", ab, lbeta(ab[1], ab[2]))
  row("ds_beta", ab, beta(ab[1], ab[2]))
}
