# Writes lung_predict.csv (survival::lung's time, status, age and sex by
# write.csv, status recoded 0 censored / 1 dead), dates_predict.csv (random
# dates in three groups) and the reference values of
# the Predict window tests in predict_window_expected.txt ("key v1 v2 ..."
# lines). birthwt_full.csv is MASS::birthwt (make_model_window_fixtures.R).
# Run from tests/models/ui/reference: Rscript make_predict_window_fixtures.R
suppressMessages({ library(nnet); library(survival) })
lung_out <- survival::lung[, c("time", "status", "age", "sex")]
lung_out$status <- lung_out$status - 1
write.csv(lung_out, "lung_predict.csv", row.names = FALSE)
out <- file("predict_window_expected.txt", "w")
put <- function(key, values) writeLines(paste(key, paste(sprintf("%.15g", values), collapse = " ")), out)

# Multinomial logit race ~ age + lwt (race 1 the base), fitted to the
# maximum; the chance of each race at (age, lwt) and its delta-method
# interval, clamped to 0..1, at 95% and 90%.
d <- read.csv("birthwt_full.csv")
m <- multinom(factor(race) ~ age + lwt, data = d, Hess = TRUE, trace = FALSE, reltol = 1e-14, maxit = 1000)
B <- t(coef(m))          # 3 x 2: (Intercept), age, lwt by race 2, 3
V <- vcov(m)             # order: race 2's three, then race 3's
chance <- function(age, lwt) {
  x <- c(1, age, lwt)
  e <- exp(c(0, x %*% B)); p <- e / sum(e)
  J <- t(sapply(1:3, function(j) c(sapply(2:3, function(k) p[j] * ((j == k) - p[k]) * x))))
  list(p = p, se = sqrt(diag(J %*% V %*% t(J))))
}
put("mlogit.coef", c(B))
c0 <- chance(25, 130)
put("mlogit.chance", c0$p)
for (level in c(95, 90)) {
  z <- qnorm(1 - (1 - level / 100) / 2)
  put(paste0("mlogit.lower", level), pmax(0, c0$p - z * c0$se))
  put(paste0("mlogit.upper", level), pmin(1, c0$p + z * c0$se))
}
# Along age at lwt 130, every whole age 5..60: each race's chance and its
# 95% lower bound, by age then race.
ages <- 5:60
put("mlogit.ages", ages)
put("mlogit.age.chance", unlist(lapply(ages, function(a) chance(a, 130)$p)))
put("mlogit.age.lower95", unlist(lapply(ages, function(a) { c <- chance(a, 130); pmax(0, c$p - qnorm(0.975) * c$se) })))

# Cox (Breslow ties, as the library fits them) of lung's time on age and
# sex, censored when status = 0: its coefficients, the predicted survival
# at age 60, sex 1 at each failure time, and the median survival time at
# sex 1 for every whole age 30..90.
cx <- coxph(Surv(time, status) ~ age + sex, data = lung_out, ties = "breslow")
put("cox.coef", coef(cx))
sf <- summary(survfit(cx, newdata = data.frame(age = 60, sex = 1)), censored = FALSE)
put("cox.time", sf$time)
put("cox.surv", sf$surv)
cages <- 30:90
put("cox.ages", cages)
put("cox.age.median", sapply(cages, function(a)
  unname(quantile(survfit(cx, newdata = data.frame(age = a, sex = 1)), 0.5)$quantile)))

# Logit low ~ age + heavy with the indicator heavy = lwt > 130: the chance
# of low = 1 at age 25 with heavy false and true.
h <- glm(low ~ age + I(lwt > 130), data = d, family = binomial, control = glm.control(epsilon = 1e-14, maxit = 100))
put("heavy.chance", predict(h, data.frame(age = 25, lwt = c(100, 200)), type = "response"))

# A date outcome by a group: when ~ g, fitted by least squares on the days;
# the predicted date of each group (its mean), in seconds since 1970.
set.seed(56)
dates <- data.frame(when = as.Date("2020-03-01") + round(runif(30, 0, 400)), g = rep(c("a", "b", "c"), 10))
write.csv(dates, "dates_predict.csv", row.names = FALSE)
lw <- lm(as.numeric(when) ~ g, data = dates)
put("dates.predicted", 86400 * predict(lw, data.frame(g = c("a", "b", "c"))))
close(out)
