# Reference values of robust and clustered errors with fixed effects: the
# effects as a factor in lm/glm, the sandwich of sandwich::vcovHC/vcovCL.
# Run from tests/models/reference: Rscript fe_sandwich.R > fe_sandwich.out
#   writes birthwt_fe.csv (MASS::birthwt's bwt, age, lwt, race, smoke, ht)
#   and fe_sandwich_expected.txt
suppressMessages({ library(MASS); library(sandwich) })
tight <- glm.control(epsilon = 1e-14, maxit = 100)
out <- file("fe_sandwich_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out)
  cat(line, "\n")
}
se <- function(v) sqrt(diag(v))

# birthwt: bwt ~ age + lwt + race + smoke with effects of ht, HC1.
b <- birthwt[, c("bwt", "age", "lwt", "race", "smoke", "ht")]
write.csv(b, "birthwt_fe.csv", row.names = FALSE)
b$race <- factor(b$race); b$ht <- factor(b$ht)
m <- lm(bwt ~ age + lwt + race + smoke + ht, data = b)
keep <- c("age", "lwt", "race2", "race3", "smoke")
put("birthwt_fe.coef", coef(m)[keep]); put("birthwt_fe.hc1", se(vcovHC(m, type = "HC1"))[keep])

# The fits table with effects of panel: linear, logit and Poisson, robust
# (linear HC1, the others HC0) and clustered by panel (HC0 meat, the linear
# one times N/(N - k) with the effects counted in k).
d <- read.csv("model_fits_data.csv")
d$panel <- factor(d$panel)
n <- nrow(d)
keep <- c("x1", "x2")
m <- lm(y ~ x1 + x2 + panel, data = d)
k <- length(coef(m))
put("lm_fe.hc1", se(vcovHC(m, type = "HC1"))[keep])
put("lm_fe.cl", se(vcovCL(m, cluster = ~panel, type = "HC0", cadjust = FALSE) * n / (n - k))[keep])
m <- glm(yb ~ x1 + x2 + panel, family = binomial, data = d, control = tight)
put("logit_fe.coef", coef(m)[keep])
put("logit_fe.hc0", se(vcovHC(m, type = "HC0"))[keep])
put("logit_fe.cl", se(vcovCL(m, cluster = ~panel, type = "HC0", cadjust = FALSE))[keep])
m <- glm(ycount ~ x1 + x2 + panel, family = poisson, data = d, control = tight)
put("poisson_fe.hc0", se(vcovHC(m, type = "HC0"))[keep])
put("poisson_fe.cl", se(vcovCL(m, cluster = ~panel, type = "HC0", cadjust = FALSE))[keep])
close(out)
