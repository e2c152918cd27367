## Normalised stress against seconds for each method on one box problem at
## n = 200 and n = 1000 (noisy intervals from a known 2-D configuration).
## Each point is a whole fit with a cap on its iterations (itmax 1, 2, 4,
## ...), so a curve shows what a user gets for the time spent; a method's
## curve stops when one fit takes longer than the budget. "auto" is one
## point: its default fit, all starts included.
## Run from bench/: Rscript tradeoff.R   -> build/tradeoff.rds (drawn as
## tradeoff.png by strategy_report.R)
source("problems.R")
budget <- c(`200` = 60, `1000` = 90)
curves <- list()
for (n in c(200, 1000)) {
    pr <- gen_problem(n, 2, "box", 0.1, seed = 5)
    for (method in c("majorization", "bfgs", "lbfgs")) {
        k <- 1L
        repeat {
            secs <- system.time(f <- imds(pr$lower, pr$upper, method = method,
                                          itmax = k))[["elapsed"]]
            curves[[length(curves) + 1L]] <- data.frame(
                n = n, method = method, itmax = k, seconds = secs,
                stress.norm = f$stress.norm)
            cat(n, method, k, secs, f$stress.norm, "\n")
            if (f$converged || secs > budget[[as.character(n)]] / 2 ||
                k >= 10000L)
                break
            k <- 2L * k
        }
    }
    secs <- system.time(f <- imds(pr$lower, pr$upper))[["elapsed"]]
    curves[[length(curves) + 1L]] <- data.frame(
        n = n, method = "auto", itmax = NA, seconds = secs,
        stress.norm = f$stress.norm)
    cat(n, "auto", secs, f$stress.norm, "\n")
}
tr <- do.call(rbind, curves)
saveRDS(tr, "build/tradeoff.rds")
