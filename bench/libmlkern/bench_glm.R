# R's glm on the data of bench_libmlkern (same formula), for comparison.
# Run: Rscript bench_glm.R [--glm-only]
n <- 1e6; k <- 9
i <- 1:n
X <- sapply(1:k, function(j) sin(0.7071 * i * j + j))
eta <- -0.2 + X %*% (0.1 * (1:k) * ifelse((1:k) %% 2 == 1, 1, -1))
mu <- exp(0.1 + X %*% (0.05 * ((1:k) %% 3 - 1)))
u <- (i * 0.6180339887498949) %% 1
yb <- as.numeric(u < plogis(eta))
yc <- qpois(u, mu)
d <- data.frame(X, yb, yc)
f <- function(y) as.formula(paste(y, "~", paste(colnames(d)[1:k], collapse = "+")))
t1 <- system.time(m1 <- glm(f("yb"), data = d, family = binomial))
t2 <- system.time(m2 <- glm(f("yc"), data = d, family = poisson))
cat(sprintf("glm logit:   %.2f s elapsed (%d iterations), logLik %.6f\n", t1[["elapsed"]], m1$iter, logLik(m1)))
cat(sprintf("glm poisson: %.2f s elapsed (%d iterations), logLik %.6f\n", t2[["elapsed"]], m2$iter, logLik(m2)))

if ("--glm-only" %in% commandArgs(trailingOnly = TRUE)) quit(save = "no")
# nnet::multinom on the data of BM_MultinomialLogit: 200,000 rows, 4 outcomes, 5 covariates
suppressMessages(library(nnet))
n <- 2e5; k <- 5; i <- 1:n
X <- sapply(1:k, function(j) sin(0.7071 * i * j + j))
eta <- cbind(0, sapply(1:3, function(s) c(0.2, -0.1, 0.3)[s] + X %*% (0.1 * (((1:k) + s) %% 3 - 1))))
P <- exp(eta); total <- rowSums(P)
u <- ((i * 0.6180339887498949) %% 1) * total
y <- ifelse(u <= P[, 1], 0, ifelse(u <= P[, 1] + P[, 2], 1, ifelse(u <= P[, 1] + P[, 2] + P[, 3], 2, 3)))
dm <- data.frame(X, y = factor(y))
t3 <- system.time(m3 <- multinom(y ~ ., data = dm, trace = FALSE, maxit = 1000, reltol = 1e-12))
cat(sprintf("multinom:    %.2f s elapsed, logLik %.6f\n", t3[["elapsed"]], logLik(m3)))
