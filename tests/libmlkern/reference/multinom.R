# Reference values of the multinomial logit (outcome yord of ordered_data.csv,
# values 0..3, base 0): nnet::multinom for coefficients, log-likelihood and
# probabilities. Standard errors: the inverse of the analytic information
# sum_i (diag(p_i) - p_i p_i') (x) x_i x_i' at the estimates (observed and
# expected information coincide for this model; multinom's own Hessian is a
# finite-difference one). Estimates are polished by Newton steps on that
# information to full precision before printing.
# Run: Rscript multinom.R > multinom.out   (writes multinom_expected.txt)
suppressMessages(library(nnet))
d <- read.csv("basic_fits_data.csv")
o <- read.csv("ordered_data.csv")
y <- o$yord
X <- cbind(1, d$x1, d$x2, d$x3)
m <- multinom(factor(y) ~ x1 + x2 + x3, data = d, reltol = 1e-15, maxit = 1000, trace = FALSE)
K <- 4; p <- ncol(X)
B <- t(coef(m))   # p x (K - 1)
info <- function(B) {
  eta <- cbind(0, X %*% B); P <- exp(eta) / rowSums(exp(eta))
  Y <- outer(y, 0:(K - 1), "==") * 1
  g <- as.vector(t(X) %*% (Y - P)[, -1])
  H <- matrix(0, p * (K - 1), p * (K - 1))
  for (s in 1:(K - 1)) for (t in 1:(K - 1)) {
    w <- P[, s + 1] * ((s == t) - P[, t + 1])
    H[(s - 1) * p + 1:p, (t - 1) * p + 1:p] <- t(X) %*% (X * w)
  }
  list(g = g, H = H, P = P, ll = sum(log(P[cbind(seq_along(y), y + 1)])))
}
for (i in 1:5) { f <- info(B); B <- B + matrix(solve(f$H, f$g), p) }
f <- info(B)
out <- file("multinom_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out); cat(line, "\n")
}
put("mlogit.coef", c(rep(0, p), as.vector(B)))
put("mlogit.se", c(rep(0, p), sqrt(diag(solve(f$H)))))
put("mlogit.multinom_coef", as.vector(t(coef(m))))
put("mlogit.loglik", logLik(m)); put("mlogit.pred", as.vector(fitted(m)))
# panel effects: one effect per panel and non-base value, no constant, on
# ygap (values 0, 1, 3: every panel has all three, so the effects exist).
# nnet::multinom with panel indicators (and its intercepts) for the
# log-likelihood; slopes, effects and SEs by Newton on the analytic
# information with the equivalent design [x1 x2 x3, one indicator per panel].
d$panel <- factor(d$cluster)
y <- match(o$ygap, c(0, 1, 3)) - 1; K <- 3
mf <- multinom(factor(y) ~ x1 + x2 + x3 + panel, data = d, reltol = 1e-15, maxit = 2000, trace = FALSE, MaxNWts = 10000)
X <- cbind(d$x1, d$x2, d$x3, model.matrix(~ panel - 1, data = d)); p <- ncol(X)
B <- matrix(0, p, K - 1)
for (i in 1:30) { f <- info(B); B <- B + matrix(solve(f$H, f$g), p) }
f <- info(B)
se <- matrix(sqrt(diag(solve(f$H))), p)
put("fe_mlogit.coef", as.vector(B[1:3, ])); put("fe_mlogit.se", as.vector(se[1:3, ]))
put("fe_mlogit.fe", as.vector(B[-(1:3), ]))
put("fe_mlogit.loglik", logLik(mf)); put("fe_mlogit.newton_loglik", f$ll)
close(out)
