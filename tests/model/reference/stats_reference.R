# Reference values of the category tests, the log-rank test and the
# Nelson-Aalen hazard of tests/model/test_stats_*.cpp.
# Run: Rscript stats_reference.R > stats_reference.txt
suppressMessages(library(survival))
options(digits = 17)

# Independence of a text and a numeric column (20 records).
x <- c("a","b","c","a","b","c","a","a","b","c","c","a","b","b","a","c","a","b","c","a")
y <- c(1,2,1,1,2,2,3,1,3,2,1,1,2,3,3,2,1,2,2,1)
ct <- chisq.test(table(x, y), correct = FALSE)
cat("independence", ct$statistic, ct$parameter, "\n")

# Homogeneity of two columns' counts: rows are the columns, cells counts.
u <- c(1,1,2,2,2,3,3,3,3,3)
v <- c(1,1,1,1,2,2,2,3,1,1)
h <- chisq.test(rbind(table(factor(u, 1:3)), table(factor(v, 1:3))), correct = FALSE)
cat("homogeneity", h$statistic, h$parameter, "\n")

# McNemar of two binary columns (1 = success, 0 = failure).
p1 <- c(1,1,0,0,1,0,1,1,0,1,1,1,0,1,0,1,1,0,1,1)
p2 <- c(1,0,0,1,0,0,0,1,0,0,1,0,0,0,1,0,1,0,0,1)
m <- mcnemar.test(table(factor(p1, 0:1), factor(p2, 0:1)), correct = FALSE)
cat("mcnemar", m$statistic, m$parameter, "\n")

# Stuart-Maxwell of two columns of three categories, by hand:
# d = row margins - column margins, S = var-cov of d, statistic d' S^-1 d
# over the first k - 1 categories.
a <- c(1,1,1,2,2,2,3,3,3,1,2,3,1,1,2,3,3,2,1,1,2,2,3,1,3)
b <- c(1,2,1,2,3,2,3,1,3,2,2,3,1,3,2,1,3,2,2,1,3,2,3,2,2)
n <- table(factor(a, 1:3), factor(b, 1:3))
k <- nrow(n)
d <- rowSums(n) - colSums(n)
S <- -(n + t(n))
diag(S) <- rowSums(n) + colSums(n) - 2 * diag(n)
sm <- as.numeric(t(d[-k]) %*% solve(S[-k, -k]) %*% d[-k])
cat("stuart_maxwell", sm, k - 1, "\n")

# Cochran's Q of three binary columns, from Q = (k - 1)(k sum C^2 - T^2) /
# (k T - sum R^2).
q1 <- c(1,1,0,1,1,0,1,1,1,0,1,1)
q2 <- c(1,0,0,1,0,0,1,0,1,0,0,1)
q3 <- c(0,0,0,1,1,1,0,1,1,0,0,1)
Y <- cbind(q1, q2, q3)
kq <- ncol(Y); C <- colSums(Y); R <- rowSums(Y); Tq <- sum(Y)
Q <- (kq - 1) * (kq * sum(C^2) - Tq^2) / (kq * Tq - sum(R^2))
cat("cochran", Q, kq - 1, "\n")

# Log-rank test of a time column across a covariate of three groups, with
# censoring (status 0 censored), ties and a censored largest time.
time <- c(5,8,8,12,3,15,20,7,9,9,14,2,6,11,18,25,4,10,13,30)
status <- c(1,1,0,1,1,0,1,1,1,1,0,1,1,0,1,0,1,1,1,0)
group <- c(1,1,1,1,1,1,1,2,2,2,2,2,2,2,3,3,3,3,3,3)
lr <- survdiff(Surv(time, status) ~ group)
cat("logrank_groups", lr$chisq, length(lr$n) - 1, "\n")

# Two columns as the two groups, each with its own censoring.
t1 <- c(6,6,6,7,10,13,16,22,23,6,9,10,11,17,19,20,25,32,32,34,35)
s1 <- c(1,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,0,0,0)
t2 <- c(1,1,2,2,3,4,4,5,5,8,8,8,8,11,11,12,12,15,17,22,23)
lr2 <- survdiff(Surv(c(t1, t2), c(s1, rep(1, 21))) ~ rep(1:2, each = 21))
cat("logrank_columns", lr2$chisq, 1, "\n")

# Nelson-Aalen cumulative hazard of group 1 of the first case at its times.
f <- survfit(Surv(time, status) ~ 1, subset = group == 1)
cat("cumhaz_times", f$time, "\n")
cat("cumhaz", f$cumhaz, "\n")
cat("n_risk", f$n.risk, "\n")
cat("n_event", f$n.event, "\n")

# A 2 x 2 table [10 20; 30 40] and equal counts of c(2, 6, 2).
c22 <- chisq.test(matrix(c(10, 30, 20, 40), 2), correct = FALSE)
cat("two_by_two", c22$statistic, c22$parameter, "\n")
eq <- chisq.test(c(2, 6, 2))
cat("equal_counts", eq$statistic, eq$parameter, "\n")
