# Dissimilarities generated exactly by a known configuration in 2-D are
# fitted back to (nearly) zero stress from the default Torgerson start.

recovery_fixture <- function(model) {
    set.seed(1)
    n <- 10
    conf <- matrix(stats::rnorm(2 * n), n)
    rownames(conf) <- letters[seq_len(n)]
    hw <- matrix(stats::runif(2 * n, 0.05, 0.3), n)
    r <- stats::runif(n, 0.05, 0.3)
    if (model == "box") box_dist(conf, hw) else sphere_dist(conf, r)
}

test_that("both models are recovered by both methods", {
    for (model in c("box", "sphere")) {
        d <- recovery_fixture(model)
        for (method in c("majorization", "bfgs")) {
            # Box majorization creeps along plateaus: with the default eps it
            # stopped above 1e-4 on 1 of 20 random fixtures like this one,
            # with eps = 1e-12 on none (up to 12124 iterations).
            tight <- model == "box" && method == "majorization"
            fit <- imds(d$lower, d$upper, model = model, method = method,
                        eps = if (tight) 1e-12 else 1e-10,
                        itmax = if (tight) 20000 else 10000)
            info <- paste(model, method)
            expect_lt(fit$stress.norm, 1e-4)
            expect_true(fit$converged, info = info)
            # the fitted distances reproduce the data
            expect_lt(max(abs(unlist(residuals(fit)))), 0.05 * max(d$upper))
            # the history starts at the Torgerson start and ends at the fit
            expect_equal(fit$history[length(fit$history)], fit$stress.raw,
                         tolerance = 1e-8, info = info)
            expect_length(fit$history, fit$niter + 1L)
            # sphere majorization never raises the stress, over-relaxed or
            # not (box majorization updates the dimensions from the same old
            # configuration and can, slightly, near its minimum)
            if (model == "sphere" && method == "majorization")
                expect_true(all(diff(fit$history) <= 0), info = info)
            expect_identical(rownames(fit$conf), letters[1:10])
        }
    }
})

test_that("the Torgerson start reproduces separated spheres exactly", {
    # classical scaling recovers the centres of a Euclidean configuration,
    # and the least-squares radii solve r_i + r_j = (u - l)/2 exactly when
    # no two spheres overlap
    conf <- cbind(c(0, 4, 0, 4, 8), c(0, 0, 3, 3, 1))
    r <- c(0.5, 0.25, 0.75, 0.5, 1)
    d <- sphere_dist(conf, r)
    expect_true(all(d$lower[upper.tri(d$lower)] > 0))
    fit <- quiet_fit(imds(d$lower, d$upper, model = "sphere", itmax = 1))
    expect_lt(fit$history[1], 1e-20)
    expect_equal(unname(fit$radius), r, tolerance = 1e-8)
    expect_equal(unname(as.matrix(stats::dist(fit$conf))),
                 unname(as.matrix(stats::dist(conf))), tolerance = 1e-8)
})
