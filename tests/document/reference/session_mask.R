# Reference values of test_document_session.cpp: the survey's records kept
# by 2 <= x < 5 and the months March and July, with and without the month
# filter, the groups of the kept records and the first kept records.
# Run: Rscript tests/document/reference/session_mask.R
n <- 4099; i <- 0:(n - 1)
x <- ((i * 37) %% 100) / 10; x[i %% 97 == 5] <- NA
d <- as.POSIXlt(as.Date("2001-01-01") + i, tz = "GMT")
g <- c("a", "b", "c", "d", "e")[(i %% 5) + 1]
inx <- !is.na(x) & x >= 2 & x < 5
keep <- inx & (d$mon + 1) %in% c(3, 7)
cat(sum(keep), sum(inx), "\n")
print(table(g[keep]))
cat(head(which(keep) - 1, 12), "\n")
