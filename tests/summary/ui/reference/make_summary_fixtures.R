# The Summary window's fixtures, written by R: two data sets with
# write.csv, and the numbers the window must show for them.
#   cd tests/summary/ui/reference && Rscript make_summary_fixtures.R > summary_window_reference.txt
library(survival)
write.csv(mtcars, "mtcars.csv")
lung2 <- lung[, c("time", "status", "age", "sex")]
write.csv(lung2, "lung.csv", row.names = FALSE)

out <- function(key, value) cat(sprintf("%s %.17g\n", key, value))
# The quartile rule of the statistics: the value at rank floor(i N / 4) of
# the sorted values (ranks from 0); the median the mean of the two middle
# values when N is even.
rule_quartiles <- function(v) {
  v <- sort(v); n <- length(v)
  at <- function(r) v[r + 1]
  med <- if (n %% 2 == 0) (at(n / 2 - 1) + at(n / 2)) / 2 else at(floor(n / 2))
  c(at(floor(n / 4)), med, at(floor(3 * n / 4)))
}
x <- mtcars$mpg
print(summary(x))
q <- rule_quartiles(x)
out("mpg.count", length(x)); out("mpg.mean", mean(x)); out("mpg.sd", sd(x))
out("mpg.stderr", sd(x) / sqrt(length(x)))
ci <- t.test(x, conf.level = 0.95)$conf.int
out("mpg.ci95.lo", ci[1]); out("mpg.ci95.hi", ci[2])
ci90 <- t.test(x, conf.level = 0.90)$conf.int
out("mpg.ci90.lo", ci90[1]); out("mpg.ci90.hi", ci90[2])
out("mpg.min", min(x)); out("mpg.max", max(x))
out("mpg.q1", q[1]); out("mpg.median", q[2]); out("mpg.q3", q[3])
# The bottom line comparing means across the two levels of am: one-way
# ANOVA, the pooled t-test squared.
a <- anova(lm(mpg ~ factor(am), data = mtcars))
out("mpg_am.F", a$"F value"[1]); out("mpg_am.df1", a$Df[1]); out("mpg_am.df2", a$Df[2])
out("mpg_am.p", a$"Pr(>F)"[1])
tt <- t.test(mpg ~ am, data = mtcars, var.equal = TRUE)
out("mpg_am.t", tt$statistic); out("mpg_am.t_p", tt$p.value)
# The critical value the test's details show at 5%: |t| on df2.
out("mpg_am.critical95", qt(1 - 0.05 / 2, a$Df[2]))
sw <- shapiro.test(x)
out("mpg.shapiro.W", sw$statistic); out("mpg.shapiro.p", sw$p.value)
# The statistic Korvid shows is the normal score of W (Royston), the
# upper normal quantile of the same p-value.
out("mpg.shapiro.z", qnorm(sw$p.value, lower.tail = FALSE))
# Cars lighter than 3000 lb only (the filter of the window test).
f <- mtcars$mpg[mtcars$wt < 3]
out("mpg_wt3.count", length(f)); out("mpg_wt3.mean", mean(f)); out("mpg_wt3.sd", sd(f))
# Correlation of mpg with wt, as the covariates outline shows it.
ct <- cor.test(mtcars$mpg, mtcars$wt)
out("mpg_wt.r", ct$estimate); out("mpg_wt.p", ct$p.value)
out("mpg_wt.cov", cov(mtcars$mpg, mtcars$wt))
# Survival times of lung: the count and mean of time.
out("lung.time.count", sum(!is.na(lung2$time))); out("lung.time.mean", mean(lung2$time))

# The statistics table's values without a window: airquality's Ozone (37 of
# 153 missing), all records and every other record (the mask keeps records
# 0, 2, 4, ...), and the cylinders of mtcars as text categories with the
# Wilson interval of each share (prop.test without continuity correction).
writeLines(ifelse(is.na(airquality$Ozone), "NA", as.character(airquality$Ozone)), "ozone.txt")
ozone_out <- function(prefix, v) {
  v <- v[!is.na(v)]
  q <- rule_quartiles(v)
  ci <- t.test(v)$conf.int
  out(paste0(prefix, ".count"), length(v)); out(paste0(prefix, ".mean"), mean(v))
  out(paste0(prefix, ".sd"), sd(v)); out(paste0(prefix, ".stderr"), sd(v) / sqrt(length(v)))
  out(paste0(prefix, ".ci95.lo"), ci[1]); out(paste0(prefix, ".ci95.hi"), ci[2])
  out(paste0(prefix, ".min"), min(v)); out(paste0(prefix, ".max"), max(v))
  out(paste0(prefix, ".q1"), q[1]); out(paste0(prefix, ".median"), q[2]); out(paste0(prefix, ".q3"), q[3])
  out(paste0(prefix, ".mad"), mad(v, center = q[2], constant = 1))
}
ozone_out("ozone", airquality$Ozone)
ozone_out("ozone_even", airquality$Ozone[seq(1, 153, by = 2)])
for (k in c(4, 6, 8)) {
  n <- sum(mtcars$cyl == k)
  w <- prop.test(n, nrow(mtcars), correct = FALSE, conf.level = 0.9)$conf.int
  out(sprintf("cyl%d.count", k), n); out(sprintf("cyl%d.share", k), n / nrow(mtcars))
  out(sprintf("cyl%d.wilson90.lo", k), w[1]); out(sprintf("cyl%d.wilson90.hi", k), w[2])
}
