## Classical-scaling start with missing pairs: the missing midpoint
## dissimilarities filled by shortest paths through the known pairs, or by
## the mean of the known ones. Exact box and sphere configurations of 30
## objects in 2-D, 10%, 30% and 50% of the pairs missing at random, 20
## seeds each: the weighted normalised stress of the start and the root mean
## square distance of its centres to the true ones after a Procrustes fit
## (with scaling). Run from the package root with Tavrex installed:
##   Rscript --vanilla bench/missing_start.R
library(Tavrex)
startStress <- function(diss, model, fill) {
    mid <- (diss$lower + diss$upper) / 2
    mid <- fill(mid, diss$weights)
    conf <- stats::cmdscale(mid, k = 2)
    r <- Tavrex:::pairSumSizes((diss$upper - diss$lower) / 2, diss$weights)
    size <- Tavrex:::modelSize(r, 2, model)
    d <- Tavrex:::modelDistances(conf, size, model)
    s <- Tavrex:::intervalStress(d, diss$lower, diss$upper, diss$weights)
    norm <- Tavrex:::weightedSum(diss$lower^2 + diss$upper^2, diss$weights)
    list(stress = s / norm, conf = conf)
}
meanFill <- function(mid, w) {
    miss <- w == 0
    diag(miss) <- FALSE
    mid[miss] <- mean(mid[!miss & upper.tri(mid)])
    mid
}
rows <- list()
for (model in c("box", "sphere")) for (frac in c(0.1, 0.3, 0.5)) {
    res <- sapply(1:20, function(seed) {
        set.seed(seed)
        n <- 30
        conf <- matrix(rnorm(2 * n), n)
        d <- if (model == "box") box_dist(conf, matrix(runif(2 * n, 0.05, 0.3), n))
             else sphere_dist(conf, runif(n, 0.05, 0.3))
        up <- which(upper.tri(d$lower))
        W <- matrix(1, n, n)
        W[sample(up, round(frac * length(up)))] <- 0
        W[lower.tri(W)] <- t(W)[lower.tri(W)]
        diag(W) <- 0
        if (max(Tavrex:::weightGroups(W)) > 1) return(rep(NA, 4))
        diss <- list(lower = d$lower * W, upper = d$upper * W, weights = W)
        a <- startStress(diss, model, Tavrex:::fillMissing)
        b <- startStress(diss, model, meanFill)
        c(a$stress, b$stress,
          procrustes_align(a$conf, conf, scale = TRUE)$rmsd,
          procrustes_align(b$conf, conf, scale = TRUE)$rmsd)
    })
    m <- rowMeans(res, na.rm = TRUE)
    rows[[length(rows) + 1L]] <- data.frame(model = model, missing = frac,
        stress.path = m[1], stress.mean = m[2], rmsd.path = m[3],
        rmsd.mean = m[4])
}
print(do.call(rbind, rows), digits = 3, row.names = FALSE)

## Paths through fewer intermediate objects (the fill beyond 500 objects):
## 250 spheres, half the pairs missing, centres of classical scaling of the
## filled midpoints against the truth (Procrustes rmsd, with scaling).
through <- function(mid, W, via) {
    n <- nrow(mid)
    miss <- W == 0
    diag(miss) <- FALSE
    D <- mid
    D[miss] <- Inf
    diag(D) <- 0
    for (k in via) {
        th <- D[, k] + rep(D[k, ], each = n)
        s <- th < D
        D[s] <- th[s]
    }
    D[!is.finite(D)] <- mean(mid[!miss & upper.tri(mid)])
    mid[miss] <- D[miss]
    mid
}
for (seed in 1:3) {
    set.seed(seed)
    n <- 250
    conf <- matrix(rnorm(2 * n), n)
    d <- sphere_dist(conf, runif(n, 0.05, 0.3))
    up <- which(upper.tri(d$lower))
    W <- matrix(1, n, n)
    W[sample(up, round(0.5 * length(up)))] <- 0
    W[lower.tri(W)] <- t(W)[lower.tri(W)]
    diag(W) <- 0
    mid <- (d$lower + d$upper) / 2 * W
    rmsd <- sapply(c(all = n, s100 = 100, s25 = 25), function(k)
        procrustes_align(stats::cmdscale(through(mid, W, round(seq(1, n, length.out = k))), 2),
                         conf, scale = TRUE)$rmsd)
    cat(sprintf("seed %d: paths through %s objects: rmsd %s\n", seed,
                paste(c(n, 100, 25), collapse = "/"),
                paste(format(rmsd, digits = 3), collapse = "/")))
}
