# The records a filter set keeps, from R's subset. Run:
#   Rscript tests/derived/reference/filter_reference.R > tests/derived/reference/filter_reference.txt
# The data are those of the filter test; each line: a case name and the
# record numbers (from 0) it keeps.
x <- c(1, 2.5, 3, 4, NA, 6, 2, 3.5, 4.9, 4.5, 0, 3)
name <- c("alpha", "Beta", "apple", "avocado", "banana", NA, "Apricot", "ant", "cherry", "Aster", "able", "axe")
day <- as.POSIXct(c("2019-01-05 10:00", "2019-03-10 09:15", "2020-03-15 09:00", "2019-03-20 14:30",
                    "2019-07-01 09:00", "2019-03-02 09:05", "2021-03-03 09:00", "2019-03-28 09:59",
                    "2019-03-31 08:59", NA, "2019-03-01 09:00", "2019-11-11 09:00"), tz = "GMT")
clock <- c(9.25, 10, 9, 14.5, 9, 23, 9.75, 9.1, 8.9, 9, 9.5, 12) * 3600
df <- data.frame(x, name, day, clock)
lower <- function(s) chartr("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", s)
# The indicator: x >= 3 and the name begins with "a" (ASCII case ignored).
df$I <- df$x >= 3 & startsWith(lower(df$name), "a")
rows <- function(name, keep) cat(name, paste(which(keep) - 1, collapse = " "), "\n")
rows("indicator_true", with(df, !is.na(I) & I))
rows("indicator_false_or_missing", with(df, is.na(I) | !I))
rows("x_between_2_and_5", with(df, !is.na(x) & x >= 2 & x < 5))
rows("x_missing", with(df, is.na(x)))
rows("x_at_least_5", with(df, !is.na(x) & x >= 5))
rows("march_2019_9h", with(df, !is.na(day) & format(day, "%Y") == "2019" & format(day, "%m") == "03" &
                                as.integer(format(day, "%H")) == 9))
rows("clock_9h", with(df, floor(clock / 3600) == 9))
rows("names_a_to_b", with(df, !is.na(name) & name %in% c("able", "alpha", "ant")))
rows("all_filters", with(df, !is.na(I) & I & !is.na(x) & x >= 2 & x < 5 & !is.na(day) &
                              format(day, "%Y") == "2019" & format(day, "%m") == "03" &
                              as.integer(format(day, "%H")) == 9 & floor(clock / 3600) == 9))
sub <- subset(df, !is.na(I) & I & !is.na(x) & x >= 2 & x < 5 & !is.na(day) & format(day, "%Y") == "2019" &
                  format(day, "%m") == "03" & as.integer(format(day, "%H")) == 9 & floor(clock / 3600) == 9)
cat("subset_mean_x", sprintf("%.17g", mean(sub$x)), "\n")
cat("subset_count", nrow(sub), "\n")
