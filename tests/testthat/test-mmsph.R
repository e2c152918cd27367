# Two spheres in one dimension: centres 0 and 4, radii 1 and 1 (distances
# 2 and 6) against dissimilarities 1 and 7, so the starting stress is 2.
# vMat and bMat are both 3.5 on and -3.5 off the diagonal, radNum = 13 and
# radDen = 11.
two_spheres <- function(...)
    native_mmsph(c(0, 4), c(1, 1), symmetric(2, 1), symmetric(2, 7),
                 eps = 0, maxIter = 1L, ...)

test_that("one iteration on two spheres gives the worked values", {
    res <- two_spheres()
    expect_equal(res$X, matrix(c(-2, 2)), tolerance = 1e-15)
    expect_equal(res$size, rep(13 / 11, 2), tolerance = 1e-15)
    expect_equal(res$stress, c(2, 98 / 121), tolerance = 1e-15)
    expect_equal(res$lowerDist[2, 1], 18 / 11, tolerance = 1e-14)
    expect_equal(res$upperDist[2, 1], 70 / 11, tolerance = 1e-14)
    expect_identical(res$out, paste0("initial value 2.000000 \n",
                                     limit_lines(1, 98 / 121)))
})

test_that("the relaxed step doubles the move from the start", {
    res <- two_spheres(relax = 1L)
    # centres 2 * (-2, 2) - (0, 4), radii 2 * 13/11 - 1
    expect_equal(res$X, matrix(c(-4, 0)), tolerance = 1e-14)
    expect_equal(res$size, rep(15 / 11, 2), tolerance = 1e-15)
})

test_that("touching spheres count as separated", {
    # centres 0 and 2, radii 1 and 1, against 1 and 5: the lower
    # dissimilarity enters bMat (5/2 + 2 + 1/2 = 4 + 1) and radDen (4 + 4 + 1)
    res <- native_mmsph(c(0, 2), c(1, 1), symmetric(2, 1), symmetric(2, 5),
                        eps = 0, maxIter = 1L)
    expect_equal(res$X, matrix(c(-1.25, 1.25)), tolerance = 1e-15)
    expect_equal(res$size, c(1, 1), tolerance = 1e-15)
    expect_equal(res$stress, c(2, 0.5), tolerance = 1e-14)
})

test_that("the sphere solver ends by each of its exits", {
    expect_solver_exits(native_mmsph, sphere_fixture())
})

test_that("the final distances and stress belong to the returned spheres", {
    fx <- sphere_fixture(n = 6, p = 3, seed = 4)
    res <- native_mmsph(fx$X, fx$size, fx$lower, fx$upper, maxIter = 30L)
    d <- sphere_dists(res$X, res$size)
    off <- row(d$lower) != col(d$lower)
    expect_equal(res$lowerDist[off], d$lower[off])
    expect_equal(res$upperDist[off], d$upper[off])
    last <- res$stress[max(which(res$stress != SENTINEL))]
    expect_equal(last, pair_stress(d$lower, d$upper, fx$lower, fx$upper))
})

test_that("a single sphere has stress 0 and converges at once", {
    res <- native_mmsph(matrix(c(1, 2), 1), 0.5, 0, 0, maxIter = 5L)
    expect_identical(res$out, paste0(initial_line(0), converged_lines(1, 0)))
    expect_identical(res$stress[1:2], c(0, 0))
    expect_identical(res$lowerDist[1], SENTINEL)
    expect_identical(res$upperDist[1], SENTINEL)
    # a change of exactly 0 is not strictly below a tolerance of 0
    res <- native_mmsph(matrix(c(1, 2), 1), 0.5, 0, 0, maxIter = 2L, eps = 0)
    expect_identical(res$out, paste0(initial_line(0), limit_lines(2, 0)))
})

test_that("rescaling never records more stress than the unscaled update", {
    fx <- sphere_fixture(n = 6, p = 2, seed = 2)
    X <- fx$X
    r <- fx$size
    for (t in 1:5) {
        plain <- native_mmsph(X, r, fx$lower, fx$upper, maxIter = 1L, eps = 0)
        scaled <- native_mmsph(X, r, fx$lower, fx$upper, maxIter = 1L, eps = 0,
                               rescale = 1L)
        expect_lte(scaled$stress[2], plain$stress[2] * (1 + 1e-12))

        # the whole configuration is multiplied by the least-squares factor
        up <- upper.tri(fx$lower)
        L <- plain$lowerDist[up]
        U <- plain$upperDist[up]
        alpha <- sum(L * fx$lower[up] + U * fx$upper[up]) / sum(U^2 + L^2)
        expect_equal(scaled$X, alpha * plain$X)
        expect_equal(scaled$size, alpha * plain$size)

        X <- scaled$X
        r <- scaled$size
    }
})

test_that("coefficients that overflow end the call instead of hanging", {
    # radii of 1e308 make the sums in vMat infinite; LAPACK's dgesvd can
    # iterate forever on such a matrix
    fx <- sphere_fixture(n = 3, p = 1, seed = 5)
    res <- native_mmsph(fx$X, c(1e308, 1e308, 1), fx$lower, fx$upper,
                        maxIter = 3L)
    expect_match(res$out, "\nError \\(SVD\\) code -5 \n$")
    expect_identical(res$size, c(1e308, 1e308, 1))
    expect_identical(res$stress[-1], filled(3))
})

test_that("a failed decomposition returns the starting configuration", {
    fx <- sphere_fixture(n = 4, p = 2, seed = 3)
    fx$X[2, 1] <- NaN
    start <- native_mmsph(fx$X, fx$size, fx$lower, fx$upper, maxIter = 0L)
    res <- native_mmsph(fx$X, fx$size, fx$lower, fx$upper, maxIter = 5L)
    # the NaN reaches vMat, which is reported as a failed decomposition
    # (status -5, A invalid) without calling LAPACK
    expect_match(res$out, "^initial value [^\n]* \nError \\(SVD\\) code -5 \n$")
    expect_identical(res$X, fx$X)
    expect_identical(res$size, fx$size)
    expect_identical(res$lowerDist, start$lowerDist)
    expect_identical(res$upperDist, start$upperDist)
    expect_identical(res$stress[1], start$stress[1])
    expect_identical(res$stress[-1], filled(5))
})
