## Which moves pay: over the default fits of the hard and small-table
## panels (n <= 100), how many moves of each kind and parametrisation of
## the sizes were adopted (lowered their origin's best). Every kind is
## fitted equally often (both ways, each round), so the counts compare
## directly. About 1 minute; prints the table (bench/notes.md keeps it).
source("small_problems.R")
TV <- asNamespace("Tavrex")
total <- 0
moves <- 0
for (pb in c(hard_panel(), small_panel())) {
    diss <- TV$checkDissPair(pb$d, NULL)
    sc <- TV$standardScale(diss)
    bounds <- TV$dataBounds(pb$d)
    if (!is.null(bounds))
        bounds <- lapply(bounds, `/`, sc$factor)
    ctl <- list(model = pb$model, method = "lbfgs", itmax = 10000L,
                eps = 1e-10, norm = sc$norm, verbose = FALSE)
    starts <- TV$withSeed(NULL, NULL,
                          TV$autoStarts(sc, pb$ndim, ctl, NULL, bounds))
    run <- TV$searchBatch(starts, sc, ctl)
    total <- total + run$search$adopted
    moves <- moves + run$search$moves
}
cat("moves fitted:", moves, "\n")
print(total)
