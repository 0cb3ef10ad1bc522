# Writes birthwt_full.csv (R's MASS::birthwt, every column, by write.csv) and
# the reference values of the Model and Predict window tests in
# model_window_expected.txt ("key v1 v2 ..." lines).
# Run from tests/models/ui/reference: Rscript make_model_window_fixtures.R
suppressMessages({ library(MASS); library(sandwich) })
write.csv(birthwt, "birthwt_full.csv", row.names = FALSE)
d <- read.csv("birthwt_full.csv")
out <- file("model_window_expected.txt", "w")
put <- function(key, values) writeLines(paste(key, paste(sprintf("%.15g", values), collapse = " ")), out)
se <- function(v) sqrt(diag(v))

# Logit low ~ age + lwt + smoke + ht + ui; coefficients in the order
# (Intercept), age, lwt, smoke, ht, ui.
m <- glm(low ~ age + lwt + smoke + ht + ui, data = d, family = binomial)
put("logit.coef", coef(m))
put("logit.se", se(vcov(m)))
put("logit.z", coef(summary(m))[, "z value"])
put("logit.p", coef(summary(m))[, "Pr(>|z|)"])
put("logit.hc0", se(vcovHC(m, type = "HC0")))
put("logit.n", nobs(m))
put("logit.loglik", as.numeric(logLik(m)))
# 95% Wald intervals, as the coefficient table's interval column.
put("logit.ci95.low", coef(m) - qnorm(0.975) * se(vcov(m)))
put("logit.ci95.high", coef(m) + qnorm(0.975) * se(vcov(m)))
# Probit of the same design.
p <- glm(low ~ age + lwt + smoke + ht + ui, data = d, family = binomial(link = "probit"))
put("probit.coef", coef(p))
# The logit with low = 1 as the base category: low = 0 is modelled.
b <- glm(I(1 - low) ~ age + lwt + smoke + ht + ui, data = d, family = binomial)
put("logit.base1.coef", coef(b))

# Predicted chance of low = 1 at age 25, lwt 130, smoke 1, ht 0, ui 0 with
# its interval: the link's Wald interval mapped through the logistic.
nd <- data.frame(age = 25, lwt = 130, smoke = 1, ht = 0, ui = 0)
pl <- predict(m, nd, type = "link", se.fit = TRUE)
for (level in c(0.90, 0.95)) {
  h <- qnorm(1 - (1 - level) / 2) * pl$se.fit
  put(sprintf("predict_logit.%d", round(level * 100)), c(plogis(pl$fit), plogis(pl$fit - h), plogis(pl$fit + h)))
}
# Its linear predictor, which the shown formula 1/(1 + exp(-x)) holds.
put("predict_logit.link", pl$fit)

# Linear bwt ~ age + lwt + smoke and its prediction interval.
l <- lm(bwt ~ age + lwt + smoke, data = d)
put("lm.coef", coef(l))
put("lm.se", se(vcov(l)))
for (level in c(0.90, 0.95)) {
  pr <- predict(l, nd, interval = "prediction", level = level)
  put(sprintf("predict_lm.%d", round(level * 100)), pr[1, c("fit", "lwr", "upr")])
}

# The censored records of the Cox fit of the models tests' table
# (Surv(time, status): status 0 is censored).
f <- read.csv("../../reference/model_fits_data.csv")
put("fits.censored", sum(f$status == 0))

# The Predict view's keys: the space bar sets lwt to its mean, the right
# arrow moves ht to 1; the chance of low = 1 then.
nk <- data.frame(age = 25, lwt = mean(d$lwt), smoke = 1, ht = 1, ui = 0)
put("predict_logit.keys", c(nk$lwt, predict(m, nk, type = "response")))

# The predicted survival curve of a stratified Cox model of the models
# tests' table (Breslow ties, as the library fits them) at x1 = 0.5,
# x2 = -0.25 in stratum g = "b": R's survival at each failure time of that
# stratum.
suppressMessages(library(survival))
cs <- coxph(Surv(time, status) ~ x1 + x2 + strata(g), data = f, ties = "breslow")
put("cox_strata.coef", coef(cs))
sf <- survfit(cs, newdata = data.frame(x1 = 0.5, x2 = -0.25))
b <- summary(sf, censored = FALSE)
keep <- b$strata == "b"
put("cox_strata.b.time", b$time[keep])
put("cox_strata.b.surv", b$surv[keep])
close(out)
