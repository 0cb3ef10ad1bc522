# Reference values of joined columns (merge) and stacked tables (rbind). Run:
#   Rscript tests/derived/reference/join_stack_reference.R > tests/derived/reference/join_stack_reference.txt
# Each line: a case name, then one value per record ("NA" for missing).
out <- function(name, v) cat(name, paste(ifelse(is.na(v), "NA", sprintf("%.17g", v)), collapse = " "), "\n")
upper <- function(s) chartr("abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", ifelse(is.na(s), "", s))
# The join key: texts upper-cased in ASCII only (a missing text is the empty
# text), numbers by their exact bits (0 and -0 differ, NA matches NA).
key <- function(name, num) paste(upper(name), ifelse(is.na(num), "NA", sprintf("%a", num)), sep = "|")
foreign <- data.frame(name = c("alpha", "Beta", "beta", "gamma", NA, "delta", "Alpha"),
                      num = c(1, 2, 2, 0, 5, -0, 1), value = c(10, 20, 30, 40, 50, NA, 70))
local <- data.frame(name = c("ALPHA", "beta", "gamma", "gamma", "", "delta", "delta", "zeta", NA),
                    num = c(1, 2, 0, -0, 5, -0, 0, 1, 5))
foreign$k <- key(foreign$name, foreign$num)
local$k <- key(local$name, local$num)
local$row <- seq_len(nrow(local))
# A local record takes the first foreign record with its key.
first <- foreign[!duplicated(foreign$k), c("k", "value")]
joined <- merge(local, first, by = "k", all.x = TRUE, sort = FALSE)
joined <- joined[order(joined$row), ]
out("joined_value", joined$value)
# One numeric key alone: merge() takes 0 and -0 as one key; the bits tell them apart here.
by_bits <- sapply(local$num, function(v) {
  i <- which(sprintf("%a", foreign$num) == sprintf("%a", v))[1]
  if (is.na(i)) NA else foreign$value[i]
})
out("joined_by_number", by_bits)

# Stacks: the first table, then the second, which has no name column.
t1 <- data.frame(x = c(1, 2, NA), name = c("a", "b", "c"))
t2 <- data.frame(x = c(4, 5), name = NA)
s <- rbind(t1, t2)
out("stacked_x", s$x)
out("stacked_name_missing", as.numeric(is.na(s$name)))
out("source_index", c(seq_len(nrow(t1)), seq_len(nrow(t2))))
out("stacked_mean_x", mean(s$x, na.rm = TRUE))
# The stacked column's own rule "value = 4 is missing" applies to the pooled
# statistics.
out("stacked_mean_x_without_4", mean(s$x[!is.na(s$x) & s$x != 4]))
