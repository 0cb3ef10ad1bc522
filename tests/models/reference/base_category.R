# lm of y on x1 and g with b as g's base category, on the data of model_fits.R.
# Run from tests/models/reference: Rscript base_category.R > base_category_expected.txt
d <- read.csv("model_fits_data.csv")
m <- lm(y ~ x1 + relevel(factor(g), ref = "b"), data = d)
cat("lm_base_b.coef", sprintf("%.12g", coef(m)), "\n")
