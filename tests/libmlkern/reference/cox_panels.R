# Reference values of Cox fits with panel effects beyond cox.R: strata
# together with one indicator per panel (the last panel the reference), and
# the same fit with frequency weights (rows whose weight is 0 left out).
# survival::coxph(ties = "breslow"). Data: basic_fits_data.csv and cox_data.csv.
# Run: Rscript cox_panels.R > cox_panels.out   (writes cox_panels_expected.txt)
suppressMessages(library(survival))
d <- cbind(read.csv("basic_fits_data.csv"), read.csv("cox_data.csv"))
out <- file("cox_panels_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out); cat(line, "\n")
}
ctl <- coxph.control(eps = 1e-12, toler.chol = 1e-15, iter.max = 100)
d$panel <- relevel(factor(d$cluster), ref = as.character(max(d$cluster)))
m <- coxph(Surv(time, status) ~ x1 + x2 + x3 + panel + strata(stratum), data = d, ties = "breslow", control = ctl)
put("cox_fe_strata.coef", coef(m)[1:3]); put("cox_fe_strata.se", sqrt(diag(vcov(m)))[1:3])
put("cox_fe_strata.loglik", m$loglik[2])
fe <- coef(m)[paste0("panel", sort(unique(d$cluster)))]; fe[is.na(fe)] <- 0
put("cox_fe_strata.effects", fe)
# frequency weights 1, 2, 0 in turn along the rows
d$fw <- rep(c(1, 2, 0), length.out = nrow(d))
mw <- coxph(Surv(time, status) ~ x1 + x2 + x3 + panel, data = d, weights = fw, subset = fw > 0, ties = "breslow",
            control = ctl)
put("cox_fe_weighted.coef", coef(mw)[1:3]); put("cox_fe_weighted.se", sqrt(diag(vcov(mw)))[1:3])
put("cox_fe_weighted.loglik", mw$loglik[2])
close(out)
