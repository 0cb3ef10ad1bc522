# Writes birthwt.csv (MASS::birthwt's low and bwt) and shows R's own verdict
# on the logit low ~ bwt: low is bwt < 2500, so bwt separates it perfectly.
# Run from tests/models/reference: Rscript birthwt.R > birthwt.out 2>&1
library(MASS)
write.csv(birthwt[, c("low", "bwt")], "birthwt.csv", row.names = FALSE)
fit <- withCallingHandlers(glm(low ~ bwt, data = birthwt, family = binomial),
                           warning = function(w) { cat("warning:", conditionMessage(w), "\n"); invokeRestart("muffleWarning") })
cat("min bwt with low = 0:", min(birthwt$bwt[birthwt$low == 0]), " max bwt with low = 1:", max(birthwt$bwt[birthwt$low == 1]), "\n")
cat("range of fitted probabilities:", range(fitted(fit)), "\n")
