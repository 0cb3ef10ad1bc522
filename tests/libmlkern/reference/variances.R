# Reference values of robust (option 0x4: H^-1 B H^-1, B the sum of the rows'
# score outer products) and cluster-robust (options 0x2 | 0x8: B from the
# clusters' score sums, times G / (G - 1)) variances of the negative binomial,
# ordered logit and probit and multinomial logit fits, in the library's
# parameterisation: H is numDeriv's Hessian of the log-likelihood at the MLE,
# the scores numDeriv's Jacobian of the rows' log-likelihoods. Also: fits with
# frequency weights on panels (glm with integer prior weights, and vcovCL),
# the GMM estimate with a weighting matrix given by the caller, and the ordered
# probit on the rows whose count outcome is one of 0..3.
# Data: basic_fits_data.csv and ordered_data.csv (ordered.R).
# Run: Rscript variances.R > variances.out   (writes variances_expected.txt)
suppressMessages({ library(MASS); library(numDeriv); library(nnet); library(sandwich); library(AER) })
d <- cbind(read.csv("basic_fits_data.csv"), read.csv("ordered_data.csv"), read.csv("ivreg_data.csv"))
out <- file("variances_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out); cat(line, "\n")
}
X <- cbind(1, d$x1, d$x2, d$x3)
G <- length(unique(d$cluster))
sandwiches <- function(rows_ll, p) {
  H <- hessian(function(q) sum(rows_ll(q)), p)
  S <- jacobian(rows_ll, p)
  Hi <- solve(H)
  Sg <- rowsum(S, d$cluster)
  list(hc0 = Hi %*% crossprod(S) %*% Hi, cl = Hi %*% crossprod(Sg) %*% Hi * G / (G - 1))
}
polish <- function(rows_ll, p) {
  for (i in 1:8) p <- p - solve(hessian(function(q) sum(rows_ll(q)), p), grad(function(q) sum(rows_ll(q)), p))
  p
}
# negative binomial: coefficients and theta
m <- glm.nb(ygeo ~ x1 + x2 + x3, data = d, control = glm.control(epsilon = 1e-15, maxit = 100))
nb_ll <- function(p) dnbinom(d$ygeo, size = p[5], mu = as.vector(exp(X %*% p[1:4])), log = TRUE)
v <- sandwiches(nb_ll, polish(nb_ll, c(coef(m), m$theta)))
put("negbin.hc0", sqrt(diag(v$hc0))[1:4]); put("negbin.cl", sqrt(diag(v$cl))[1:4])
# ordered: constant, slopes, inner cut points after the one held at 0
for (method in c("logistic", "probit")) {
  F <- if (method == "logistic") plogis else pnorm
  y <- d$yord; b <- 4
  o_ll <- function(p) {
    eta <- as.vector(X %*% p[1:4])
    kap <- c(-Inf, 0, p[5:(3 + b - 1)], Inf)
    c <- match(y, sort(unique(y)))
    log(F(kap[c + 1] - eta) - F(kap[c] - eta))
  }
  mp <- polr(factor(y) ~ x1 + x2 + x3, data = d, method = method)
  p <- polish(o_ll, c(-mp$zeta[1], coef(mp), mp$zeta[-1] - mp$zeta[1]))
  v <- sandwiches(o_ll, p)
  key <- if (method == "logistic") "ologit" else "oprobit"
  put(paste0(key, ".hc0"), sqrt(diag(v$hc0))[1:4]); put(paste0(key, ".cl"), sqrt(diag(v$cl))[1:4])
  put(paste0(key, ".cuts_hc0"), sqrt(diag(v$hc0))[5:6]); put(paste0(key, ".cuts_cl"), sqrt(diag(v$cl))[5:6])
}
# multinomial logit, base value 0: sets of values 1, 2, 3
mm <- multinom(factor(yord) ~ x1 + x2 + x3, data = d, trace = FALSE, reltol = 1e-15, maxit = 1000)
m_ll <- function(p) {
  B <- matrix(p, nrow = 4)
  E <- cbind(0, X %*% B)
  E[cbind(seq_len(nrow(E)), d$yord + 1)] - log(rowSums(exp(E)))
}
v <- sandwiches(m_ll, polish(m_ll, as.vector(t(coef(mm)))))
put("mlogit.hc0", c(0, 0, 0, 0, sqrt(diag(v$hc0)))); put("mlogit.cl", c(0, 0, 0, 0, sqrt(diag(v$cl))))
# frequency weights 1 or 2 on panels: logit with panel effects (one indicator
# per panel, no constant) and Poisson with an offset and cluster-robust SEs
d$fw <- ifelse((seq_len(nrow(d)) %% 5) == 0, 2, 1)
d$panel <- factor(d$cluster)
tight <- glm.control(epsilon = 1e-14, maxit = 100)
ml <- glm(ybin ~ x1 + x2 + x3 + panel - 1, data = d, family = binomial, weights = fw, control = tight)
put("fe_logit_fweights.coef", coef(ml)[1:3]); put("fe_logit_fweights.se", sqrt(diag(vcov(ml)))[1:3])
put("fe_logit_fweights.fe", coef(ml)[-(1:3)]); put("fe_logit_fweights.loglik", logLik(ml))
mc <- glm(ycount ~ x1 + x2 + x3, data = d, family = poisson, offset = log(exposure), weights = fw, control = tight)
put("poisson_fweights.coef", coef(mc))
put("poisson_fweights.cl", sqrt(diag(vcovCL(mc, cluster = ~cluster, type = "HC0", cadjust = TRUE))))
# GMM with the caller's weighting matrix W over the instruments (1, z1, z2, x1):
# beta = (X'Z W Z'X)^-1 X'Z W Z'y; robust variance A S A' with
# A = (X'Z W Z'X)^-1 X'Z W and S = sum e^2 z z'; objective m'Wm / N^2, m = Z'e
Xg <- cbind(1, d$xe, d$x1); Z <- cbind(1, d$z1, d$z2, d$x1)
W <- diag(c(1, 0.5, 2, 1)); W[2, 3] <- W[3, 2] <- 0.25
A <- solve(t(Xg) %*% Z %*% W %*% t(Z) %*% Xg) %*% t(Xg) %*% Z %*% W
beta <- as.vector(A %*% t(Z) %*% d$yiv)
e <- as.vector(d$yiv - Xg %*% beta)
S <- crossprod(Z * e)
mom <- t(Z) %*% e
put("gmm_w.coef", beta); put("gmm_w.hc0", sqrt(diag(A %*% S %*% t(A))))
put("gmm_w.objective", as.numeric(t(mom) %*% W %*% mom) / nrow(d)^2)
# the ordered probit of ycount over the values 0..3: rows of other counts have
# no category and are left out
s <- d[d$ycount %in% 0:3, ]
ms <- polr(factor(ycount) ~ x1 + x2 + x3, data = s, method = "probit")
Xs <- cbind(1, s$x1, s$x2, s$x3)
s_ll <- function(p) {
  eta <- as.vector(Xs %*% p[1:4])
  kap <- c(-Inf, 0, p[5:6], Inf)
  c <- s$ycount + 1
  log(pnorm(kap[c + 1] - eta) - pnorm(kap[c] - eta))
}
p <- polish(s_ll, c(-ms$zeta[1], coef(ms), ms$zeta[-1] - ms$zeta[1]))
put("oprobit_counts.coef", p[1:4]); put("oprobit_counts.se", sqrt(diag(solve(-hessian(function(q) sum(s_ll(q)), p))))[1:4])
put("oprobit_counts.loglik", sum(s_ll(p)))
close(out)
