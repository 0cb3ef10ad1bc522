# Writes censoring_large.csv: 1,500 survival times, status 1 on every fifth
# record (so 1,200 are censored when status = 0), and a text column.
#   Rscript censoring_large.R      (in this folder)
n <- 1500
d <- data.frame(time = seq_len(n) / 10, status = as.integer(seq_len(n) %% 5 == 0),
                arm = ifelse(seq_len(n) %% 2 == 0, "a", "b"))
write.csv(d, "censoring_large.csv", row.names = FALSE, quote = FALSE)
cat("censored", sum(d$status == 0), "\n")
