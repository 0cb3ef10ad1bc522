# Reference values of the model fits made through the regression entities.
# Run: Rscript model_fits.R > model_fits.out
#   writes model_fits_data.csv (the table) and model_fits_expected.txt
# Coefficients are listed in the design order of the entities: constant,
# then each variable's columns with the base category (the first) left out.
suppressMessages({ library(MASS); library(nnet); library(survival); library(sandwich); library(AER); library(numDeriv) })
# glm iterates to 1e-14 so that its estimates and weights are those of the optimum.
tight <- glm.control(epsilon = 1e-14, maxit = 100)
set.seed(20261217)
n <- 300
G <- 12
panel <- sample(0:(G - 1), n, replace = TRUE)
x1 <- round(rnorm(n), 4)
x2 <- round(runif(n, -1, 2), 4)
g <- sample(c("a", "b", "c"), n, replace = TRUE)
h <- sample(c("p", "q"), n, replace = TRUE)
u <- rnorm(G)[panel + 1]
gb <- (g == "b") * 1; gc <- (g == "c") * 1; hq <- (h == "q") * 1
y <- round(1 + 0.7 * x1 - 0.4 * x2 + 0.5 * gb - 0.3 * gc + 0.4 * x1 * gb + 0.5 * u + rnorm(n) * (1 + 0.4 * abs(x1)), 4)
yb <- rbinom(n, 1, plogis(-0.2 + 0.8 * x1 - 0.5 * x2 + 0.6 * hq + 0.3 * u))
ycount <- rpois(n, exp(0.3 + 0.4 * x1 - 0.3 * x2 + 0.3 * gb + 0.2 * u))
ynb <- rnbinom(n, size = 1.5, mu = exp(0.6 + 0.5 * x1 - 0.4 * x2))
lat <- 0.9 * x1 - 0.6 * x2 + rlogis(n)
yord <- as.integer(cut(lat, c(-Inf, -1, 0.3, 1.5, Inf)))
ymulti <- sapply(seq_len(n), function(i) {
  e <- exp(c(0, 0.3 + 0.8 * x1[i], -0.2 - 0.6 * x2[i] + 0.5 * x1[i]))
  sample(c("m1", "m2", "m3"), 1, prob = e / sum(e))
})
time <- round(rexp(n, exp(-1 + 0.6 * x1 - 0.4 * x2)) * 10 + 0.01, 3)
cens <- round(runif(n, 2, 40), 3)
status <- as.integer(time <= cens)
time <- pmin(time, cens)
w <- sample(1:3, n, replace = TRUE)
z <- round(0.6 * x2 + 0.5 * rnorm(n), 4)          # instrument
xe <- round(0.8 * z + 0.3 * rnorm(n) + 0.3 * u, 4) # endogenous regressor
yiv <- round(1 + 0.5 * xe + 0.3 * x1 + u + rnorm(n), 4)
d <- data.frame(x1, x2, g, h, panel, y, yb, ycount, ynb, yord, ymulti, time, status, w, z, xe, yiv)
write.csv(d, "model_fits_data.csv", row.names = FALSE, quote = FALSE)
d <- read.csv("model_fits_data.csv")
list2env(d, environment())
d$g <- factor(d$g); d$h <- factor(d$h); d$ymulti <- factor(d$ymulti); d$panel <- factor(d$panel)

out <- file("model_fits_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out)
  cat(line, "\n")
}
se <- function(v) sqrt(diag(v))

