# Calls of the six native routines by name, with named arguments so that the
# results read as res$X, res$stress, ... Output vectors are prefilled with a
# sentinel: an entry that a routine must not write comes back as SENTINEL.

SENTINEL <- -777.25

filled <- function(len, value = SENTINEL) rep(value, len)

# Symmetric n x n matrix with the given entries above the diagonal (in the
# column order of upper.tri) and `diag` on the diagonal.
symmetric <- function(n, upper, diag = 0) {
    m <- matrix(0, n, n)
    m[upper.tri(m)] <- upper
    m <- m + t(m)
    base::diag(m) <- diag
    m
}

# Random interval dissimilarities: symmetric, 0 <= lower <= upper.
random_diss <- function(n, seed, lo = 1, hi = 6) {
    set.seed(seed)
    k <- n * (n - 1) / 2
    mid <- stats::runif(k, lo, hi)
    half <- stats::runif(k, 0.2, 1.5)
    list(lower = symmetric(n, pmax(mid - half, 0)),
         upper = symmetric(n, mid + half))
}

# Sum over the pairs i < j of (lD - L)^2 + (uD - U)^2.
pair_stress <- function(L, U, lD, uD) {
    up <- upper.tri(L)
    sum((lD - L)[up]^2 + (uD - U)[up]^2)
}

# Everything a call prints through Rprintf, newlines included.
console_text <- function(expr) {
    file <- tempfile()
    on.exit(unlink(file))
    con <- file(file, open = "w")
    sink(con)
    tryCatch(force(expr), finally = {
        sink()
        close(con)
    })
    size <- file.size(file)
    if (size == 0) "" else readChar(file, size, useBytes = TRUE)
}

native_bidist <- function(X, halfWidth, n = NROW(X), p = NCOL(X),
                          lowerDist = filled(n * n), upperDist = filled(n * n))
    .C("bidist", X = as.double(X), halfWidth = as.double(halfWidth),
       lowerDist = as.double(lowerDist), upperDist = as.double(upperDist),
       n = as.integer(n), p = as.integer(p), PACKAGE = "Tavrex", NAOK = TRUE)

native_boxobj <- function(X, halfWidth, lowerDiss, upperDiss,
                          n = NROW(X), p = NCOL(X))
    .C("boxobj", stressValue = SENTINEL, X = as.double(X),
       halfWidth = as.double(halfWidth), lowerDiss = as.double(lowerDiss),
       upperDiss = as.double(upperDiss), n = as.integer(n),
       p = as.integer(p), PACKAGE = "Tavrex", NAOK = TRUE)$stressValue

native_boxgrad <- function(X, halfWidthRoot, lowerDiss, upperDiss,
                           n = NROW(X), p = NCOL(X), grad = filled(2 * n * p))
    .C("boxgrad", grad = as.double(grad), X = as.double(X),
       halfWidthRoot = as.double(halfWidthRoot),
       lowerDiss = as.double(lowerDiss), upperDiss = as.double(upperDiss),
       n = as.integer(n), p = as.integer(p),
       PACKAGE = "Tavrex", NAOK = TRUE)$grad

# Centre, lower and upper distances of spheres with radii r.
sphere_dists <- function(X, r) {
    X <- as.matrix(X)
    D <- matrix(0, nrow(X), nrow(X))
    if (ncol(X) > 0)
        D[] <- as.matrix(stats::dist(X))
    R <- outer(r, r, "+")
    list(centre = D, lower = pmax(D - R, 0), upper = D + R)
}

native_sphgrad <- function(X, radiusRoot, lowerDiss, upperDiss,
                           n = NROW(X), p = NCOL(X),
                           dists = sphere_dists(X, radiusRoot^2),
                           grad = filled(n * p + n))
    .C("sphgrad", grad = as.double(grad), X = as.double(X),
       radiusRoot = as.double(radiusRoot),
       centreDist = as.double(dists$centre),
       lowerDist = as.double(dists$lower), upperDist = as.double(dists$upper),
       lowerDiss = as.double(lowerDiss), upperDiss = as.double(upperDiss),
       n = as.integer(n), p = as.integer(p),
       PACKAGE = "Tavrex", NAOK = TRUE)$grad

# One solver call ("mmSph" or "mmBox"). `size` is the radius vector or the
# half-width matrix. The result holds the returned vectors, shaped, and the
# console text in $out.
native_solver <- function(name, X, size, lowerDiss, upperDiss, eps = 1e-6,
                          relax = 0L, rescale = 0L, maxIter = 100L,
                          printEvery = 0L, n = NROW(X), p = NCOL(X),
                          stress = filled(max(maxIter, 0) + 1),
                          lowerDist = filled(n * n),
                          upperDist = filled(n * n)) {
    out <- console_text(
        res <- .C(name, X = as.double(X), size = as.double(size),
                  stress = as.double(stress),
                  lowerDist = as.double(lowerDist),
                  upperDist = as.double(upperDist),
                  lowerDiss = as.double(lowerDiss),
                  upperDiss = as.double(upperDiss), eps = as.double(eps),
                  relax = as.integer(relax), rescale = as.integer(rescale),
                  n = as.integer(n), p = as.integer(p),
                  maxIter = as.integer(maxIter),
                  printEvery = as.integer(printEvery),
                  PACKAGE = "Tavrex", NAOK = TRUE))
    list(X = matrix(res$X, n, p), size = res$size, stress = res$stress,
         lowerDist = matrix(res$lowerDist, n, n),
         upperDist = matrix(res$upperDist, n, n), out = out)
}

native_mmsph <- function(X, radius, ...)
    native_solver("mmSph", X, radius, ...)

