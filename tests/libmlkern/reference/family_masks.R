# Reference coefficients for the twelve-row data of FamilyMasks (test_library.cpp)
# and the five-row linear fit of the single-precision context: each model type
# with a constant and one regressor x (Cox: x alone).
# Ordered fits: the library keeps the constant and holds its first inner cut
# point at 0, so its constant is -zeta_1 of MASS::polr.
# Run: Rscript family_masks.R > family_masks.out   (writes family_masks_expected.txt)
suppressMessages({ library(MASS); library(nnet); library(survival); library(AER) })
x <- c(0.1, -1.2, 0.7, 1.5, -0.3, 0.9, -0.8, 2.0, 0.4, -1.6, 1.1, -0.2)
y <- c(1.2, -0.5, 1.9, 2.8, 0.4, 2.2, 0.1, 3.9, 1.0, -0.9, 2.1, 0.3)
b <- c(1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0)
k <- c(0, 0, 9, 1, 0, 3, 0, 12, 0, 0, 6, 1)
o <- c(1, 0, 2, 1, 1, 2, 0, 2, 0, 1, 2, 0)
out <- file("family_masks_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out); cat(line, "\n")
}
tight <- glm.control(epsilon = 1e-14, maxit = 100)
put("type0.coef", coef(lm(y ~ x)))
put("type2.coef", coef(lm(y ~ x, weights = rep(1, 12))))
put("type4.coef", coef(ivreg(y ~ x | x)))
put("type5.coef", coef(glm(b ~ x, family = binomial, control = tight)))
put("type6.coef", coef(glm(b ~ x, family = binomial(link = "probit"), control = tight)))
put("type7.coef", coef(lm(b ~ x)))
put("type8.coef", coef(glm(k ~ x, family = poisson, control = tight)))
put("type9.coef", coef(glm.nb(k ~ x, control = tight)))
put("type10.coef", coef(glm(k ~ x, family = negative.binomial(1), control = tight)))
put("type11.coef", coef(coxph(Surv(k, rep(1, 12)) ~ x, ties = "breslow",
                              control = coxph.control(eps = 1e-12, toler.chol = 1e-15, iter.max = 100))))
m <- multinom(factor(o) ~ x, trace = FALSE, reltol = 1e-15, maxit = 1000)
put("type12.coef", c(0, 0, t(coef(m))))
for (type in 13:14) {
  p <- polr(factor(o) ~ x, method = if (type == 13) "logistic" else "probit", control = list(reltol = 1e-15))
  put(paste0("type", type, ".coef"), c(-p$zeta[1], coef(p)))
}
# the single-precision context: the five-row linear fit of FailingKernels
put("single.coef", coef(lm(c(1, 3, 2, 5, 4) ~ c(0, 1, 2, 3, 4))))
close(out)
