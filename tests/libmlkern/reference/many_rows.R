# Reference fits on 40,000 rows, enough for the gradient and Hessian to be
# summed over several chunks of rows: logit and Poisson (glm) of outcomes made
# from two covariates by the formula that test_many_rows.cpp repeats.
# Run: Rscript many_rows.R > many_rows.out   (writes many_rows_expected.txt)
n <- 40000
i <- 1:n
x1 <- sin(0.7071 * i + 1); x2 <- sin(1.4142 * i + 2)
u <- (i * 0.6180339887498949) %% 1
yb <- as.numeric(u < 1 / (1 + exp(-(-0.2 + 0.8 * x1 - 0.5 * x2))))
mu <- exp(0.3 + 0.4 * x1 + 0.2 * x2)
yc <- qpois(u, mu)
out <- file("many_rows_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out); cat(line, "\n")
}
tight <- glm.control(epsilon = 1e-14, maxit = 100)
ml <- glm(yb ~ x1 + x2, family = binomial, control = tight)
put("logit.coef", coef(ml)); put("logit.se", sqrt(diag(vcov(ml)))); put("logit.loglik", logLik(ml))
mp <- glm(yc ~ x1 + x2, family = poisson, control = tight)
put("poisson.coef", coef(mp)); put("poisson.se", sqrt(diag(vcov(mp)))); put("poisson.loglik", logLik(mp))
put("outcome_sums", c(sum(yb), sum(yc)))
close(out)
