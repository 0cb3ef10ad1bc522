# Reference statistics of the Kolmogorov-Smirnov and Shapiro-Wilk tests,
# from ks.test() and shapiro.test() on generated samples.
# Run from this folder:  Rscript goodness_of_fit.R > goodness_of_fit.txt
#
# Each case is a header line followed by its data lines (values, then the
# weights, "-" for none). Weighted cases hold the distinct values of a sample
# with ties and their counts; R was given the sample itself.
#   ks1 <cdf> <n> <parameter 1> <parameter 2> = <D>      cdf: normal, uniform, exponential
#   ks2 <n1> <n2> = <T>          T = n1·n2/(n1 + n2)·D²; values 1, weights 1, values 2, weights 2
#   sw <n> = <W> <p> <z>         z = the upper normal quantile of p (R reports no z)
options(warn = -1)  # ties: R warns that exact p-values are unavailable
f <- function(x) paste(sprintf("%.17g", x), collapse = " ")
collapse <- function(x) { r <- rle(sort(x)); list(v = r$values, w = r$lengths) }
data_lines <- function(x, weighted) {
  if (weighted) { c <- collapse(x); cat(f(c$v), "\n"); cat(c$w, "\n") }
  else { cat(f(sort(x)), "\n"); cat("-\n") }
  invisible(NULL)
}

cat("# R", R.version$major, R.version$minor, "\n")

set.seed(20240601)
ks1 <- function(kind, x, a, b, weighted = FALSE) {
  d <- switch(kind,
    normal = ks.test(x, "pnorm", a, b)$statistic,
    uniform = ks.test(x, "punif", a, b)$statistic,
    exponential = ks.test(x, "pexp", a)$statistic)
  n <- if (weighted) length(unique(x)) else length(x)
  cat("ks1", kind, n, f(a), f(b), "=", f(unname(d)), "\n")
  data_lines(x, weighted)
}
ks1("normal", 0, 0, 1)
for (n in c(5, 10, 50, 500)) {
  x <- rnorm(n, 5, 2)
  ks1("normal", x, 5, 2)
  ks1("normal", x, 4.5, 2.5)
  ks1("uniform", runif(n, 2, 7), 2, 7)
  ks1("uniform", runif(n, 2, 7), 1.5, 8)
  ks1("exponential", rexp(n, 0.5), 0.5, 0)
}
ks1("normal", round(rnorm(40), 1), 0, 1, weighted = TRUE)
ks1("uniform", round(runif(200), 2), 0, 1, weighted = TRUE)
ks1("exponential", round(rexp(60, 2), 1), 2, 0, weighted = TRUE)

ks2 <- function(x, y, weighted = FALSE) {
  d <- unname(ks.test(x, y)$statistic)
  m <- length(x); n <- length(y)
  nx <- if (weighted) length(unique(x)) else m
  ny <- if (weighted) length(unique(y)) else n
  cat("ks2", nx, ny, "=", f(m * n / (m + n) * d^2), "\n")
  data_lines(x, weighted)
  data_lines(y, weighted)
}
ks2(c(1, 2), c(3, 4))
for (mn in list(c(5, 7), c(20, 20), c(50, 80), c(300, 200))) {
  ks2(rnorm(mn[1]), rnorm(mn[2], 0.3))
  ks2(rexp(mn[1]), rexp(mn[2], 1.5))
}
ks2(round(rnorm(40), 1), round(rnorm(55, 0.5), 1))                    # ties within and across
ks2(round(rnorm(40), 1), round(rnorm(55, 0.5), 1), weighted = TRUE)
ks2(round(runif(300), 2), round(runif(100, 0.1), 2), weighted = TRUE)

sw <- function(x, weighted = FALSE) {
  t <- shapiro.test(x)
  n <- if (weighted) length(unique(x)) else length(x)
  z <- if (length(x) > 3) qnorm(t$p.value, lower.tail = FALSE) else NaN
  cat("sw", n, "=", f(unname(t$statistic)), f(t$p.value), f(z), "\n")
  data_lines(x, weighted)
}
sw(c(1, 2, 4))
sw(c(1, 2, 3))
sw(c(0, 0, 1))
for (n in c(3, 4, 5, 6, 7, 8, 11, 12)) {
  sw(rnorm(n, 10, 2))
  sw(rexp(n))
  sw(runif(n))
}
for (n in c(13, 20, 35, 50, 100, 250, 500, 1000, 2000, 5000)) {
  sw(rnorm(n, -3, 0.5))
  sw(rt(n, 3))
}
sw(rexp(5000))
sw(1e6 + runif(300))                  # a large offset
sw(round(rnorm(60, 10, 2)), weighted = TRUE)
sw(round(rexp(400) * 4), weighted = TRUE)
sw(round(rnorm(5000), 1), weighted = TRUE)
