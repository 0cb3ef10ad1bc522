# Reference values of the negative binomial fit (outcome ygeo of basic_fits_data.csv).
# theta, coefficients, log-likelihood and predictions: MASS::glm.nb. Standard
# errors: the library inverts the observed information of (coefficients, theta)
# jointly, which glm.nb does not report (it gives the coefficients' expected
# information at fixed theta), so they come from numDeriv's Hessian of the
# log-likelihood at glm.nb's estimates; alpha = 1/theta has SE se(theta)/theta^2.
# Run: Rscript negbin.R > negbin.out   (writes negbin_expected.txt)
suppressMessages({ library(MASS); library(numDeriv) })
d <- read.csv("basic_fits_data.csv")
out <- file("negbin_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out); cat(line, "\n")
}
m <- glm.nb(ygeo ~ x1 + x2 + x3, data = d, control = glm.control(epsilon = 1e-15, maxit = 100))
X <- model.matrix(m)
ll <- function(p) sum(dnbinom(d$ygeo, size = p[5], mu = exp(X %*% p[1:4]), log = TRUE))
V <- solve(-hessian(ll, c(coef(m), m$theta)))
put("negbin.coef", coef(m)); put("negbin.theta", m$theta); put("negbin.alpha", 1 / m$theta)
put("negbin.se", sqrt(diag(V))[1:4]); put("negbin.alpha_se", sqrt(V[5, 5]) / m$theta^2)
put("negbin.loglik", logLik(m)); put("negbin.pred", fitted(m))
# panel effects: glm.nb with one indicator per panel and no constant; SEs of
# the coefficients from the joint observed information of (coefficients,
# effects, theta) by numDeriv
d$panel <- factor(d$cluster)
mf <- glm.nb(ygeo ~ x1 + x2 + x3 + panel - 1, data = d, control = glm.control(epsilon = 1e-15, maxit = 100))
Xf <- model.matrix(mf); kf <- ncol(Xf)
llf <- function(p) sum(dnbinom(d$ygeo, size = p[kf + 1], mu = exp(Xf %*% p[1:kf]), log = TRUE))
Vf <- solve(-hessian(llf, c(coef(mf), mf$theta)))
put("fe_negbin.coef", coef(mf)[1:3]); put("fe_negbin.se", sqrt(diag(Vf))[1:3])
put("fe_negbin.fe", coef(mf)[-(1:3)]); put("fe_negbin.alpha", 1 / mf$theta); put("fe_negbin.loglik", logLik(mf))
close(out)
