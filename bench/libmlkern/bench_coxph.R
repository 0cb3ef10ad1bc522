# survival::coxph (Breslow ties) on the data of BM_Cox: 200,000 rows, 5 covariates.
# Run: Rscript bench_coxph.R
suppressMessages(library(survival))
n <- 2e5; k <- 5; i <- 1:n
X <- sapply(1:k, function(j) sin(0.7071 * i * j + (j - 1)))
eta <- X %*% (0.2 * ifelse((0:(k - 1)) %% 2 == 1, -1, 1))
u <- (i * 0.6180339887498949) %% 1
time <- round(-log(1 - u) / exp(eta) * 100) / 100 + 0.01
status <- as.numeric(((i * 0.7548776662466927) %% 1) >= 0.2)
d <- data.frame(X, time, status)
t <- system.time(m <- coxph(Surv(time, status) ~ ., data = d, ties = "breslow"))
cat(sprintf("coxph:       %.2f s elapsed (%d iterations), logLik %.6f\n", t[["elapsed"]], m$iter, m$loglik[2]))
