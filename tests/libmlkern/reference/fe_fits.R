# Reference values of the fits with one effect per panel (the clusters of
# basic_fits_data.csv): glm / lm with one indicator per panel and no constant.
# Run: Rscript fe_fits.R > fe_fits.out   (writes fe_fits_expected.txt)
d <- read.csv("basic_fits_data.csv")
d$panel <- factor(d$cluster)
stopifnot(all(tapply(d$ybin, d$panel, function(y) length(unique(y))) == 2))
tight <- glm.control(epsilon = 1e-15, maxit = 100)
out <- file("fe_fits_expected.txt", "w")
put <- function(key, v) {
  line <- paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " "))
  writeLines(line, out); cat(line, "\n")
}
se <- function(m) sqrt(diag(vcov(m)))[c("x1", "x2", "x3")]
fe <- function(m) coef(m)[grep("^panel", names(coef(m)))]

# linear: lm with dummies; its SEs use N - k - J residual degrees of freedom
m <- lm(ylin ~ x1 + x2 + x3 + panel - 1, data = d)
put("fe_linear.coef", coef(m)[c("x1", "x2", "x3")]); put("fe_linear.se", se(m)); put("fe_linear.fe", fe(m))
put("fe_linear.rss", deviance(m)); put("fe_linear.pred", fitted(m))

m <- glm(ybin ~ x1 + x2 + x3 + panel - 1, data = d, family = binomial, control = tight)
put("fe_logit.coef", coef(m)[c("x1", "x2", "x3")]); put("fe_logit.se", se(m)); put("fe_logit.fe", fe(m))
put("fe_logit.loglik", logLik(m)); put("fe_logit.pred", fitted(m))

m <- glm(ycount ~ x1 + x2 + x3 + panel - 1, data = d, family = poisson, offset = log(exposure), control = tight)
put("fe_poisson.coef", coef(m)[c("x1", "x2", "x3")]); put("fe_poisson.se", se(m)); put("fe_poisson.fe", fe(m))
put("fe_poisson.loglik", logLik(m)); put("fe_poisson.pred", fitted(m))
close(out)
