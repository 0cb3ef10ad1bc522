# Writes the uncompressed seeds of corpus/rdata (the compressed ones are the
# fixtures of tests/fixtures/rdata with the selector byte in front), so that
# mutations reach R's serialization rather than the compressed stream.
# Run from the repository's top folder: Rscript tests/fuzz/make_rdata_seeds.R
fixtures <- "tests/fixtures/rdata"
out <- "tests/fuzz/corpus/rdata"

# The fuzz target reads the first byte as the kind of file: 0 a workspace,
# 1 one object.
seed <- function(kind, file, name) {
  bytes <- readBin(file, "raw", file.size(file))
  writeBin(c(as.raw(kind), bytes), file.path(out, name))
  unlink(file)
}
tmp <- tempfile()

env <- new.env()
load(file.path(fixtures, "workspace.RData"), envir = env)
save(list = c("a", "b"), envir = env, file = tmp, compress = FALSE)
seed(0, tmp, "plain-workspace.RData")

load(file.path(fixtures, "vectors.rda"), envir = env)
save(list = c("v", "g", "noon", "midnights"), envir = env, file = tmp, compress = FALSE)
seed(0, tmp, "plain-vectors.rda")

# Compact vectors R makes by itself: an integer sequence (1:3 as row names
# and as a column), a sorted double vector and numbers turned into text.
saveRDS(readRDS(file.path(fixtures, "single.rds")), tmp, compress = FALSE)
seed(1, tmp, "plain-single.rds")
saveRDS(data.frame(i = 1:4, x = sort(c(2.5, -1, 7, 0)), s = as.character(11:14),
                   stringsAsFactors = FALSE), tmp, compress = FALSE)
seed(1, tmp, "plain-compact.rds")
