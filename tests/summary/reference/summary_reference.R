# Reference values of the summary statistics and tests, unweighted and with
# frequency weights (a record of weight w repeated w times).
#   Rscript tests/summary/reference/summary_reference.R > tests/summary/reference/summary_reference.txt
x <- c(12.1, 14.3, 11.8, 15.2, 13.7, 12.9, 16.4, 14.8, 13.1, 12.4, 15.9, 14.1)
y <- c(11.5, 14.9, 12.2, 14.1, 13.0, 13.8, 15.1, 15.6, 12.2, 11.9, 16.3, 13.5)
z <- c(12.8, 13.9, 12.0, 15.0, 14.2, 13.3, 15.7, 15.1, 12.6, 12.0, 16.8, 14.4)
g <- c(1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3)
h <- c(1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 2, 2)
w <- c(1, 2, 1, 3, 1, 1, 2, 1, 1, 2, 1, 1)

out <- function(key, value) cat(sprintf("%s %.17g\n", key, value))

# Files the script writes go beside it, whatever the working folder.
script_dir <- local({
  arg <- grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE)
  if (length(arg) == 1) dirname(normalizePath(sub("^--file=", "", arg))) else getwd()
})

# The quartile rule: the value at rank floor(i N / 4) of the sorted values
# (ranks from 0), the median the mean of the two middle values when N is even.
rule_quartiles <- function(v) {
  v <- sort(v); n <- length(v)
  at <- function(r) v[r + 1]
  med <- if (n %% 2 == 0) (at(n / 2 - 1) + at(n / 2)) / 2 else at(floor(n / 2))
  c(at(floor(n / 4)), med, at(floor(3 * n / 4)))
}
rule_mad <- function(v) { m <- rule_quartiles(v)[2]; rule_quartiles(abs(v - m))[2] }

for (weighted in c(FALSE, TRUE)) {
  p <- if (weighted) "w." else ""
  r <- if (weighted) w else rep(1, length(x))
  X <- rep(x, r); Y <- rep(y, r); Z <- rep(z, r); G <- rep(g, r); H <- rep(h, r)
  out(paste0(p, "mean"), mean(X))
  out(paste0(p, "var_unbiased"), var(X))
  out(paste0(p, "var_biased"), var(X) * (length(X) - 1) / length(X))
  q <- rule_quartiles(X)
  out(paste0(p, "q1"), q[1]); out(paste0(p, "med"), q[2]); out(paste0(p, "q3"), q[3])
  out(paste0(p, "mad"), rule_mad(X))

  tt <- t.test(X, Y, var.equal = TRUE)
  out(paste0(p, "t_pooled"), abs(tt$statistic)); out(paste0(p, "t_pooled_p"), tt$p.value)
  pt <- t.test(X, Y, paired = TRUE)
  out(paste0(p, "t_paired"), abs(pt$statistic)); out(paste0(p, "t_paired_p"), pt$p.value)
  a1 <- anova(lm(X ~ factor(G)))
  out(paste0(p, "anova_f"), a1$"F value"[1]); out(paste0(p, "anova_p"), a1$"Pr(>F)"[1])
  a2 <- anova(lm(X ~ factor(G) * factor(H)))
  out(paste0(p, "anova2_f"), a2$"F value"[3]); out(paste0(p, "anova2_df1"), a2$Df[3])
  out(paste0(p, "anova2_df2"), a2$Df[4]); out(paste0(p, "anova2_p"), a2$"Pr(>F)"[3])
  kw <- kruskal.test(X ~ G)
  out(paste0(p, "kruskal"), kw$statistic); out(paste0(p, "kruskal_p"), kw$p.value)
  mw <- suppressWarnings(wilcox.test(X, Y, correct = TRUE, exact = NULL))
  out(paste0(p, "mann_whitney_w"), mw$statistic); out(paste0(p, "mann_whitney_p"), mw$p.value)
  sr <- suppressWarnings(wilcox.test(X, Z, paired = TRUE, correct = TRUE, exact = NULL))
  out(paste0(p, "signed_rank_v"), sr$statistic); out(paste0(p, "signed_rank_p"), sr$p.value)
  fr <- friedman.test(cbind(X, Y, Z))
  n <- length(X); k <- 3
  out(paste0(p, "friedman_chisq"), fr$statistic); out(paste0(p, "friedman_p"), fr$p.value)
  out(paste0(p, "friedman_f"), (n - 1) * fr$statistic / (n * (k - 1) - fr$statistic))
  ks <- suppressWarnings(ks.test(X, Y, exact = FALSE))
  out(paste0(p, "ks2_d"), ks$statistic); out(paste0(p, "ks2_p"), ks$p.value)
  pc <- cor.test(X, Y)
  out(paste0(p, "pearson_r"), pc$estimate); out(paste0(p, "pearson_p"), pc$p.value)
  sc <- suppressWarnings(cor.test(X, Y, method = "spearman", exact = FALSE))
  out(paste0(p, "spearman_rho"), sc$estimate); out(paste0(p, "spearman_p"), sc$p.value)
  # Point-biserial: values, and ranks, against membership of g = 1.
  member <- as.numeric(G == 1)
  pb <- cor.test(X, member)
  out(paste0(p, "point_biserial_r"), pb$estimate); out(paste0(p, "point_biserial_p"), pb$p.value)
  rb <- suppressWarnings(cor.test(X, member, method = "spearman", exact = FALSE))
  out(paste0(p, "rank_biserial_r"), rb$estimate); out(paste0(p, "rank_biserial_p"), rb$p.value)
  sw <- shapiro.test(X)
  out(paste0(p, "shapiro_w"), sw$statistic); out(paste0(p, "shapiro_p"), sw$p.value)
  cs <- chisq.test(table(G, H), correct = FALSE)
  out(paste0(p, "chisq"), cs$statistic); out(paste0(p, "chisq_p"), cs$p.value)
}

