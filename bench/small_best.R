## Best known stress of the small-table panel (small_problems.R): the
## lowest normalized stress of a long run (four times the default's starts
## and search) and of every default fit measured so far, kept in
## best_small.rds (name -> normalized stress). Run from bench/; about
## 5 minutes. Also takes the results of `Rscript small_tables.R` into
## account when they are there.
source("small_problems.R")
file <- "best_small.rds"
best <- if (file.exists(file)) readRDS(file) else numeric(0)
keep <- function(name, s) {
    if (is.finite(s) && (is.na(best[name]) || s < best[name]))
        best[name] <<- s
}
full <- function(pb) {
    n <- nrow(pb$d$lower)
    TV <- asNamespace("Tavrex")
    st <- TV$autoStarts(TV$standardScale(TV$checkDissPair(pb$d, NULL)),
                        pb$ndim, list(model = pb$model, itmax = 10000L,
                                      eps = 1e-10, method = "lbfgs",
                                      verbose = FALSE,
                                      norm = 1), NULL,
                        TV$dataBounds(pb$d))
    attr(st, "full")
}
for (pb in small_panel()) {
    fit <- suppressMessages(imds(pb$d, ndim = pb$ndim, model = pb$model,
                                 nstart = 4L * full(pb)))
    keep(pb$name, fit$stress.norm)
    cat(sprintf("%-26s %.6e\n", pb$name, best[pb$name]))
}
saveRDS(best, file)
