# R's glm on the data of time_logit.cpp: yb ~ x1 + ... + x10 + x1:x2, 1,000,000 records.
# Run: Rscript bench_logit.R
n <- 1e6; k <- 10; i <- 1:n
X <- sapply(1:k, function(j) sin(0.7071 * i * j + j))
colnames(X) <- paste0("x", 1:k)
eta <- -0.2 + X %*% (0.1 * (1:k) * ifelse((1:k) %% 2 == 1, 1, -1)) + 0.3 * X[, 1] * X[, 2]
u <- (i * 0.6180339887498949) %% 1
d <- data.frame(X, yb = as.numeric(u < plogis(eta)))
f <- as.formula(paste("yb ~", paste(colnames(X), collapse = " + "), "+ x1:x2"))
best <- Inf
for (r in 1:3) best <- min(best, system.time(m <- glm(f, data = d, family = binomial))[["elapsed"]])
cat(sprintf("R glm logit: %.3f s (best of 3), %d iterations, logLik %.6f\n", best, m$iter, logLik(m)))
cat("R coefficients:", sprintf("%.6f", coef(m)), "\n")
