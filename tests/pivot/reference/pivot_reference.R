# Reference values of the pivot function tests, from R.
# Run from this folder: Rscript pivot_reference.R > pivot_reference.txt
# It also writes warpbreaks.csv, R's warpbreaks data set with a weight column.
#
# Percentiles other than the median take the value at 0-based weighted
# position floor(W * p / 100) of the ascending values, i.e. in R
# sort(rep(x, w))[floor(W * p / 100) + 1]; quantile(type = 1) agrees except
# where W * p / 100 is whole, so both are printed for the fixture.
options(digits = 17)

mode_of <- function(x, w) { s <- tapply(w, x, sum); as.numeric(names(s)[which.max(s)]) }
# p / 100 is rounded to a double before it scales W, as the pivot does.
pct <- function(x, w, p) { v <- sort(rep(x, w)); v[floor(length(v) * (p / 100)) + 1] }
show <- function(label, values) cat(label, paste(format(values, digits = 17), collapse = " "), "\n")

# The small fixture: g = a,a,b,b,b; x = 1,2,2,3,3.
g <- c("a", "a", "b", "b", "b"); x <- c(1, 2, 2, 3, 3)
show("fixture count", tapply(x, g, length))
show("fixture sum", tapply(x, g, sum))
show("fixture mean", tapply(x, g, mean))
show("fixture var", tapply(x, g, var))
show("fixture stdev", tapply(x, g, sd))
show("fixture sem", tapply(x, g, function(v) sd(v) / sqrt(length(v))))
show("fixture median", tapply(x, g, median))
show("fixture mode", tapply(x, g, function(v) mode_of(v, rep(1, length(v)))))
show("fixture min", tapply(x, g, min))
show("fixture max", tapply(x, g, max))
show("fixture q1", tapply(x, g, function(v) pct(v, rep(1, length(v)), 25)))
show("fixture q1_type1", tapply(x, g, function(v) quantile(v, 0.25, type = 1, names = FALSE)))
show("fixture q3", tapply(x, g, function(v) pct(v, rep(1, length(v)), 75)))
z <- qnorm(0.975)
show("fixture ci_lower", tapply(x, g, function(v) mean(v) - z * sd(v) / sqrt(length(v))))
show("fixture ci_upper", tapply(x, g, function(v) mean(v) + z * sd(v) / sqrt(length(v))))