# Linear with a numeric-by-category interaction.
m <- lm(y ~ x1 + g + x1:g, data = d)
put("lm_inter.coef", coef(m)); put("lm_inter.se", se(vcov(m)))
put("lm_inter.rss", sum(resid(m)^2)); put("lm_inter.r2", summary(m)$r.squared)
put("lm_inter.fit", fitted(m)[1:5])
# Linear, robust: HC1.
m <- lm(y ~ x1 + x2, data = d)
put("lm.coef", coef(m)); put("lm.hc1", se(vcovHC(m, type = "HC1")))
# Linear clustered by panel: HC0 meat of the panel sums, times N/(N - k).
k <- length(coef(m))
put("lm.cl", se(vcovCL(m, cluster = ~panel, type = "HC0", cadjust = FALSE) * n / (n - k)))
# Linear with frequency weights: the records repeated.
e <- d[rep(seq_len(n), d$w), ]
m <- lm(y ~ x1 + g, data = e)
put("lm_fw.coef", coef(m)); put("lm_fw.se", se(vcov(m))); put("lm_fw.n", nrow(e))
# Linear with fixed effects of panel (the within estimator).
m <- lm(y ~ x1 + x2 + panel, data = d)
put("lm_fe.coef", coef(m)[c("x1", "x2")]); put("lm_fe.se", se(vcov(m))[c("x1", "x2")])
# Two categorical variables and their interaction.
m <- lm(y ~ g + h + g:h, data = d)
put("lm_gh.coef", coef(m)); put("lm_gh.se", se(vcov(m)))

# Logit, plain, robust HC0 and clustered.
m <- glm(yb ~ x1 + x2 + h, family = binomial, data = d, control = tight)
put("logit.coef", coef(m)); put("logit.se", se(vcov(m))); put("logit.hc0", se(vcovHC(m, type = "HC0")))
put("logit.loglik", logLik(m))
put("logit.cl", se(vcovCL(m, cluster = ~panel, type = "HC0", cadjust = FALSE)))
# Logit with frequency weights (records repeated).
m <- glm(yb ~ x1 + x2, family = binomial, data = e, control = tight)
put("logit_fw.coef", coef(m)); put("logit_fw.se", se(vcov(m)))
# Probit: standard errors from the observed information (R's glm uses the expected one).
m <- glm(yb ~ x1 + x2, family = binomial(link = "probit"), data = d, control = tight)
X <- model.matrix(m); b <- coef(m); eta <- drop(X %*% b)
q <- 2 * d$yb - 1; lam <- q * dnorm(q * eta) / pnorm(q * eta)
H <- t(X) %*% (X * (lam * (lam + eta)))
put("probit.coef", b); put("probit.se", sqrt(diag(solve(H))))
# Poisson, plain and with fixed effects of panel.
m <- glm(ycount ~ x1 + x2 + g, family = poisson, data = d, control = tight)
put("poisson.coef", coef(m)); put("poisson.se", se(vcov(m)))
m <- glm(ycount ~ x1 + x2 + panel, family = poisson, data = d, control = tight)
put("poisson_fe.coef", coef(m)[c("x1", "x2")]); put("poisson_fe.se", se(vcov(m))[c("x1", "x2")])
# Negative binomial: alpha = 1 / theta.
# Standard errors from the observed information of (beta, alpha) jointly.
m <- glm.nb(ynb ~ x1 + x2, data = d, control = tight)
X <- model.matrix(m)
nbll <- function(p) {
  mu <- exp(drop(X %*% p[1:3])); th <- 1 / p[4]
  sum(lgamma(d$ynb + th) - lgamma(th) - lgamma(d$ynb + 1) + th * log(th / (th + mu)) + d$ynb * log(mu / (th + mu)))
}
p <- c(coef(m), 1 / m$theta)
V <- solve(-hessian(nbll, p))
put("nb.coef", coef(m)); put("nb.se", sqrt(diag(V))[1:3]); put("nb.alpha", 1 / m$theta)
put("nb.alpha_se", sqrt(V[4, 4]))
# Ordered logit and probit: our constant is -zeta_1 and our cut points zeta_j - zeta_1.
for (method in c("logistic", "probit")) {
  m <- polr(factor(yord) ~ x1 + x2, data = d, method = method, Hess = TRUE, control = list(reltol = 1e-15, maxit = 1000))
  key <- if (method == "logistic") "ologit" else "oprobit"
  V <- vcov(m)
  put(paste0(key, ".coef"), c(-m$zeta[1], coef(m)))
  put(paste0(key, ".se"), c(sqrt(V["1|2", "1|2"]), se(V)[c("x1", "x2")]))
  put(paste0(key, ".cuts"), m$zeta[-1] - m$zeta[1])
}
# Multinomial logit, base m1: coefficient sets of m2 and m3.
m <- multinom(ymulti ~ x1 + x2, data = d, trace = FALSE, Hess = TRUE, reltol = 1e-14, maxit = 1000)
cf <- coef(m); sv <- summary(m)$standard.errors
put("mlogit.coef", c(cf["m2", ], cf["m3", ])); put("mlogit.se", c(sv["m2", ], sv["m3", ]))
# Cox, Breslow ties; the censoring indicator is status == 0.
m <- coxph(Surv(time, status) ~ x1 + x2, data = d, ties = "breslow")
put("cox.coef", coef(m)); put("cox.se", se(vcov(m)))
bh <- basehaz(m, centered = FALSE)
put("cox.hazard", bh$hazard[1:5]); put("cox.times", bh$time[1:5])
# Instrumented linear model (for the estimation command).
m <- ivreg(yiv ~ xe + x1 | z + x1, data = d)
put("iv.coef", coef(m)); put("iv.se", se(vcov(m)))
close(out)
out <- file("model_fits_expected.txt", "a")
# A record whose regressor is infinite is left out: the fit of the other records.
m <- lm(y ~ x1 + x2, data = d[-1, ])
put("lm_drop1.coef", coef(m)); put("lm_drop1.se", se(vcov(m)))
# An ordered logit whose second category has no records in the fit.
s <- d[d$yord != 2, ]
m <- polr(factor(yord) ~ x1 + x2, data = s, method = "logistic", Hess = TRUE, control = list(reltol = 1e-15, maxit = 1000))
V <- vcov(m)
put("ologit_gap.coef", c(-m$zeta[1], coef(m)))
put("ologit_gap.se", c(sqrt(V["1|3", "1|3"]), se(V)[c("x1", "x2")]))
put("ologit_gap.cuts", m$zeta[-1] - m$zeta[1])
# Its chance of each category at x1 = 0.5, x2 = 1, and the delta-method
# interval of those chances (95%), with the parameters (-zeta_1, b, cuts).
b <- coef(m); z <- m$zeta; x <- c(0.5, 1)
eta <- sum(b * x)
pr <- function(p) { bb <- p[1:2]; zz <- p[3:4]; e <- sum(bb * x)
  c(plogis(zz[1] - e), plogis(zz[2] - e) - plogis(zz[1] - e), 1 - plogis(zz[2] - e)) }
