# More reference values on the table of model_fits.R: the multinomial logit
# at its exact optimum, robust and clustered errors of the ordered and
# multinomial models, a linear fit with analytic weights, and predictions of
# the families model_fits.R leaves out, at x1 = 0.5, x2 = 1.
# Run from tests/models/reference: Rscript more_fits.R > more_fits.out
#   writes more_fits_expected.txt (and time_fits.csv, see the end)
suppressMessages({ library(MASS); library(nnet); library(survival); library(sandwich); library(numDeriv) })
tight <- glm.control(epsilon = 1e-14, maxit = 100)
d <- read.csv("model_fits_data.csv")
out <- file("more_fits_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out)
  cat(line, "\n")
}
se <- function(v) sqrt(diag(v))
x0 <- c(0.5, 1)
z975 <- qnorm(0.975)

# Multinomial logit, base m1. nnet stops a few parts in 1e8 short of the
# optimum and its Hessian is that far off: Newton steps from its estimates to
# a gradient of 1e-14, then the exact information
# sum_i (diag(p) - p p') (x) x x' over the sets m2, m3.
m <- multinom(factor(ymulti) ~ x1 + x2, data = d, trace = FALSE, Hess = TRUE, reltol = 1e-14, maxit = 1000)
X <- cbind(1, d$x1, d$x2); Y <- model.matrix(~ factor(ymulti) - 1, d)
mlogit <- function(b) {
  B <- matrix(b, 3); E <- cbind(0, X %*% B); P <- exp(E) / rowSums(exp(E))
  R <- (Y - P)[, 2:3]
  H <- matrix(0, 6, 6)
  for (j in 1:2) for (k in 1:2)
    H[(j - 1) * 3 + 1:3, (k - 1) * 3 + 1:3] <- crossprod(X, X * (P[, j + 1] * ((j == k) - P[, k + 1])))
  list(g = c(crossprod(X, R)), H = H, S = cbind(R[, 1] * X, R[, 2] * X), P = P)
}
b <- c(t(coef(m)))
for (it in 1:6) { r <- mlogit(b); b <- b + solve(r$H, r$g) }
r <- mlogit(b); V <- solve(r$H)
put("mlogit_exact.coef", b); put("mlogit_exact.se", se(V))
# Robust: V S'S V; clustered: the scores summed by panel first.
put("mlogit.hc0", se(V %*% crossprod(r$S) %*% V))
C <- rowsum(r$S, d$panel)
put("mlogit.cl", se(V %*% crossprod(C) %*% V))
# Chances at x0 and their delta-method half-widths (95%).
B <- matrix(b, 3); e <- exp(c(0, c(1, x0) %*% B)); p <- e / sum(e)
J <- t(sapply(1:3, function(j) c(sapply(2:3, function(k) p[j] * ((j == k) - p[k]) * c(1, x0)))))
put("predict_mlogit.chance", p); put("predict_mlogit.halfwidth", z975 * sqrt(diag(J %*% V %*% t(J))))

# Ordered logit and probit: sandwich's HC0 and clustered errors of polr, for
# our constant (-zeta_1) and the two slopes.
for (method in c("logistic", "probit")) {
  m <- polr(factor(yord) ~ x1 + x2, data = d, method = method, Hess = TRUE, control = list(reltol = 1e-15, maxit = 1000))
  key <- if (method == "logistic") "ologit" else "oprobit"
  pick <- function(V) c(sqrt(V["1|2", "1|2"]), se(V)[c("x1", "x2")])
  put(paste0(key, ".hc0"), pick(sandwich(m)))
  put(paste0(key, ".cl"), pick(vcovCL(m, cluster = ~panel, type = "HC0", cadjust = FALSE)))
  if (key == "oprobit") {
    bb <- coef(m); zz <- m$zeta; V <- vcov(m)
    pr <- function(q) { e <- sum(q[1:2] * x0); c(pnorm(q[3] - e), pnorm(q[4] - e) - pnorm(q[3] - e),
                                                  pnorm(q[5] - e) - pnorm(q[4] - e), 1 - pnorm(q[5] - e)) }
    q0 <- c(bb, zz); Jq <- jacobian(pr, q0)
    put("predict_oprobit.chance", pr(q0)); put("predict_oprobit.halfwidth", z975 * sqrt(diag(Jq %*% V %*% t(Jq))))
  }
}

# Linear with analytic weights w.
m <- lm(y ~ x1 + x2, data = d, weights = w)
put("lm_aw.coef", coef(m)); put("lm_aw.se", se(vcov(m)))

# Negative binomial and geometric (theta = 1) counts: the mean at x0 and the
# interval of a new count, mean -/+ z sqrt(mu^2 var(eta) + mu (1 + alpha mu)),
# var(eta) from the observed information (of beta and alpha jointly for the
# negative binomial).
count_ll <- function(beta, th) { mu <- exp(drop(X %*% beta))
  sum(lgamma(d$ynb + th) - lgamma(th) - lgamma(d$ynb + 1) + th * log(th / (th + mu)) + d$ynb * log(mu / (th + mu))) }