# warpbreaks with frequency weights 1, 2, 3 in turn, pivoted by wool and
# tension, over the records with breaks below 50 (the filter).
d <- warpbreaks
d$w <- rep(1:3, length.out = nrow(d))
write.csv(d[, c("breaks", "wool", "tension", "w")], "warpbreaks.csv", row.names = FALSE, quote = FALSE)
k <- d[d$breaks < 50, ]
by <- list(k$wool, k$tension)
cell <- function(f) { a <- aggregate(seq_len(nrow(k)), by, function(i) f(k$breaks[i], k$w[i])); a[order(a[[1]], a[[2]]), 3] }
show("warp count", cell(function(x, w) sum(w)))
show("warp sum", cell(function(x, w) sum(w * x)))
show("warp mean", cell(function(x, w) weighted.mean(x, w)))
show("warp var", cell(function(x, w) var(rep(x, w))))
show("warp stdev", cell(function(x, w) sd(rep(x, w))))
show("warp sem", cell(function(x, w) sd(rep(x, w)) / sqrt(sum(w))))
show("warp median", cell(function(x, w) median(rep(x, w))))
show("warp mode", cell(function(x, w) mode_of(x, w)))
show("warp min", cell(function(x, w) min(x)))
show("warp max", cell(function(x, w) max(x)))
show("warp q1", cell(function(x, w) pct(x, w, 25)))
show("warp q3", cell(function(x, w) pct(x, w, 75)))
show("warp p90", cell(function(x, w) pct(x, w, 90)))
show("warp distinct", cell(function(x, w) length(unique(x))))
show("warp count_over_25", cell(function(x, w) sum(w * (x > 25))))
# Unweighted, unfiltered, one-way by tension.
show("tension mean", tapply(d$breaks, d$tension, mean))
show("tension median", tapply(d$breaks, d$tension, median))
show("tension var", tapply(d$breaks, d$tension, var))
show("tension q1", tapply(d$breaks, d$tension, function(v) pct(v, rep(1, length(v)), 25)))
# Per category: counts and proportions of wool by tension, weighted.
show("wool_count A", tapply(d$w * (d$wool == "A"), d$tension, sum))
show("wool_count B", tapply(d$w * (d$wool == "B"), d$tension, sum))
show("wool_mean A", tapply(d$w * (d$wool == "A"), d$tension, sum) / tapply(d$w, d$tension, sum))
# A large common offset keeps its spread.
show("offset var", var(1e9 + c(1, 2, 3)))
# Positions: p29 of 1 to 100 (0.29 x 100 falls just below 29), p90 of 1 to 10,
# the weighted mode of 1, 2, 2, 3, 3 with weights 1, 1, 1, 5, 1.
show("rule p29", pct(1:100, rep(1, 100), 29))
show("rule p90", pct(1:10, rep(1, 10), 90))
show("rule weighted_mode", mode_of(c(1, 2, 2, 3, 3), c(1, 1, 1, 5, 1)))
show("rule median_1to4", median(1:4))
show("rule q1_1to4", pct(1:4, rep(1, 4), 25))
# An indicator read as 0 and 1: g = a x 4, b x 4; values 1,1,1,0 and 1,1,0,0.
gi <- rep(c("a", "b"), each = 4); xi <- c(1, 1, 1, 0, 1, 1, 0, 0)
show("indicator mean", tapply(xi, gi, mean))
show("indicator sum", tapply(xi, gi, sum))
show("indicator median", tapply(xi, gi, median))
# Many records, so that every pass runs in parallel chunks: for i = 0 to
# 150000, a = "a" (i mod 7), b = "b" ((i div 3) mod 5) and x = ((i x 7919)
# mod 10007) / 100, grouped by a then b; then only the records of even i.
i <- 0:150000
la <- paste0("a", i %% 7); lb <- paste0("b", (i %/% 3) %% 5); lx <- ((i * 7919) %% 10007) / 100
lg <- interaction(la, lb, lex.order = TRUE, drop = TRUE)
show("large count", tapply(lx, lg, length))
show("large mean", tapply(lx, lg, mean))
show("large median", tapply(lx, lg, median))
show("large q1", tapply(lx, lg, function(v) pct(v, rep(1, length(v)), 25)))
even <- i %% 2 == 0
show("large_even count", tapply(lx[even], lg[even], length))
show("large_even mean", tapply(lx[even], lg[even], mean))
show("large_even median", tapply(lx[even], lg[even], median))
# Percentiles of many records found among a few of each row's values: for
# i = 0 to 100002, row k<i mod 13> (two digits) and x = ((i x 7919) mod
# 10007) / 100, except that row k00 holds 5 throughout; in row k02 the
# records that the range sample of the pivot does not read (positions
# j x 100002 div 4095) and whose i mod 5 is 0 or 1 hold 1e9 x (1 + i mod 3)
# and -1e9; record 8 is row r1 alone and records 10 and 12 (10.5, 90.25) are
# row r2. Then only the records of even i.
n <- 100003; i <- 0:(n - 1)
bg <- sprintf("k%02d", i %% 13); bx <- ((i * 7919) %% 10007) / 100
bx[i %% 13 == 0] <- 5
unsampled <- !(i %in% (((0:4095) * (n - 1)) %/% 4095))
bx[i %% 13 == 2 & unsampled & i %% 5 == 0] <- 1e9 * (1 + i[i %% 13 == 2 & unsampled & i %% 5 == 0] %% 3)
bx[i %% 13 == 2 & unsampled & i %% 5 == 1] <- -1e9
bg[i == 8] <- "r1"; bg[i == 10 | i == 12] <- "r2"; bx[i == 10] <- 10.5; bx[i == 12] <- 90.25
bf <- factor(bg)
show("buckets median", tapply(bx, bf, median))
show("buckets q1", tapply(bx, bf, function(v) pct(v, rep(1, length(v)), 25)))
show("buckets p10", tapply(bx, bf, function(v) pct(v, rep(1, length(v)), 10)))
show("buckets p90", tapply(bx, bf, function(v) pct(v, rep(1, length(v)), 90)))
beven <- i %% 2 == 0
show("buckets_even median", tapply(bx[beven], bf[beven], median))
show("buckets_even p90", tapply(bx[beven], bf[beven], function(v) pct(v, rep(1, length(v)), 90)))
