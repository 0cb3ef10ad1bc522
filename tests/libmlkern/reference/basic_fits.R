# Reference values of the basic fits of libmlkern.
# Run: Rscript basic_fits.R > basic_fits.out   (writes basic_fits_data.csv and basic_fits_expected.txt)
suppressMessages({ library(MASS); library(sandwich); library(numDeriv) })
set.seed(20261216)
n <- 400
G <- 25
cluster <- sort(sample(0:(G - 1), n, replace = TRUE))   # rows sorted by cluster: panels are contiguous
x1 <- rnorm(n)
x2 <- runif(n, -1, 2)
x3 <- rbinom(n, 1, 0.4)
u <- rnorm(G)[cluster + 1]
ylin <- 1.5 + 0.8 * x1 - 0.6 * x2 + 0.9 * x3 + 0.5 * u + rnorm(n) * (1 + 0.5 * abs(x1))
ypos <- exp(0.5 + 0.3 * x1 - 0.2 * x2 + 0.25 * x3 + rnorm(n) * 0.4)
ybin <- rbinom(n, 1, plogis(-0.3 + 0.9 * x1 - 0.5 * x2 + 0.6 * x3 + 0.4 * u))
exposure <- runif(n, 0.5, 3)
ycount <- rpois(n, exposure * exp(0.2 + 0.4 * x1 - 0.3 * x2 + 0.5 * x3 + 0.3 * u))
ygeo <- rnbinom(n, size = 1, mu = exp(0.6 + 0.5 * x1 - 0.4 * x2 + 0.3 * x3))
w <- runif(n, 0.2, 3)
d <- data.frame(const = 1, x1, x2, x3, ylin, ypos, ybin, ycount, exposure, ygeo, w, cluster)
write.csv(d, "basic_fits_data.csv", row.names = FALSE)
# fit the values as written, so that the test and R see the same numbers
d <- read.csv("basic_fits_data.csv")
list2env(d, environment())

out <- file("basic_fits_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out)
  cat(line, "\n")
}
se <- function(V) sqrt(diag(V))
f <- ~ x1 + x2 + x3
tss <- function(y, wt = rep(1, length(y))) sum(wt * (y - weighted.mean(y, wt))^2)

# Observed-information variance of a glm: the inverse of minus the numerical
# Hessian of its log-likelihood at the estimates (glm itself reports the
# expected information, which differs for non-canonical links).
observed_vcov <- function(loglik, b) solve(-numDeriv::hessian(loglik, b))
X <- cbind(1, x1, x2, x3)
# glm iterated to full convergence: at its default tolerance the variance is
# taken from weights one step short of the estimates (off in the fifth digit)
tight <- glm.control(epsilon = 1e-15, maxit = 100)

# linear: lm; SEs with the N/(N-k) scaling (option 0x1) = summary(lm)
m <- lm(update(f, ylin ~ .), data = d)
put("linear.coef", coef(m)); put("linear.se", se(vcov(m)))
put("linear.loglik", logLik(m)); put("linear.rss", deviance(m)); put("linear.tss", tss(ylin))
put("linear.pred", fitted(m)); put("linear.resid", residuals(m))
put("linear.hc0", se(vcovHC(m, type = "HC0"))); put("linear.hc1", se(vcovHC(m, type = "HC1")))
# cluster-robust: vcovCL with the G/(G-1) factor only (options 0x2|0x8)
put("linear.cl", se(vcovCL(m, cluster = ~cluster, type = "HC0", cadjust = TRUE)))
# and with both factors G/(G-1) x N/(N-k) (options 0x1|0x2|0x8): vcovCL HC0 times n/(n-k)
put("linear.cl_hc1", se(vcovCL(m, cluster = ~cluster, type = "HC0", cadjust = TRUE) * n / (n - 4)))

# log-linear: lm(log(y))
m <- lm(update(f, log(ypos) ~ .), data = d)
put("loglinear.coef", coef(m)); put("loglinear.se", se(vcov(m)))
put("loglinear.rss", deviance(m)); put("loglinear.tss", tss(log(ypos)))
put("loglinear.pred", exp(fitted(m)))

