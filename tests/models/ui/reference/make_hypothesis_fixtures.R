# Reference values of the hypothesis options, the ROC picture, a category
# order changed by a drop, and the multinomial predictions of the Model
# window tests, from birthwt_full.csv (MASS::birthwt by write.csv), into
# hypothesis_expected.txt ("key v1 v2 ..." lines).
# Run from tests/models/ui/reference: Rscript make_hypothesis_fixtures.R
suppressMessages({ library(MASS); library(car); library(nnet); library(pROC) })
d <- read.csv("birthwt_full.csv")
out <- file("hypothesis_expected.txt", "w")
put <- function(key, values) writeLines(paste(key, paste(sprintf("%.15g", values), collapse = " ")), out)

# Linear bwt ~ age + lwt + smoke: one-sided t tests of lwt (side 1, the
# lower tail, is the test of H0 beta >= 0; side -1, the upper tail, of
# H0 beta <= 0), and the joint F tests of age and lwt.
l <- lm(bwt ~ age + lwt + smoke, data = d)
t <- coef(summary(l))["lwt", "t value"]
put("lm.lwt.t", c(t, df.residual(l)))
put("lm.lwt.p.lower", pt(t, df.residual(l)))
put("lm.lwt.p.upper", pt(t, df.residual(l), lower.tail = FALSE))
put("lm.lwt.p.two", coef(summary(l))["lwt", "Pr(>|t|)"])
joint <- function(h) { r <- linearHypothesis(l, h); c(r$F[2], r$Df[2], r$Res.Df[2], r$"Pr(>F)"[2]) }
put("lm.age_lwt.all_zero", joint(c("age = 0", "lwt = 0")))
put("lm.age_lwt.equal", joint("age = lwt"))
put("lm.age_lwt.sum_zero", joint("age + lwt = 0"))
put("lm.age_lwt.sum_one", joint("age + lwt = 1"))

# Logit low ~ age + lwt + smoke: the area under its ROC curve.
m <- glm(low ~ age + lwt + smoke, data = d, family = binomial)
put("logit.auc", as.numeric(auc(roc(d$low, fitted(m), quiet = TRUE, direction = "<"))))

# Ordered logit of race ~ lwt + smoke with the categories in their own
# order (1, 2, 3) and after the drop that moves 3 to the front (3, 1, 2).
o1 <- polr(factor(race, levels = c(1, 2, 3)) ~ lwt + smoke, data = d)
put("polr.123.coef", coef(o1))
put("polr.123.zeta", o1$zeta)
o2 <- polr(factor(race, levels = c(3, 1, 2)) ~ lwt + smoke, data = d)
put("polr.312.coef", coef(o2))
put("polr.312.zeta", o2$zeta)

# Multinomial logit of race ~ lwt (base race = 1): the chance of each race
# at lwt = 130.
mn <- multinom(factor(race) ~ lwt, data = d, trace = FALSE, reltol = 1e-12)
put("multinom.probs", predict(mn, data.frame(lwt = 130), type = "probs"))
close(out)
