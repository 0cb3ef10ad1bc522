# Runs the R command written for each model of the commands test on the
# table of reference/model_fits.R and compares its coefficients with R's
# own fits of the same models (reference/model_fits_expected.txt), which
# the fits through the entities match to 1e-6.
# Run from tests/models: Rscript commands/check_commands.R > commands/check_commands.out
suppressMessages({ library(MASS); library(nnet); library(survival); library(sandwich); library(lmtest) })
Fits <- read.csv("reference/model_fits_data.csv")
ref <- list()
for (line in readLines("reference/model_fits_expected.txt")) {
  parts <- strsplit(line, " +")[[1]]
  ref[[parts[1]]] <- as.numeric(parts[-1])
}
coefficients_of <- function(fit) {
  if (inherits(fit, "polr")) return(c(-fit$zeta[1], coef(fit)))
  if (inherits(fit, "multinom")) return(c(t(coef(fit))))
  coef(fit)
}
worst <- 0
for (file in sort(list.files("commands", pattern = "[.]txt$", full.names = TRUE))) {
  text <- readLines(file)
  key <- sub("^# reference ", "", text[1])
  start <- which(text == "## R") + 1
  end <- which(text == "## SAS") - 1
  command <- text[start:end]
  env <- new.env()
  out <- capture.output(eval(parse(text = command), envir = env))
  b <- coefficients_of(env$fit)
  want <- ref[[paste0(key, ".coef")]]
  keep <- sub("^# coefficients ", "", text[2])
  if (keep != "all") b <- b[strsplit(keep, ",")[[1]]]
  d <- max(abs(b - want) / pmax(abs(want), 1e-8))
  worst <- max(worst, d)
  cat(sprintf("%-16s %-14s %2d coefficients, largest relative difference %.2e\n", basename(file), key, length(b), d))
}
cat(sprintf("largest relative difference of all: %.2e\n", worst))
# glm and polr stop at their default tolerances (1e-8 on the deviance, 1e-8
# relative for optim), which leaves a few parts in a million.
if (worst > 1e-5) quit(status = 1)