# weighted linear: lm(weights = w); TSS with the same weights, so 1 - RSS/TSS = summary()$r.squared
m <- lm(update(f, ylin ~ .), data = d, weights = w)
put("wlinear.coef", coef(m)); put("wlinear.se", se(vcov(m)))
put("wlinear.rss", deviance(m)); put("wlinear.tss", tss(ylin, w)); put("wlinear.r2", summary(m)$r.squared)
put("wlinear.hc0", se(vcovHC(m, type = "HC0")))
put("wlinear.resid", residuals(m))
# the Gaussian log-likelihood without the weights' own term: logLik(m) - sum(log(w))/2
put("wlinear.loglik", as.numeric(logLik(m)) - sum(log(w)) / 2)

# weighted log-linear
m <- lm(update(f, log(ypos) ~ .), data = d, weights = w)
put("wloglinear.coef", coef(m)); put("wloglinear.se", se(vcov(m)))
put("wloglinear.rss", deviance(m)); put("wloglinear.tss", tss(log(ypos), w))

# binary linear: lm on the 0/1 outcome
m <- lm(update(f, ybin ~ .), data = d)
put("binlinear.coef", coef(m)); put("binlinear.se", se(vcov(m))); put("binlinear.rss", deviance(m))

# logit: glm binomial (canonical link: observed = expected information)
m <- glm(update(f, ybin ~ .), data = d, family = binomial("logit"), control = tight)
put("logit.coef", coef(m)); put("logit.se", se(vcov(m))); put("logit.loglik", logLik(m))
put("logit.pred", fitted(m))
put("logit.hc0", se(vcovHC(m, type = "HC0")))
put("logit.cl", se(vcovCL(m, cluster = ~cluster, type = "HC0", cadjust = TRUE)))
put("logit.counts", c(sum(ybin == 0), sum(ybin == 1)))
# rows of frequency weight 0 leave the fit: glm on the other rows
keep <- (seq_len(n) %% 7) != 0
m0 <- glm(update(f, ybin ~ .), data = d[keep, ], family = binomial("logit"), control = tight)
put("logit_subset.coef", coef(m0)); put("logit_subset.se", se(vcov(m0)))
# frequency weights 2 on some rows = those rows twice
fw <- ifelse(seq_len(n) %% 5 == 0, 2, 1)
mw <- glm(update(f, ybin ~ .), data = d[rep(seq_len(n), fw), ], family = binomial("logit"), control = tight)
put("logit_fweights.coef", coef(mw)); put("logit_fweights.se", se(vcov(mw))); put("logit_fweights.loglik", logLik(mw))

# probit: glm binomial probit for coefficients, log-likelihood and predictions;
# SEs from the observed information (numDeriv Hessian), which the library uses
m <- glm(update(f, ybin ~ .), data = d, family = binomial("probit"), control = tight)
put("probit.coef", coef(m)); put("probit.loglik", logLik(m)); put("probit.pred", fitted(m))
ll_probit <- function(b) { eta <- X %*% b; sum(ifelse(ybin == 1, pnorm(eta, log.p = TRUE), pnorm(-eta, log.p = TRUE))) }
put("probit.se", se(observed_vcov(ll_probit, coef(m))))

# Poisson with an offset: glm poisson (canonical: observed = expected)
m <- glm(update(f, ycount ~ .), data = d, family = poisson, offset = log(exposure), control = tight)
put("poisson.coef", coef(m)); put("poisson.se", se(vcov(m))); put("poisson.loglik", logLik(m))
put("poisson.pred", fitted(m))
put("poisson.hc0", se(vcovHC(m, type = "HC0")))
put("poisson.cl", se(vcovCL(m, cluster = ~cluster, type = "HC0", cadjust = TRUE)))

# geometric: glm with MASS negative.binomial(1) for coefficients, log-likelihood
# and predictions; SEs from the observed information
m <- glm(update(f, ygeo ~ .), data = d, family = negative.binomial(1), control = tight)
put("geometric.coef", coef(m)); put("geometric.pred", fitted(m))
ll_geo <- function(b) { eta <- X %*% b; sum(dnbinom(ygeo, size = 1, mu = exp(eta), log = TRUE)) }
put("geometric.loglik", ll_geo(coef(m)))
put("geometric.se", se(observed_vcov(ll_geo, coef(m))))

# Wald test of x1 = x2 = 0 on the logit (plain variance)
m <- glm(update(f, ybin ~ .), data = d, family = binomial("logit"), control = tight)
Rm <- rbind(c(0, 1, 0, 0), c(0, 0, 1, 0)); b <- coef(m)[c(2, 3)]
put("logit.wald_x1x2", t(b) %*% solve(Rm %*% vcov(m) %*% t(Rm)) %*% b)
close(out)
