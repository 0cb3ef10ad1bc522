# Reference values of the Cox fits: survival::coxph with ties = "breslow"
# (the library's partial likelihood), basehaz(centered = FALSE) for the
# cumulative baseline hazard, residuals(type = "martingale"), robust = TRUE
# and cluster() for the robust and cluster-robust variances (score residuals).
# Covariates x1, x2, x3 of basic_fits_data.csv; times, status and strata here.
# Run: Rscript cox.R > cox.out   (writes cox_data.csv, cox_expected.txt)
suppressMessages(library(survival))
d <- read.csv("basic_fits_data.csv")
set.seed(11)
n <- nrow(d)
stratum <- sample(1:2, n, replace = TRUE)
rate <- exp(0.5 * d$x1 - 0.3 * d$x2 + 0.4 * d$x3) * ifelse(stratum == 1, 1, 2)
t <- round(rexp(n, rate) * 20) / 10 + 0.1      # rounded: many tied times
cens <- round(runif(n, 0.5, 4) * 10) / 10
time <- pmin(t, cens); status <- as.numeric(t <= cens)
cause <- ifelse(status == 1, sample(1:2, n, replace = TRUE, prob = c(0.6, 0.4)), 0)
write.csv(data.frame(time, status, stratum, cause), "cox_data.csv", row.names = FALSE)
e <- read.csv("cox_data.csv"); d <- cbind(d, e)
out <- file("cox_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out); cat(line, "\n")
}
ctl <- coxph.control(eps = 1e-12, toler.chol = 1e-15, iter.max = 100)
m <- coxph(Surv(time, status) ~ x1 + x2 + x3, data = d, ties = "breslow", control = ctl)
put("cox.coef", coef(m)); put("cox.se", sqrt(diag(vcov(m)))); put("cox.loglik", m$loglik[2])
put("cox.resid", residuals(m, type = "martingale"))
b <- basehaz(m, centered = FALSE); put("cox.times", b$time); put("cox.hazard", b$hazard)
mr <- coxph(Surv(time, status) ~ x1 + x2 + x3, data = d, ties = "breslow", robust = TRUE, control = ctl)
put("cox.robust_se", sqrt(diag(vcov(mr))))
mc <- coxph(Surv(time, status) ~ x1 + x2 + x3 + cluster(cluster), data = d, ties = "breslow", control = ctl)
put("cox.cluster_se", sqrt(diag(vcov(mc))))
ms <- coxph(Surv(time, status) ~ x1 + x2 + x3 + strata(stratum), data = d, ties = "breslow", control = ctl)
put("cox_strata.coef", coef(ms)); put("cox_strata.se", sqrt(diag(vcov(ms)))); put("cox_strata.loglik", ms$loglik[2])
bs <- basehaz(ms, centered = FALSE)
put("cox_strata.times", bs$time); put("cox_strata.hazard", bs$hazard)
put("cox_strata.counts", as.vector(table(bs$strata)))
# panel effects: one indicator per panel, the last panel the reference
d$panel <- relevel(factor(d$cluster), ref = as.character(max(d$cluster)))
mp <- coxph(Surv(time, status) ~ x1 + x2 + x3 + panel, data = d, ties = "breslow", control = ctl)
put("cox_fe.coef", coef(mp)[1:3]); put("cox_fe.se", sqrt(diag(vcov(mp)))[1:3]); put("cox_fe.loglik", mp$loglik[2])
fe <- coef(mp)[paste0("panel", sort(unique(d$cluster)))]; fe[is.na(fe)] <- 0
put("cox_fe.effects", fe)
# competing causes: one cause-specific fit per cause, the other failures censored
for (k in 1:2) {
  mk <- coxph(Surv(time, status == 1 & cause == k) ~ x1 + x2 + x3, data = d, ties = "breslow", control = ctl)
  put(paste0("cox_cause", k, ".coef"), coef(mk)); put(paste0("cox_cause", k, ".se"), sqrt(diag(vcov(mk))))
  put(paste0("cox_cause", k, ".loglik"), mk$loglik[2])
}
close(out)