# Exact Mann-Whitney without ties and exact signed ranks (small samples).
a <- c(1.1, 2.3, 3.9, 4.4, 5.0); b <- c(2.0, 6.1, 7.2, 8.8, 9.5, 10.4)
m <- wilcox.test(a, b)
out("exact_mw_w", m$statistic); out("exact_mw_p", m$p.value)
d1 <- c(1.5, 2.5, 3.1, 4.2, 5.6, 6.3, 7.7); d2 <- c(2.0, 1.9, 5.0, 5.1, 9.0, 6.0, 10.5)
s <- wilcox.test(d1, d2, paired = TRUE)
out("exact_sr_v", s$statistic); out("exact_sr_p", s$p.value)

# The Lilliefors reading of D on 6000 values.
set.seed(7)
big <- round(rnorm(6000, 100, 15) + rexp(6000, 0.2), 3)
write.csv(data.frame(v = big), file.path(script_dir, "lilliefors_values.csv"), row.names = FALSE)
if (requireNamespace("nortest", quietly = TRUE)) {
  l <- nortest::lillie.test(big)
  out("lillie_d", l$statistic); out("lillie_p", l$p.value)
}

# The constant-hazard test of survival times: observed events against
# those a constant hazard (the Nelson-Aalen hazard over the time span)
# expects, from survfit's numbers at risk and events.
suppressMessages(library(survival))
st <- c(5, 8, 8, 12, 3, 15, 20, 7, 9, 9, 14, 2, 6, 11, 18, 25, 4, 10, 13, 30)
ss <- c(1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0)
f <- survfit(Surv(st, ss) ~ 1)
ev <- f$n.event > 0
tt <- f$time[ev]; d <- f$n.event[ev]; nr <- f$n.risk[ev]; H <- cumsum(f$n.event / f$n.risk)[ev]
k <- length(tt)
lambda <- H[k] / tt[k]
O <- d[1] + sum(d[2:k]); E <- tt[1] * nr[1] * lambda + sum(diff(tt) * nr[2:k] * lambda)
out("one_sample_log_rank", (E - O)^2 / E)
out("one_sample_log_rank_p", pchisq((E - O)^2 / E, 1, lower.tail = FALSE))

# Friedman's chi-square when every block ranks the columns alike.
alike <- friedman.test(matrix(rep(1:3, 60), ncol = 3, byrow = TRUE))
out("friedman_alike_chisq", alike$statistic); out("friedman_alike_p", alike$p.value)

# Marginal homogeneity of repeated categories: McNemar (mcnemar.test, no
# continuity correction), Stuart-Maxwell and Cochran's Q by their formulas.
ma <- c(1, 1, 2, 3, 2, 1, 3, 3, 2, 1, 1, 2, 3, 2, 1, 3, 2, 2, 1, 3)
mb <- c(1, 2, 2, 3, 1, 1, 3, 2, 2, 2, 1, 3, 3, 2, 2, 3, 1, 2, 1, 2)
bp <- c(0, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 0)
bq <- c(0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0)
br <- c(1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1)
mc <- mcnemar.test(table(bp, bq), correct = FALSE)
out("mcnemar_chisq", mc$statistic); out("mcnemar_df", mc$parameter); out("mcnemar_p", mc$p.value)
tab <- table(factor(ma, levels = 1:3), factor(mb, levels = 1:3))
k <- nrow(tab)
d <- (rowSums(tab) - colSums(tab))[1:(k - 1)]
S <- -(tab + t(tab))
diag(S) <- rowSums(tab) + colSums(tab) - 2 * diag(tab)
sm <- as.numeric(t(d) %*% solve(S[1:(k - 1), 1:(k - 1)]) %*% d)
out("stuart_maxwell_chisq", sm); out("stuart_maxwell_df", k - 1)
out("stuart_maxwell_p", pchisq(sm, k - 1, lower.tail = FALSE))
X3 <- cbind(bp, bq, br); kq <- ncol(X3); C <- colSums(X3); R <- rowSums(X3); N <- sum(X3)
q <- (kq - 1) * (kq * sum(C^2) - N^2) / (kq * N - sum(R^2))
out("cochran_q", q); out("cochran_df", kq - 1); out("cochran_p", pchisq(q, kq - 1, lower.tail = FALSE))
