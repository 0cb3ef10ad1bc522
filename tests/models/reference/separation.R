# Writes separation.csv and shows R's verdict on four logits and a probit:
#   y ~ x1 + x2     x1 + x2 > 0.1 is y = 1, though neither column alone
#                   separates y (complete separation by a combination);
#   y ~ x1 + x2, probit, the same;
#   q ~ x1 + g      every record of g = "c" has q = 1 (quasi-complete);
#   z ~ x1 + x2     an ordinary fit;
#   w ~ x3          an ordinary fit with one far record on its own side,
#                   whose fitted probability is numerically 1.
# Run from tests/models/reference: Rscript separation.R > separation.out 2>&1
set.seed(7)
n <- 80
x1 <- round(runif(n, -1, 1), 3)
x2 <- round(runif(n, -1, 1), 3)
y <- as.integer(x1 + x2 > 0.1)
stopifnot(max(x1[y == 0]) > min(x1[y == 1]), max(x2[y == 0]) > min(x2[y == 1]))
g <- rep(c("a", "b", "c", "d"), length.out = n)
q <- rbinom(n, 1, plogis(x1))
q[g == "c"] <- 1L
z <- rbinom(n, 1, plogis(x1 - x2))
x3 <- x1
x3[1] <- 40
w <- rbinom(n, 1, plogis(2 * x1))
w[1] <- 1L
d <- data.frame(y, x1, x2, g, q, z, x3, w)
write.csv(d, "separation.csv", row.names = FALSE)
show <- function(name, formula, link = "logit") {
  fit <- withCallingHandlers(glm(formula, data = d, family = binomial(link)),
                             warning = function(w) { cat(name, "warning:", conditionMessage(w), "\n"); invokeRestart("muffleWarning") })
  cat(name, "converged:", fit$converged, " logLik:", format(as.numeric(logLik(fit)), digits = 12),
      " fitted range:", format(range(fitted(fit)), digits = 6), "\n")
}
show("complete", y ~ x1 + x2)
show("complete probit", y ~ x1 + x2, "probit")
show("quasi", q ~ x1 + g)
show("ordinary", z ~ x1 + x2)
show("far record", w ~ x3)
