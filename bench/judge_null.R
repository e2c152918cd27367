## How much the null distribution of the permutation test moves when each
## permuted fit takes one start instead of every start of the default
## strategy: the same permutations refitted both ways, on structured and on
## random data. One line per problem: mean null stress both ways, the mean
## and largest relative excess of the one-start stresses, how many agree to
## 1e-6, both p-values, seconds per permutation and both 5% quantiles.
##
##   Rscript --vanilla bench/judge_null.R       (from the package root)
suppressMessages(library(Tavrex))
source("bench/problems.R")
noise <- function(n, seed) {
    set.seed(seed); m <- n * (n - 1) / 2; a <- matrix(runif(2 * m), m, 2)
    L <- U <- matrix(0, n, n); L[upper.tri(L)] <- pmin(a[, 1], a[, 2])
    U[upper.tri(U)] <- pmax(a[, 1], a[, 2]); list(lower = L + t(L), upper = U + t(U))
}
probs <- list(
  list("oils box", idiss(oils), "box", 39),
  list("oils sphere", idiss(oils), "sphere", 39),
  list("noise n30 box", noise(30, 3), "box", 39),
  list("noise n30 sphere", noise(30, 4), "sphere", 39),
  list("box noisy n50", gen_problem(50, 2, "box", 0.1, 12), "box", 19),
  list("box noisy n200", gen_problem(200, 2, "box", 0.1, 15), "box", 10))
for (p in probs) {
    fit <- imds(p[[2]], model = p[[3]])
    L <- unname(fit$lowerDiss); U <- unname(fit$upperDiss); n <- nrow(L)
    up <- upper.tri(L); lo <- L[up]; hi <- U[up]
    set.seed(1)
    B <- p[[4]]
    full <- red <- numeric(B); tf <- tr <- 0
    for (b in seq_len(B)) {
        o <- sample.int(length(lo))
        Lp <- Up <- matrix(0, n, n); Lp[up] <- lo[o]; Up[up] <- hi[o]
        Lp <- Lp + t(Lp); Up <- Up + t(Up)
        t0 <- proc.time()[[3]]
        full[b] <- imds(Lp, Up, model = p[[3]])$stress.norm
        t1 <- proc.time()[[3]]
        red[b] <- imds(Lp, Up, model = p[[3]], nstart = 1)$stress.norm
        t2 <- proc.time()[[3]]
        tf <- tf + t1 - t0; tr <- tr + t2 - t1
    }
    obs <- fit$stress.norm
    rel <- (red - full) / full
    cat(sprintf("%-18s n=%3d B=%2d obs=%.4g | mean null full %.5g one %.5g | rel diff mean %.2e max %.2e, equal(1e-6) %d/%d | p full %.3f one %.3f | s/rep full %.3f one %.3f | 5%% q full %.5g one %.5g\n",
        p[[1]], n, B, obs, mean(full), mean(red), mean(rel), max(rel),
        sum(abs(rel) < 1e-6), B, (1 + sum(full <= obs)) / (B + 1),
        (1 + sum(red <= obs)) / (B + 1), tf / B, tr / B,
        quantile(full, 0.05), quantile(red, 0.05)))
    flush(stdout())
}
