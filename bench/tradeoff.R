## Normalised stress against seconds for each method on one box problem at
## n = 200 and n = 1000 (noisy intervals from a known 2-D configuration).
## Each point is a whole fit with a cap on its iterations (itmax 1, 2, 4,
## ...), so a curve shows what a user gets for the time spent; a method's
## curve stops when one fit takes longer than the budget. "auto" is one
## point: its default fit, all starts included.
## Run from bench/: Rscript tradeoff.R   -> build/tradeoff.rds, tradeoff.png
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

png("tradeoff.png", width = 1000, height = 450, res = 110)
op <- par(mfrow = c(1, 2), mar = c(4.2, 4.2, 2.5, 1))
cols <- c(majorization = "#1b9e77", bfgs = "#d95f02", lbfgs = "#7570b3",
          auto = "black")
for (n in c(200, 1000)) {
    d <- tr[tr$n == n, ]
    best <- min(d$stress.norm)
    excess <- pmax(d$stress.norm / best - 1, 1e-7)
    plot(d$seconds, excess, log = "xy", type = "n",
         xlab = "seconds (whole fit)", ylab = "normalised stress / best - 1",
         main = sprintf("boxes, n = %d", n))
    for (m in names(cols)) {
        i <- d$method == m
        if (!any(i)) next
        lines(d$seconds[i], excess[i], col = cols[m], lwd = 2)
        points(d$seconds[i], excess[i], col = cols[m],
               pch = if (m == "auto") 8 else 19, cex = if (m == "auto") 1.6 else 0.7)
    }
    legend("topright", legend = names(cols), col = cols, lwd = 2, bty = "n",
           pch = c(19, 19, 19, 8))
}
par(op)
dev.off()
