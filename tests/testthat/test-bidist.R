test_that("distances of small box configurations follow from the geometry", {
    cases <- list(
        # two boxes in one dimension: gap 5 - 2, span 5 + 2
        list(X = c(0, 5), h = c(1, 1), lower = 3, upper = 7),
        # points: both distances are the centre distance
        list(X = rbind(c(0, 0), c(3, 4)), h = matrix(0, 2, 2),
             lower = 5, upper = 5),
        # identical boxes: no gap, span twice the half-diagonal
        list(X = rbind(c(1, 2, 3), c(1, 2, 3)),
             h = rbind(c(0.5, 1, 2), c(0.5, 1, 2)),
             lower = 0, upper = 2 * sqrt(0.25 + 1 + 4)),
        # touching in dimension 0 (gap exactly 0), apart in dimension 1
        list(X = rbind(c(0, 0), c(3, 10)), h = rbind(c(1, 1), c(2, 1)),
             lower = 8, upper = sqrt(6^2 + 12^2)),
        # overlapping in dimension 0, apart in dimension 1
        list(X = rbind(c(0, 0), c(1, 6)), h = rbind(c(1, 1), c(1, 2)),
             lower = 3, upper = sqrt(3^2 + 9^2))
    )
    for (case in cases) {
        res <- native_bidist(case$X, case$h)
        expect_equal(res$lowerDist[c(2, 3)], rep(case$lower, 2))
        expect_equal(res$upperDist[c(2, 3)], rep(case$upper, 2))
    }
})

test_that("distances are mirrored bit for bit and the diagonal is not written", {
    set.seed(11)
    n <- 7
    X <- matrix(rnorm(n * 3, sd = 3), n)
    h <- matrix(runif(n * 3, 0, 1.5), n)
    res <- native_bidist(X, h)
    L <- matrix(res$lowerDist, n)
    U <- matrix(res$upperDist, n)
    expect_mirrored(L)
    expect_mirrored(U)
    expect_identical(diag(L), rep(SENTINEL, n))
    expect_identical(diag(U), rep(SENTINEL, n))
    expect_false(any(L[upper.tri(L)] == SENTINEL))

    # a direct evaluation of the box distance formula
    for (i in 1:(n - 1)) for (j in (i + 1):n) {
        a <- abs(X[i, ] - X[j, ])
        w <- h[i, ] + h[j, ]
        expect_equal(L[i, j], sqrt(sum(pmax(a - w, 0)^2)))
        expect_equal(U[i, j], sqrt(sum((a + w)^2)))
    }
})

test_that("fewer than two boxes leave the outputs untouched", {
    for (n in 0:1) {
        res <- native_bidist(matrix(1, n, 2), matrix(1, n, 2), n = n, p = 2)
        expect_identical(res$lowerDist, filled(n * n))
        expect_identical(res$upperDist, filled(n * n))
    }
})

test_that("no dimensions give zero distances off the diagonal", {
    n <- 3
    res <- native_bidist(numeric(0), numeric(0), n = n, p = 0)
    L <- matrix(res$lowerDist, n)
    U <- matrix(res$upperDist, n)
    expect_identical(L[row(L) != col(L)], rep(0, 6))
    expect_identical(U[row(U) != col(U)], rep(0, 6))
    expect_identical(diag(L), rep(SENTINEL, n))
})