native_mmbox <- function(X, halfWidth, ...) {
    res <- native_solver("mmBox", X, halfWidth, ...)
    res$size <- matrix(res$size, nrow(res$X), ncol(res$X))
    res
}

# Lines as the solvers print them.
initial_line <- function(s) sprintf("initial value %f \n", s)
progress_line <- function(t, s) sprintf("iter %d stress = %f \n", t, s)
converged_lines <- function(t, s)
    paste0(sprintf("iter (final) %d stress = %f \n", t, s), "converged\n")
limit_lines <- function(t, s)
    paste0(sprintf("final (iter %d) stress = %f \n", t, s),
           sprintf("stopped after %d iterations \n", t))

# Off-diagonal entries equal their mirror images bit for bit.
expect_mirrored <- function(M) {
    expect_identical(M[lower.tri(M)], t(M)[lower.tri(M)])
}

# Small fixtures for the solvers: n objects in p dimensions with random
# centres, sizes and interval dissimilarities.
sphere_fixture <- function(n = 5, p = 2, seed = 1) {
    set.seed(seed)
    diss <- random_diss(n, seed = seed + 100)
    list(X = matrix(stats::rnorm(n * p, sd = 2), n, p),
         size = stats::runif(n, 0.2, 0.8), lower = diss$lower,
         upper = diss$upper)
}

box_fixture <- function(n = 5, p = 2, seed = 1) {
    fx <- sphere_fixture(n, p, seed)
    fx$size <- matrix(stats::runif(n * p, 0.1, 0.6), n, p)
    fx
}

# The exits shared by both solvers, on one fixture: `solve` is native_mmsph
# or native_mmbox.
expect_solver_exits <- function(solve, fx) {
    run <- function(...) solve(fx$X, fx$size, fx$lower, fx$upper, ...)

    # maxIter 0: the starting line only, the configuration unchanged
    start <- run(maxIter = 0L, stress = filled(4))
    s0 <- start$stress[1]
    expect_identical(start$out, initial_line(s0))
    expect_identical(start$X, matrix(as.double(fx$X), nrow(fx$X)))
    expect_identical(as.double(start$size), as.double(fx$size))
    expect_identical(start$stress[-1], filled(3))

    # eps <= 0 never converges: exactly maxIter iterations, then the limit
    for (eps in c(0, -1)) {
        res <- run(maxIter = 3L, eps = eps, stress = filled(6))
        expect_identical(res$out,
                         paste0(initial_line(s0), limit_lines(3, res$stress[4])))
        expect_identical(res$stress[1], s0)
        expect_false(any(res$stress[2:4] == SENTINEL))
        expect_identical(res$stress[5:6], filled(2))
    }

    # convergence and the limit at once: only the convergence lines
    res <- run(maxIter = 1L, eps = 1e10, stress = filled(3))
    expect_identical(res$out,
                     paste0(initial_line(s0), converged_lines(1, res$stress[2])))
    expect_identical(res$stress[3], SENTINEL)

    # convergence after several iterations: the first change below eps
    res <- run(maxIter = 500L, eps = 1e-3)
    t <- sum(res$stress != SENTINEL) - 1
    change <- abs(diff(res$stress[1:(t + 1)]))
    expect_gt(t, 2)
    expect_true(all(change[-t] >= 1e-3))
    expect_lt(change[t], 1e-3)
    expect_identical(res$out,
                     paste0(initial_line(s0), converged_lines(t, res$stress[t + 1])))

    # progress lines: every printEvery iterations, before the final lines
    cases <- list(list(every = 1L, at = 1:3), list(every = 2L, at = 2L),
                  list(every = 3L, at = 3L), list(every = 4L, at = integer(0)),
                  list(every = 0L, at = integer(0)),
                  list(every = -2L, at = 2L))
    for (case in cases) {
        res <- run(maxIter = 3L, eps = 0, printEvery = case$every)
        expected <- paste0(initial_line(s0),
                           paste0(progress_line(case$at, res$stress[case$at + 1]),
                                  collapse = ""),
                           limit_lines(3, res$stress[4]))
        expect_identical(res$out, expected, label = paste("printEvery", case$every))
    }

    # final distances: mirrored bit for bit, diagonal as passed in
    res <- run(maxIter = 20L, eps = 0, rescale = 1L)
    for (M in list(res$lowerDist, res$upperDist)) {
        expect_mirrored(M)
        expect_identical(diag(M), filled(nrow(M)))
    }

    # entries on and below the diagonal of the dissimilarities are not read
    junk <- lower.tri(fx$lower, diag = TRUE)
    lD <- fx$lower
    uD <- fx$upper
    lD[junk] <- NaN
    uD[junk] <- -Inf
    for (rescale in 0:1)
        expect_identical(solve(fx$X, fx$size, lD, uD, maxIter = 5L, eps = 0,
                               rescale = rescale, relax = 1L),
                         run(maxIter = 5L, eps = 0, rescale = rescale,
                             relax = 1L))

    # an option counts as on only when it is 1
    base <- run(maxIter = 5L, eps = 0)
    for (off in c(2L, -1L)) {
        expect_identical(run(maxIter = 5L, eps = 0, relax = off), base)
        expect_identical(run(maxIter = 5L, eps = 0, rescale = off), base)
    }
}

# Under valgrind (tests/robust/valgrind.R) this process's floating point
# differs from that of future workers in the last bits: tests comparing the
# two bit for bit skip themselves there.
skip_under_valgrind <- function()
    testthat::skip_if(nzchar(Sys.getenv("TAVREX_VALGRIND")),
                      "future workers run outside valgrind")
