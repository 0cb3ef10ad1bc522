# Reference of the C-interface logit test (c_logit.c).
# Run: Rscript c_logit.R > c_logit.out
x <- c(0.5, -1.2, 0.3, 2.1, -0.7, 1.4, -2.0, 0.9, -0.1, 1.1, -1.5, 0.2, 0.8, -0.4, 1.9, -0.9, 0.0, 1.6, -1.1, 0.6)
y <- c(1, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1)
m <- glm(y ~ x, family = binomial, control = glm.control(epsilon = 1e-15, maxit = 100))
cat(sprintf("coef %.17g %.17g\n", coef(m)[1], coef(m)[2]))
cat(sprintf("se %.17g %.17g\n", sqrt(diag(vcov(m)))[1], sqrt(diag(vcov(m)))[2]))
cat(sprintf("loglik %.17g\n", as.numeric(logLik(m))))
