## The four evaluators against the same computation in vectorised R.
## Times are CPU seconds per unordered pair and dimension; the native
## routines are timed through .C exactly as R code calls them (argument
## copies included) and, without the copies, called from C.
source("common.R")
load_bench()

## --- vectorised R, as a user would write it without this package --------

r_bidist <- function(X, H) {
    L <- U <- 0
    for (k in seq_len(ncol(X))) {
        a <- abs(outer(X[, k], X[, k], "-"))
        w <- outer(H[, k], H[, k], "+")
        gap <- a - w
        gap[gap < 0] <- 0
        L <- L + gap * gap
        U <- U + (a + w)^2
    }
    list(lower = sqrt(L), upper = sqrt(U))
}

r_boxobj <- function(X, H, lD, uD) {
    d <- r_bidist(X, H)
    up <- upper.tri(lD)
    sum((d$lower[up] - lD[up])^2 + (d$upper[up] - uD[up])^2)
}

r_boxgrad <- function(X, S, lD, uD) {
    H <- S * S
    d <- r_bidist(X, H)
    Ld <- d$lower
    Ld[Ld == 0] <- 0.001
    Ud <- d$upper
    Ud[Ud == 0] <- 0.001
    cL <- (lD - d$lower) / Ld
    cU <- (uD - d$upper) / Ud
    diag(cL) <- diag(cU) <- 0
    gX <- gS <- matrix(0, nrow(X), ncol(X))
    for (k in seq_len(ncol(X))) {
        D <- outer(X[, k], X[, k], "-")
        a <- abs(D)
        w <- outer(H[, k], H[, k], "+")
        gap <- a - w
        gap[gap < 0] <- 0
        span <- a + w
        gX[, k] <- -2 * rowSums(sign(D) * (cL * gap + cU * span))
        gS[, k] <- 4 * S[, k] * rowSums(cL * gap - cU * span)
    }
    c(gX, gS)
}

r_sphgrad <- function(X, s, C, lower, upper, lD, uD) {
    Cg <- C
    Cg[Cg == 0] <- 0.001
    eU <- uD - upper
    eL <- (lD - lower) * (lower > 0)
    coef <- -2 * (eU + eL) / Cg
    diag(coef) <- 0
    e <- eL - eU
    diag(e) <- 0
    unname(c(X * rowSums(coef) - coef %*% X, 4 * s * rowSums(e)))
}

## --- the native routines through .C --------------------------------------
## With noop = TRUE the same .C call goes to a routine that does nothing:
## what remains is the cost of the call itself (argument copies).

n_bidist <- function(X, H, n, p, noop = FALSE)
    .C(if (noop) "benchNoop" else "bidist", as.double(X), as.double(H), lower = double(n * n),
       upper = double(n * n), as.integer(n), as.integer(p),
       PACKAGE = if (noop) "bench" else "Tavrex")

n_boxobj <- function(X, H, lD, uD, n, p, noop = FALSE)
    .C(if (noop) "benchNoop" else "boxobj", stress = double(1), as.double(X),
       as.double(H), lD, uD, as.integer(n), as.integer(p),
       PACKAGE = if (noop) "bench" else "Tavrex")$stress

n_boxgrad <- function(X, S, lD, uD, n, p, noop = FALSE)
    .C(if (noop) "benchNoop" else "boxgrad", grad = double(2 * n * p),
       as.double(X), as.double(S), lD, uD, as.integer(n), as.integer(p),
       PACKAGE = if (noop) "bench" else "Tavrex")$grad

n_sphgrad <- function(X, s, C, lower, upper, lD, uD, n, p, noop = FALSE)
    .C(if (noop) "benchNoop" else "sphgrad", grad = double(n * p + n),
       as.double(X), as.double(s), C, lower, upper, lD, uD, as.integer(n),
       as.integer(p), PACKAGE = if (noop) "bench" else "Tavrex")$grad

## Median seconds of f(): at least `reps` calls and at least `budget` seconds.
time_median <- function(f, reps = 3, budget = 0.3) {
    times <- numeric(0)
    while (length(times) < reps || sum(times) < budget && length(times) < 200)
        times <- c(times, timed(f())[["cpu"]])
    median(times)
}

quick <- nzchar(Sys.getenv("TAVREX_BENCH_QUICK"))
rows <- list()
for (n in if (quick) 300 else c(500, 2000)) for (p in c(2, 5)) {
    set.seed(n + p)
    X <- matrix(rnorm(n * p), n, p)
    S <- matrix(runif(n * p, 0.1, 0.5), n, p)
    H <- S * S
    s <- runif(n, 0.1, 0.5)
    d0 <- r_bidist(X + rnorm(n * p, sd = 0.2), H)   # dissimilarities near the fit
    lD <- d0$lower
    uD <- d0$upper
    C <- as.matrix(dist(X))
    rr <- outer(s * s, s * s, "+")
    lowerS <- C - rr
    lowerS[lowerS < 0] <- 0
    upperS <- C + rr
    diag(lowerS) <- diag(upperS) <- 0

    ## The two sides agree before anything is timed.
    off <- row(lD) != col(lD)
    nb <- n_bidist(X, H, n, p)
    rb <- r_bidist(X, H)
    stopifnot(isTRUE(all.equal(nb$lower[off], rb$lower[off])),
              isTRUE(all.equal(nb$upper[off], rb$upper[off])),
              isTRUE(all.equal(n_boxobj(X, H, lD, uD, n, p), r_boxobj(X, H, lD, uD))),
              isTRUE(all.equal(n_boxgrad(X, S, lD, uD, n, p), r_boxgrad(X, S, lD, uD))),
              isTRUE(all.equal(n_sphgrad(X, s, C, lowerS, upperS, lD, uD, n, p),
                               r_sphgrad(X, s, C, lowerS, upperS, lD, uD))))

    cases <- list(
        bidist = list(function(noop = FALSE) n_bidist(X, H, n, p, noop),
                      function() r_bidist(X, H)),
        boxobj = list(function(noop = FALSE) n_boxobj(X, H, lD, uD, n, p, noop),
                      function() r_boxobj(X, H, lD, uD)),
        boxgrad = list(function(noop = FALSE) n_boxgrad(X, S, lD, uD, n, p, noop),
                       function() r_boxgrad(X, S, lD, uD)),
        sphgrad = list(function(noop = FALSE)
                           n_sphgrad(X, s, C, lowerS, upperS, lD, uD, n, p, noop),
                       function() r_sphgrad(X, s, C, lowerS, upperS, lD, uD)))
    units <- n * (n - 1) / 2 * p
    for (name in names(cases)) {
        tn <- time_median(cases[[name]][[1]], reps = 5)
        tc <- time_median(function() cases[[name]][[1]](noop = TRUE), reps = 5)
        tr <- time_median(cases[[name]][[2]], reps = 3)
        rows[[length(rows) + 1]] <- data.frame(
            evaluator = name, n = n, p = p, native_s = tn, call_s = tc,
            r_s = tr, native_ns = 1e9 * tn / units, call_ns = 1e9 * tc / units,
            r_ns = 1e9 * tr / units, speedup = tr / tn,
            speedup_work = if (tn > tc) tr / (tn - tc) else NA)
        cat(sprintf("%-8s n=%4d p=%d  .C %7.2f ns (call alone %7.2f)  R %7.2f ns  x%.1f (x%.1f without the call)\n",
                    name, n, p, 1e9 * tn / units, 1e9 * tc / units,
                    1e9 * tr / units, tr / tn, if (tn > tc) tr / (tn - tc) else NA))
    }
}
save_result(do.call(rbind, rows), "evaluators")
