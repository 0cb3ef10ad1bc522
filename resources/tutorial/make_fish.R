# Writes the table of the tutorial's sample document (fish.csv) and the
# labels of its coded columns (fish_labels.csv) from Edgar Anderson's iris
# measurements as R ships them (datasets::iris, 150 records).
#
#   Rscript resources/tutorial/make_fish.R resources/tutorial
#
# Each flower becomes one fish: the iris species names the fisherman, the
# sepal length gives the fish's length, the three other measurements give its
# weight, its species of fish and the material of the net (the thirds of the
# petal widths within each iris species, so that no fisherman keeps to one
# material and a model of all three can be fitted). The coded columns
# keep their codes; the value 1 is Ulm, Herring and Silver. The records are
# shuffled with a fixed seed.
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) > 0) args[1] else "."

data(iris, package = "datasets")
n <- nrow(iris)

fisherman <- c(setosa = 0L, versicolor = 1L, virginica = 2L)[as.character(iris$Species)]
# Thirds of a measurement by rank, ties broken by record order.
thirds <- function(x) as.integer(floor((rank(x, ties.method = "first") - 1) * 3 / length(x)))
species <- thirds(iris$Sepal.Width)
material <- ave(iris$Petal.Width, iris$Species, FUN = thirds)
length_cm <- round(iris$Sepal.Length * 5, 1)
weight_g <- round(iris$Sepal.Length * iris$Sepal.Width * iris$Petal.Length * 12)

fish <- data.frame(fisherman = unname(fisherman), weight = weight_g, length = length_cm,
                   species = species, material = material)
# The catches in a mixed order, as a log of landings would list them (the
# flowers are sorted by species).
set.seed(1936)
fish <- fish[sample(n), ]
write.csv(fish, file.path(out, "fish.csv"), row.names = FALSE, quote = FALSE)

labels <- data.frame(
  column = c(rep("fisherman", 3), rep("species", 3), rep("material", 3)),
  value = rep(0:2, 3),
  label = c("Tarrow", "Ulm", "Gessel", "Cod", "Herring", "Mackerel", "Nylon", "Silver", "Hemp"))
write.csv(labels, file.path(out, "fish_labels.csv"), row.names = FALSE, quote = FALSE)