p0 <- c(b, z)
J <- jacobian(pr, p0)
Vp <- V[c("x1", "x2", "1|3", "3|4"), c("x1", "x2", "1|3", "3|4")]
sd <- sqrt(diag(J %*% Vp %*% t(J)))
put("ologit_gap.chance", pr(p0)); put("ologit_gap.halfwidth", qnorm(0.975) * sd)
close(out)
out <- file("model_fits_expected.txt", "a")
# Predictions at x1 = 0.5, x2 = 1, g = b, h = q against R's predict.
lv <- function(v, l) factor(v, levels = l)
m <- lm(y ~ x1 + g + x1:g, data = d)
p <- predict(m, data.frame(x1 = 0.5, g = lv("b", levels(d$g))), interval = "prediction", level = 0.95)
put("predict_lm", p[1, c("fit", "lwr", "upr")])
m <- glm(yb ~ x1 + x2 + h, family = binomial, data = d, control = tight)
p <- predict(m, data.frame(x1 = 0.5, x2 = 1, h = lv("q", levels(d$h))), type = "link", se.fit = TRUE)
put("predict_logit", c(plogis(p$fit), sort(plogis(p$fit + c(-1, 1) * qnorm(0.975) * p$se.fit))))
# Poisson: the mean, and the interval of a new count from the mean's standard error.
m <- glm(ycount ~ x1 + x2 + g, family = poisson, data = d, control = tight)
p <- predict(m, data.frame(x1 = 0.5, x2 = 1, g = lv("c", levels(d$g))), type = "link", se.fit = TRUE)
mu <- exp(p$fit); h <- qnorm(0.975) * sqrt(mu^2 * p$se.fit^2 + mu)
put("predict_poisson", c(mu, max(0, mu - h), mu + h))
close(out)