count_prediction <- function(key, beta, Vb, alpha) {
  xx <- c(1, x0); mu <- exp(sum(xx * beta)); h <- z975 * sqrt(mu^2 * drop(t(xx) %*% Vb %*% xx) + mu * (1 + alpha * mu))
  put(key, c(mu, max(0, mu - h), mu + h))
}
m <- glm.nb(ynb ~ x1 + x2, data = d, control = tight)
p <- c(coef(m), 1 / m$theta)
V <- solve(-hessian(function(q) count_ll(q[1:3], 1 / q[4]), p))
count_prediction("predict_nb", coef(m), V[1:3, 1:3], 1 / m$theta)
# Its robust and clustered errors: the sandwich of the joint information with
# the records' scores of (beta, alpha) (numDeriv's Jacobian), HC0, clusters
# the panels without adjustment.
S <- jacobian(function(q) { mu <- exp(drop(X %*% q[1:3])); th <- 1 / q[4]
  lgamma(d$ynb + th) - lgamma(th) - lgamma(d$ynb + 1) + th * log(th / (th + mu)) + d$ynb * log(mu / (th + mu)) }, p)
put("nb.hc0", se(V %*% crossprod(S) %*% V)[1:3])
put("nb.cl", se(V %*% crossprod(rowsum(S, d$panel)) %*% V)[1:3])
m <- glm(ynb ~ x1 + x2, family = negative.binomial(theta = 1), data = d, control = tight)
V <- solve(-hessian(function(q) count_ll(q, 1), coef(m)))
put("geometric.coef", coef(m)); put("geometric.se", se(V))
count_prediction("predict_geometric", coef(m), V, 1)

# Log-linear (lm of log(time)): the prediction interval, exponentiated;
# binary linear (lm of yb, h = q): the confidence interval of the mean,
# held within 0 .. 1.
m <- lm(log(time) ~ x1 + x2, data = d)
p <- predict(m, data.frame(x1 = x0[1], x2 = x0[2]), interval = "prediction", level = 0.95)
put("predict_loglinear", exp(p[1, c("fit", "lwr", "upr")]))
m <- lm(yb ~ x1 + x2 + factor(h), data = d)
p <- predict(m, data.frame(x1 = x0[1], x2 = x0[2], h = "q"), interval = "confidence", level = 0.95)
put("predict_binary_linear", pmin(pmax(p[1, c("fit", "lwr", "upr")], 0), 1))

# Cox, Breslow ties: the median survival time at x0.
m <- coxph(Surv(time, status) ~ x1 + x2, data = d, ties = "breslow")
s <- survfit(m, newdata = data.frame(x1 = x0[1], x2 = x0[2]))
put("predict_cox.median", unname(quantile(s, 0.5)$quantile))
# Its robust errors (the dfbeta residuals' cross-product), and by panel.
m <- coxph(Surv(time, status) ~ x1 + x2, data = d, ties = "breslow", robust = TRUE)
put("cox.robust", se(vcov(m)))
m <- coxph(Surv(time, status) ~ x1 + x2, data = d, ties = "breslow", cluster = panel)
put("cox.cl", se(vcov(m)))
close(out)

# Time outcomes: dates (seconds since 2001-01-01 UTC in the table) and times
# of day, each fitted on t; the predicted values in days (hours), floored to
# the day (second) and, for a time of day, held within 0 .. 86399 s.
set.seed(35)
n <- 40
t <- round(seq(0, 12, length.out = n), 3)
ref <- as.POSIXct("2001-01-01", tz = "UTC")
date <- as.POSIXct("2015-03-12 14:30", tz = "UTC") + round((30 * t + rnorm(n, 0, 5)) * 86400)
tod <- pmin(pmax(round((7 + 1.6 * t + rnorm(n, 0, 0.8)) * 3600), 0), 86399)
time_fits <- data.frame(t, date = as.numeric(difftime(date, ref, units = "secs")), tod)
write.csv(time_fits, "time_fits.csv", row.names = FALSE, quote = FALSE)
time_fits <- read.csv("time_fits.csv")
out <- file("more_fits_expected.txt", "a")
days <- fitted(lm(I(date / 86400) ~ t, data = time_fits))
hours <- fitted(lm(I(tod / 3600) ~ t, data = time_fits))
# No fitted value so near a whole unit that the floor could go either way.
stopifnot(min(abs(days - round(days))) > 1e-6, min(abs(hours * 3600 - round(hours * 3600))) > 1e-6)
put("predict_date.seconds", floor(days) * 86400)
put("predict_tod.seconds", pmin(pmax(floor(hours * 3600), 0), 86399))
close(out)
