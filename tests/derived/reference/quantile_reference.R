# Reference values of quantile groups, quantile partitions, word and
# character counts and recodes. Run:
#   Rscript tests/derived/reference/quantile_reference.R > tests/derived/reference/quantile_reference.txt
# Each line: a case name, then one value per record ("NA" for missing).
x <- c(5.5, 1, 8, 3, NA, 2, 7, 4, 6, 3, 9.5, 0.5)
w <- c(1, 3, 1, 0, 1, 2, 1, 1, 1, 2, 1, 1)
out <- function(name, v) cat(name, paste(ifelse(is.na(v), "NA", sprintf("%.17g", v)), collapse = " "), "\n")
# Cut-off i of k groups: the value at position floor(i T / k), from 0, of the
# present values sorted, each repeated as often as its weight.
cutoffs <- function(x, k, w = rep(1, length(x))) {
  p <- !is.na(x)
  v <- sort(rep(x[p], w[p]))
  sapply(seq_len(k - 1), function(i) v[floor(i * length(v) / k) + 1])
}
# Groups 1 ... k, a value equal to a cut-off in the group above it.
groups <- function(x, cuts) cut(x, breaks = c(-Inf, unique(cuts), Inf), right = FALSE, labels = FALSE)
out("quartile_groups", groups(x, cutoffs(x, 4)))
out("quartile_groups_weighted", groups(x, cutoffs(x, 4, w)))
out("tercile_groups", groups(x, cutoffs(x, 3)))
out("quartile_cutoffs", cutoffs(x, 4))
out("decile_cutoffs_distinct", unique(cutoffs(x, 10)))
out("quartile_cutoffs_weighted", cutoffs(x, 4, w))
texts <- c("two words", "", "  ", "a  b", "tab\tseparated", "h\u00e9llo w\u00f6rld", NA, "\u20ac")
words <- sapply(texts, function(s) if (is.na(s)) NA else sum(gregexpr("[^ ]+", s)[[1]] > 0))
out("word_count", unname(words))
out("character_count", nchar(texts, type = "chars"))
# Recodes: codes by value, absent values missing.
region <- c("North", "South", NA, "East", "North", "", "West")
keys <- c("North", "South", "East", "")
codes <- c(1, 2, 2, 9)
out("recode_text", codes[match(ifelse(is.na(region), "", region), keys)])
v <- c(1, 2, NA, 3, 2, 1)
out("recode_numeric", c(10, 20, 99)[match(v, c(1, 2, NA))])
