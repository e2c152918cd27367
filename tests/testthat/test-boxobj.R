test_that("two boxes in one dimension have stress 2", {
    # distances 3 and 7 against dissimilarities 2 and 8
    expect_identical(native_boxobj(c(0, 5), c(1, 1), symmetric(2, 2),
                                   symmetric(2, 8)), 2)
})

test_that("the stress is the pair sum over the distances of bidist", {
    set.seed(5)
    n <- 6
    X <- matrix(rnorm(n * 2, sd = 2), n)
    h <- matrix(runif(n * 2, 0, 1), n)
    diss <- random_diss(n, seed = 6)
    d <- native_bidist(X, h)
    L <- matrix(d$lowerDist, n)
    U <- matrix(d$upperDist, n)
    expect_equal(native_boxobj(X, h, diss$lower, diss$upper),
                 pair_stress(L, U, diss$lower, diss$upper))

    # a configuration fitted exactly has stress 0
    expect_identical(native_boxobj(X, h, L, U), 0)
})

test_that("entries on and below the diagonal of the dissimilarities are not read", {
    set.seed(7)
    n <- 5
    X <- matrix(rnorm(n * 3), n)
    h <- matrix(runif(n * 3), n)
    diss <- random_diss(n, seed = 8)
    s <- native_boxobj(X, h, diss$lower, diss$upper)
    junk <- lower.tri(diss$lower, diag = TRUE)
    for (value in c(NaN, Inf, -1e300)) {
        lD <- diss$lower
        uD <- diss$upper
        lD[junk] <- value
        uD[junk] <- value
        expect_identical(native_boxobj(X, h, lD, uD), s)
    }
})

test_that("degenerate sizes give 0 or the squared dissimilarities", {
    diss <- random_diss(4, seed = 9)
    for (n in 0:1)
        expect_identical(native_boxobj(matrix(1, n, 2), matrix(1, n, 2),
                                       diss$lower[seq_len(n), seq_len(n)],
                                       diss$upper[seq_len(n), seq_len(n)],
                                       n = n, p = 2), 0)
    # no dimensions: every distance is 0
    up <- upper.tri(diss$lower)
    expect_equal(native_boxobj(numeric(0), numeric(0), diss$lower, diss$upper,
                               n = 4, p = 0),
                 sum(diss$upper[up]^2 + diss$lower[up]^2))
})
