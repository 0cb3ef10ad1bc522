# The probit's predicted chance and its range at x1 = 0.5, x2 = 1, h = q, on
# the data of model_fits.R, as model_fits.R does the logit's, but with the
# variance from the observed information (our probit's; R's glm uses the
# expected one, as model_fits.R notes for probit.se).
# Run from tests/models/reference: Rscript predictions_more.R > predictions_more_expected.txt
d <- read.csv("model_fits_data.csv")
d$h <- factor(d$h)
tight <- glm.control(epsilon = 1e-14, maxit = 100)
m <- glm(yb ~ x1 + x2 + h, family = binomial(link = "probit"), data = d, control = tight)
X <- model.matrix(m); b <- coef(m); eta <- drop(X %*% b)
q <- 2 * d$yb - 1; lam <- q * dnorm(q * eta) / pnorm(q * eta)
V <- solve(t(X) %*% (X * (lam * (lam + eta))))
x0 <- c(1, 0.5, 1, 1) # constant, x1, x2, h = q
fit <- sum(x0 * b); se <- sqrt(drop(t(x0) %*% V %*% x0))
cat("predict_probit", sprintf("%.12g", c(pnorm(fit), sort(pnorm(fit + c(-1, 1) * qnorm(0.975) * se)))), "\n")
