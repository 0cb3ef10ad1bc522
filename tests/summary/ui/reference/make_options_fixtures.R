# The option panes' fixtures, written by R: MASS::birthwt and
# datasets::airquality with write.csv (lung.csv is make_summary_fixtures.R's),
# and the numbers the window must show for them.
#   cd tests/summary/ui/reference && Rscript make_options_fixtures.R > options_reference.txt
library(MASS)
library(survival)
write.csv(birthwt, "birthwt.csv", row.names = FALSE)
write.csv(airquality, "airquality.csv", row.names = FALSE)

out <- function(key, value) cat(sprintf("%s %.17g\n", key, value))
# Intervals as the partition's cut-offs make them: [c(i-1), c(i)).
groups <- function(v, cuts) cut(v, c(-Inf, cuts, Inf), right = FALSE)

# bwt by age in the groups below 20, 20 to 25, 25 to 30 and from 30.
a <- summary(aov(bwt ~ groups(age, c(20, 25, 30)), data = birthwt))[[1]]
out("bwt_age.F", a[["F value"]][1]); out("bwt_age.df1", a[["Df"]][1]); out("bwt_age.df2", a[["Df"]][2])
out("bwt_age.p", a[["Pr(>F)"]][1])
# race by prevalence: the values, most frequent first.
prevalence <- sort(table(birthwt$race), decreasing = TRUE)
for (i in seq_along(prevalence)) out(sprintf("race.prevalence%d", i), as.numeric(names(prevalence)[i]))

# lung: time censored where status is 1, by age below 60, 60 to 70, from 70.
# The curves are exp(-H) of the Nelson-Aalen hazard (stype 2, ctype 1), as
# the pictures draw them; the product-limit curve puts the oldest group's
# median at 283 instead of 284.
fit <- survfit(Surv(time, status == 2) ~ groups(age, c(60, 70)), data = lung, stype = 2, ctype = 1)
m <- summary(fit)$table[, "median"]
for (i in seq_along(m)) out(sprintf("lung_age.median%d", i), m[i])
all <- survfit(Surv(time, status == 2) ~ 1, data = lung, stype = 2, ctype = 1)
out("lung.median", summary(all)$table["median"])

# airquality: the best-fit line of Ozone on Temp.
l <- lm(Ozone ~ Temp, data = airquality)
out("ozone_temp.slope", coef(l)[2]); out("ozone_temp.intercept", coef(l)[1])

# airquality's dates ranked against Month as categories: Spearman's rho with
# the t approximation of its p-value.
aq <- read.csv("airquality_dates.csv")
ct <- cor.test(as.numeric(as.Date(aq$Date)), aq$Month, method = "spearman", exact = FALSE)
out("date_month.rho", ct$estimate); out("date_month.p", ct$p.value)
