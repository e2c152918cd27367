# Two boxes in one dimension: centres 0 and 5, half-widths 1 and 1 (L = 3,
# U = 7) against dissimilarities 2 and 8, so the starting stress is 2.
# vMat and bMat are both 3.4 on and -3.4 off the diagonal, widthNum = 15 and
# widthDen = 13.
two_boxes <- function(...)
    native_mmbox(c(0, 5), c(1, 1), symmetric(2, 2), symmetric(2, 8),
                 maxIter = 1L, ...)

test_that("one iteration on two boxes gives the worked values", {
    res <- two_boxes(eps = 0)
    expect_equal(res$X, matrix(c(-2.5, 2.5)), tolerance = 1e-15)
    expect_identical(res$size, matrix(15 / 13, 2, 1))
    expect_equal(res$stress, c(2, 162 / 169), tolerance = 1e-15)
    expect_equal(res$lowerDist[2, 1], 35 / 13, tolerance = 1e-15)
    expect_equal(res$upperDist[2, 1], 95 / 13, tolerance = 1e-15)
    expect_identical(res$out, paste0("initial value 2.000000 \n",
                                     limit_lines(1, 162 / 169)))
})

test_that("relaxation and rescaling give the worked values", {
    relaxed <- two_boxes(eps = 0, relax = 1L)
    expect_equal(relaxed$X, matrix(c(-5, 0)), tolerance = 1e-14)
    expect_equal(relaxed$size, matrix(17 / 13, 2, 1), tolerance = 1e-14)
    expect_equal(relaxed$stress[2], 50 / 169, tolerance = 1e-14)

    # least-squares factor of L = 35/13, U = 95/13 against 2 and 8
    alpha <- 1079 / 1025
    scaled <- two_boxes(eps = 0, rescale = 1L)
    expect_equal(scaled$X, matrix(c(-2.5, 2.5) * alpha), tolerance = 1e-14)
    expect_equal(scaled$size, matrix(15 / 13 * alpha, 2, 1), tolerance = 1e-14)
    expect_equal(scaled$lowerDist[2, 1], 35 / 13 * alpha, tolerance = 1e-14)
    expect_equal(scaled$upperDist[2, 1], 95 / 13 * alpha, tolerance = 1e-14)
    expect_equal(scaled$stress[2],
                 (35 / 13 * alpha - 2)^2 + (95 / 13 * alpha - 8)^2,
                 tolerance = 1e-14)
    expect_equal(round(c(scaled$X[2], scaled$size[1], scaled$stress[2]), 6),
                 c(2.631707, 1.214634, 0.790244))
})

test_that("the tolerance is compared with the change of stress", {
    # the stress falls by 2 - 162/169, about 1.04
    expect_identical(two_boxes(eps = 1.1)$out,
                     paste0(initial_line(2), converged_lines(1, 162 / 169)))
    expect_identical(two_boxes(eps = 1)$out,
                     paste0(initial_line(2), limit_lines(1, 162 / 169)))
})

test_that("the box solver ends by each of its exits", {
    expect_solver_exits(native_mmbox, box_fixture())
})

test_that("stress and distances agree with boxobj and bidist", {
    fx <- box_fixture(n = 6, p = 3, seed = 5)
    start <- native_mmbox(fx$X, fx$size, fx$lower, fx$upper, maxIter = 0L,
                          lowerDist = matrix(0, 6, 6), upperDist = matrix(0, 6, 6))
    expect_identical(start$stress,
                     native_boxobj(fx$X, fx$size, fx$lower, fx$upper))
    for (eps in c(0, 1e-2)) {
        res <- native_mmbox(fx$X, fx$size, fx$lower, fx$upper, maxIter = 40L,
                            eps = eps, lowerDist = matrix(0, 6, 6),
                            upperDist = matrix(0, 6, 6))
        d <- native_bidist(res$X, res$size, lowerDist = double(36),
                           upperDist = double(36))
        expect_identical(as.double(res$lowerDist), d$lowerDist)
        expect_identical(as.double(res$upperDist), d$upperDist)
        last <- res$stress[max(which(res$stress != SENTINEL))]
        expect_identical(last,
                         native_boxobj(res$X, res$size, fx$lower, fx$upper))
    }
})

