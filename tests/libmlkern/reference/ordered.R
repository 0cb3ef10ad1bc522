# Reference values of the ordered logit and probit fits. Outcomes: ylin of
# basic_fits_data.csv cut at its quartiles into 0..3 (yord), and the same with
# category 2 merged into 3 (ygap, whose value 2 never occurs).
# MASS::polr has no constant and cut points zeta_1 < zeta_2 < ...; the library
# keeps the constant and holds its first inner cut point at 0, so its constant
# is -zeta_1 and its cut point kappa_j is zeta_j - zeta_1. Standard errors: the
# library's observed information in that parameterization, from numDeriv's
# Hessian of the log-likelihood at polr's estimates (polr's own Hessian is a
# finite-difference one from optim).
# Run: Rscript ordered.R > ordered.out   (writes ordered_data.csv, ordered_expected.txt)
suppressMessages({ library(MASS); library(numDeriv) })
d <- read.csv("basic_fits_data.csv")
yord <- as.integer(cut(d$ylin, quantile(d$ylin, 0:4 / 4), include.lowest = TRUE)) - 1
ygap <- ifelse(yord == 2, 3, yord)
write.csv(data.frame(yord, ygap), "ordered_data.csv", row.names = FALSE)
out <- file("ordered_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out); cat(line, "\n")
}
X <- cbind(d$x1, d$x2, d$x3)
for (method in c("logistic", "probit")) {
  for (outcome in c("yord", "ygap")) {
    y <- get(outcome)
    F <- if (method == "logistic") plogis else pnorm
    m <- polr(factor(y) ~ x1 + x2 + x3, data = cbind(d, y), method = method,
              control = list(reltol = 1e-15, maxit = 1000))
    # polish with Newton-free optimisation to full precision in our parameters
    b <- length(m$zeta) + 1
    # p = (constant, slopes, kappa_2 .. kappa_{b-1})
    ll <- function(p) {
      eta <- p[1] + X %*% p[2:4]
      kap <- c(-Inf, 0, if (b > 2) p[5:(3 + b - 1)] else NULL, Inf)
      c <- match(y, sort(unique(y)))
      sum(log(F(kap[c + 1] - eta) - F(kap[c] - eta)))
    }
    p0 <- c(-m$zeta[1], coef(m), if (b > 2) m$zeta[-1] - m$zeta[1] else NULL)
    opt <- optim(p0, function(p) -ll(p), method = "BFGS", control = list(reltol = 1e-16, maxit = 1000))
    p <- opt$par
    # Newton polish with numDeriv (optim stops short of full precision)
    for (i in 1:5) p <- p - solve(hessian(ll, p), grad(ll, p))
    V <- solve(-hessian(ll, p))
    key <- paste0(if (method == "logistic") "ologit" else "oprobit", if (outcome == "ygap") "_gap" else "")
    put(paste0(key, ".coef"), p[1:4]); put(paste0(key, ".se"), sqrt(diag(V))[1:4])
    put(paste0(key, ".cuts"), if (b > 2) p[5:length(p)] else numeric(0))
    put(paste0(key, ".cuts_se"), if (b > 2) sqrt(diag(V))[5:length(p)] else numeric(0))
    put(paste0(key, ".loglik"), ll(p)); put(paste0(key, ".polr_loglik"), logLik(m))
    put(paste0(key, ".polr_coef"), coef(m))
    eta <- p[1] + X %*% p[2:4]
    kap <- c(-Inf, 0, if (b > 2) p[5:length(p)] else NULL, Inf)
    pr <- sapply(1:b, function(c) F(kap[c + 1] - eta) - F(kap[c] - eta))
    put(paste0(key, ".pred"), as.vector(pr))
    put(paste0(key, ".polr_pred"), as.vector(fitted(m)))
  }
}
# panel effects (one per panel, no constant): polr with panel indicators
# (treatment contrasts) gives slopes, zeta and the indicators' delta_p; the
# library's effects are alpha_p = delta_p - zeta_1 and its cut points
# zeta_j - zeta_1. SEs of the slopes from numDeriv's Hessian in the
# library's parameterization (slopes, effects, inner cut points).
d$panel <- factor(d$cluster)
G <- nlevels(d$panel); P <- model.matrix(~ panel - 1, data = d)
for (method in c("logistic", "probit")) {
  F <- if (method == "logistic") plogis else pnorm
  m <- polr(factor(yord) ~ x1 + x2 + x3 + panel, data = d, method = method,
            control = list(reltol = 1e-15, maxit = 1000))
  ll <- function(p) {
    eta <- X %*% p[1:3] + P %*% p[3 + 1:G]
    kap <- c(-Inf, 0, p[3 + G + 1:2], Inf)
    c <- yord + 1
    sum(log(F(kap[c + 1] - eta) - F(kap[c] - eta)))
  }
  z <- m$zeta; delta <- c(0, coef(m)[-(1:3)])
  p <- c(coef(m)[1:3], delta - z[1], z[2:3] - z[1])
  for (i in 1:5) p <- p - solve(hessian(ll, p), grad(ll, p))
  V <- solve(-hessian(ll, p))
  key <- if (method == "logistic") "fe_ologit" else "fe_oprobit"
  put(paste0(key, ".coef"), p[1:3]); put(paste0(key, ".se"), sqrt(diag(V))[1:3])
  put(paste0(key, ".fe"), p[3 + 1:G]); put(paste0(key, ".loglik"), logLik(m))
}
close(out)
