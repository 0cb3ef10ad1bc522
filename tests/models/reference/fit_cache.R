# Reference values of the logit of model_fits_data.csv over the records a
# filter keeps (x2 < 1), and over all records after one value is edited.
# Run: Rscript fit_cache.R > /dev/null   (writes fit_cache_expected.txt)
d <- read.csv("model_fits_data.csv")
d$h <- factor(d$h)
tight <- glm.control(epsilon = 1e-14, maxit = 100)
se <- function(v) sqrt(diag(v))
out <- file("fit_cache_expected.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = " ")), out)
m <- glm(yb ~ x1 + x2 + h, family = binomial, data = d[d$x2 < 1, ], control = tight)
put("logit_x2_below_1.coef", coef(m)); put("logit_x2_below_1.se", se(vcov(m)))
e <- d
e$x1[1] <- 5
m <- glm(yb ~ x1 + x2 + h, family = binomial, data = e, control = tight)
put("logit_x1_edited.coef", coef(m)); put("logit_x1_edited.se", se(vcov(m)))
close(out)
