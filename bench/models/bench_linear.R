# R's lm on the data of time_linear.cpp: y ~ x1 + ... + x10, 10,000,000 records.
# Run: Rscript bench_linear.R
n <- 1e7; k <- 10; i <- 1:n
X <- sapply(1:k, function(j) sin(0.7071 * i * j + j))
colnames(X) <- paste0("x", 1:k)
y <- drop(1 + X %*% (0.1 * (1:k) * ifelse((1:k) %% 2 == 1, 1, -1))) + ((i * 0.6180339887498949) %% 1) - 0.5
d <- data.frame(X, y = y)
rm(X, y); invisible(gc())
f <- as.formula(paste("y ~", paste(paste0("x", 1:k), collapse = " + ")))
best <- Inf
for (r in 1:2) best <- min(best, system.time(m <- lm(f, data = d))[["elapsed"]])
cat(sprintf("R lm: %.3f s (best of 2), residual SD %.9f\n", best, summary(m)$sigma))
cat("R coefficients:", sprintf("%.9f", coef(m)), "\n")
