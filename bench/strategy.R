## Quality of the default fit on a panel of problems: its normalised stress
## and seconds against the lowest stress known (100 random starts of the
## quasi-Newton method, plus 10 of box majorization up to n = 50, plus every
## result seen before, kept in build/best-known.rds).
## Run from bench/: Rscript strategy.R [nrandom]
source("problems.R")
args <- commandArgs(TRUE)
nrandom <- if (length(args)) as.integer(args[1]) else 100L
dir.create("build", showWarnings = FALSE)
bestFile <- file.path("build", "best-known.rds")
best <- if (file.exists(bestFile)) readRDS(bestFile) else list()

rows <- list()
for (pr in panel()) {
    fitWith <- function(...) imds(pr$d, ndim = pr$ndim, model = pr$model, ...)
    t <- system.time(def <- fitWith())[["elapsed"]]
    known <- c(best[[pr$name]], def$stress.norm)
    if (nrandom > 0) {
        n <- def$nobj
        set.seed(1)
        r <- fitWith(method = "lbfgs", init = "random", nstart = nrandom)
        known <- c(known, r$starts$stress.norm)
        if (n <= 50L && pr$model == "box") {
            set.seed(2)
            m <- fitWith(method = "majorization", init = "random", nstart = 10)
            known <- c(known, m$starts$stress.norm)
        }
    }
    best[[pr$name]] <- min(known, na.rm = TRUE)
    rows[[length(rows) + 1L]] <- data.frame(
        problem = pr$name, best = best[[pr$name]], default = def$stress.norm,
        ratio = def$stress.norm / max(best[[pr$name]], 1e-300),
        seconds = t, starts = nrow(def$starts))
    print(rows[[length(rows)]], row.names = FALSE)
}
saveRDS(best, bestFile)
tab <- do.call(rbind, rows)
saveRDS(tab, file.path("build", "strategy.rds"))
print(tab, row.names = FALSE, digits = 5)