test_that("the dimensions of one iteration do not see one another", {
    fx <- box_fixture(n = 5, p = 2, seed = 6)
    run <- function(X, h)
        native_mmbox(X, h, fx$lower, fx$upper, maxIter = 1L, eps = 0)
    res <- run(fx$X, fx$size)

    # Negating column 1 leaves every distance unchanged bit for bit: column 0
    # comes out the same and column 1 comes out negated.
    flipped <- fx$X
    flipped[, 2] <- -flipped[, 2]
    neg <- run(flipped, fx$size)
    expect_identical(neg$X[, 1], res$X[, 1])
    expect_identical(neg$X[, 2], -res$X[, 2])
    expect_identical(neg$size, res$size)

    # Swapping the columns swaps the result (up to the order of the sums in
    # the distances).
    swapped <- run(fx$X[, 2:1], fx$size[, 2:1])
    expect_equal(swapped$X, res$X[, 2:1], tolerance = 1e-12)
    expect_equal(swapped$size, res$size[, 2:1], tolerance = 1e-12)
})

test_that("no dimensions or a single box converge in iteration 1", {
    fx <- box_fixture(n = 4, p = 2, seed = 7)
    res <- native_mmbox(numeric(0), numeric(0), fx$lower, fx$upper, p = 0L,
                        n = 4L, maxIter = 5L)
    s0 <- res$stress[1]
    up <- upper.tri(fx$lower)
    expect_equal(s0, sum(fx$lower[up]^2 + fx$upper[up]^2))
    expect_identical(res$stress[2], s0)
    expect_identical(res$out, paste0(initial_line(s0), converged_lines(1, s0)))

    one <- native_mmbox(matrix(c(1, 2), 1), matrix(0.5, 1, 2), 0, 0,
                        maxIter = 5L)
    expect_identical(one$out, paste0(initial_line(0), converged_lines(1, 0)))
    expect_identical(one$lowerDist[1], SENTINEL)
    # a change of exactly 0 is not strictly below a tolerance of 0
    res <- native_mmbox(numeric(0), numeric(0), fx$lower, fx$upper, p = 0L,
                        n = 4L, maxIter = 2L, eps = 0)
    expect_identical(res$out, paste0(initial_line(s0), limit_lines(2, s0)))
})

test_that("a failed decomposition keeps the columns not yet solved", {
    fx <- box_fixture(n = 4, p = 2, seed = 3)
    # a NaN coordinate makes the matrix of its dimension NaN: reported as a
    # failed decomposition (status -5, A invalid) without calling LAPACK
    pattern <- "^initial value [^\n]* \nError \\(SVD\\) code -5 \n$"

    # NaN in column 0: dimension 0 fails, the start comes back
    bad0 <- fx
    bad0$X[2, 1] <- NaN
    start <- native_mmbox(bad0$X, bad0$size, fx$lower, fx$upper, maxIter = 0L)
    res <- native_mmbox(bad0$X, bad0$size, fx$lower, fx$upper, maxIter = 5L)
    expect_match(res$out, pattern)
    expect_identical(res$X, bad0$X)
    expect_identical(res$size, bad0$size)
    expect_identical(res$lowerDist, start$lowerDist)
    expect_identical(res$upperDist, start$upperDist)
    expect_identical(res$stress, c(start$stress, filled(5)))

    # NaN in column 1: column 0 is solved (and centred), column 1 is not, and
    # nothing is relaxed
    bad1 <- fx
    bad1$X[2, 2] <- NaN
    start <- native_mmbox(bad1$X, bad1$size, fx$lower, fx$upper, maxIter = 0L)
    res <- native_mmbox(bad1$X, bad1$size, fx$lower, fx$upper, maxIter = 5L)
    expect_match(res$out, pattern)
    expect_false(any(res$X[, 1] == bad1$X[, 1]))
    expect_equal(sum(res$X[, 1]), 0, tolerance = 1e-12)
    expect_false(any(res$size[, 1] == bad1$size[, 1]))
    expect_identical(res$X[, 2], bad1$X[, 2])
    expect_identical(res$size[, 2], bad1$size[, 2])
    expect_identical(res$lowerDist, start$lowerDist)
    expect_identical(res$upperDist, start$upperDist)
    expect_identical(res$stress, c(start$stress, filled(5)))
    expect_identical(native_mmbox(bad1$X, bad1$size, fx$lower, fx$upper,
                                  maxIter = 5L, relax = 1L), res)
})
