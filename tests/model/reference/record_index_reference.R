# The rows of the records table: which record each row shows (numbered from
# 0), for a numeric column with ties and missing values, every record or a
# mask, in record order or sorted by the column, up or down. A sort is
# stable (ties keep record order); missing values sort as the lowest.
#   Rscript tests/model/reference/record_index_reference.R > tests/model/reference/record_index_reference.txt
x <- c(3, NA, 1, 3, 2, NA, 5, 1, 2, 3, 0.5, NA)
keep <- c(TRUE, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE, TRUE)
out <- function(key, records) cat(key, records - 1, "\n")
for (masked in c(FALSE, TRUE)) {
  p <- if (masked) "mask" else "all"
  kept <- if (masked) which(keep) else seq_along(x)
  out(paste0(p, ".record.up"), kept)
  out(paste0(p, ".record.down"), rev(kept))
  out(paste0(p, ".x.up"), kept[order(x[kept], na.last = FALSE, method = "radix")])
  out(paste0(p, ".x.down"), kept[order(x[kept], decreasing = TRUE, na.last = TRUE, method = "radix")])
}
