# Writes airquality_dates.csv: R's airquality with its Month and Day made
# into a date of 1973, for the pictures of a date column by a covariate.
#   Rscript make_airquality_dates.R      (in this folder)
a <- airquality
a$Date <- format(as.Date(sprintf("1973-%02d-%02d", a$Month, a$Day)), "%Y-%m-%d")
write.csv(a[, c("Date", "Ozone", "Temp", "Month")], "airquality_dates.csv", row.names = FALSE, na = "", quote = FALSE)
