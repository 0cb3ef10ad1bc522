# Reference values of the linear model with instruments: AER::ivreg (two-stage
# least squares, the library's default weighting matrix). An endogenous
# regressor xe and two instruments z1, z2 are added to basic_fits_data.csv.
# SEs: ivreg's default (residual variance over N - k, the library's option
# 0x1); robust: sandwich::vcovHC(type = "HC0"); cluster: vcovCL(type = "HC0",
# cadjust = TRUE) with the clusters of the data (options 0x2 | 0x8).
# Run: Rscript ivreg.R > ivreg.out   (writes ivreg_data.csv, ivreg_expected.txt)
suppressMessages({ library(AER); library(sandwich) })
d <- read.csv("basic_fits_data.csv")
set.seed(7)
n <- nrow(d)
z1 <- rnorm(n); z2 <- runif(n)
v <- rnorm(n)
xe <- 0.8 * z1 - 0.5 * z2 + 0.6 * v + rnorm(n) * 0.5
yiv <- 1 + 0.7 * xe + 0.4 * d$x1 + v + rnorm(n)
write.csv(data.frame(z1, z2, xe, yiv), "ivreg_data.csv", row.names = FALSE)
e <- read.csv("ivreg_data.csv")
d <- cbind(d, e)
out <- file("ivreg_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out); cat(line, "\n")
}
m <- ivreg(yiv ~ xe + x1 | z1 + z2 + x1, data = d)
put("iv.coef", coef(m)); put("iv.se", sqrt(diag(vcov(m)))); put("iv.rss", sum(residuals(m)^2))
put("iv.resid", residuals(m))
put("iv.hc0", sqrt(diag(vcovHC(m, type = "HC0"))))
put("iv.cl", sqrt(diag(vcovCL(m, cluster = ~cluster, type = "HC0", cadjust = TRUE))))
# just identified: instruments z1 and x1 for xe and x1; the objective is 0
m1 <- ivreg(yiv ~ xe + x1 | z1 + x1, data = d)
put("iv_exact.coef", coef(m1))
close(out)
