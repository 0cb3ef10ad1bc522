# Reference values of the logistic and normal functions (run: Rscript distribution.R)
x <- c(-30, -1.96, 0, 0.5, 3, 8.25)
options(digits = 17)
for (v in x) cat(sprintf("%.17g %.17g %.17g %.17g %.17g\n", v, pnorm(v), dnorm(v), plogis(v), dlogis(v)))
