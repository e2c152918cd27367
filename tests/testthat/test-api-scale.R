# Fits do not depend on the units of the data, extreme but valid inputs are
# fitted or refused with a clear error, and a fit worse than its start is
# never handed back as a result.

scale_fixture <- function(model, n = 8) {
    set.seed(25)
    X <- matrix(stats::rnorm(2 * n), n)
    d <- if (model == "box") box_dist(X, matrix(stats::runif(2 * n, 0.05, 0.4), n))
         else sphere_dist(X, stats::runif(n, 0.05, 0.4))
    noise <- matrix(exp(stats::rnorm(n * n, sd = 0.1)), n)
    noise <- noise * t(noise)
    list(lower = d$lower * noise, upper = d$upper * noise)
}

test_that("the fit of (c L, c U) is the fit of (L, U) in other units", {
    units <- c(1e-150, 1e-8, 1e8, 1e150)
    for (model in c("box", "sphere")) {
        d <- scale_fixture(model)
        sizeOf <- function(fit) if (model == "box") fit$halfwidth else fit$radius
        for (method in c("auto", "majorization", "bfgs", "lbfgs")) {
            # box majorization creeps along plateaus: a tight eps makes it
            # stop at the same point whatever rounding the units bring
            fitAt <- function(c) imds(c * d$lower, c * d$upper, model = model,
                                      method = method, eps = 1e-12,
                                      itmax = 20000)
            ref <- fitAt(1)
            for (c in units) {
                fit <- fitAt(c)
                info <- paste(model, method, c)
                expect_equal(fit$stress.norm, ref$stress.norm,
                             tolerance = 1e-8, info = info)
                expect_equal(fit$stress.raw / c^2, ref$stress.raw, tolerance = 1e-8,
                             info = info)
                expect_equal(fit$conf / c, ref$conf, tolerance = 1e-6, info = info)
                expect_equal(sizeOf(fit) / c, sizeOf(ref), tolerance = 1e-6,
                             info = info)
                expect_equal(fit$upperDist / c, ref$upperDist, tolerance = 1e-6,
                             info = info)
                expect_identical(fit$converged, ref$converged, info = info)
            }
        }
    }
})

test_that("extreme but valid inputs are fitted, or refused before fitting", {
    set.seed(5)
    X <- matrix(stats::rnorm(16), 8)
    base <- box_dist(X, matrix(0.1, 8, 2))
    dup <- box_dist(X[c(1, 1, 1, 2, 2, 3, 4, 5), ], matrix(0.1, 8, 2))
    wide <- base
    wide$lower[1, 2] <- wide$lower[2, 1] <- 1e-100
    wide$upper <- wide$upper * 1e100
    wide$upper[1, 2] <- wide$upper[2, 1] <- 1e-100
    cases <- list(
        list(name = "lower all zero",
             d = list(lower = 0 * base$lower, upper = base$upper)),
        list(name = "points (lower = upper)",
             d = list(lower = base$upper, upper = base$upper)),
        list(name = "duplicated objects", d = dup),
        list(name = "range 1e-100 to 1e100", d = wide),
        list(name = "n = 2", d = list(lower = matrix(c(0, 1, 1, 0), 2),
                                      upper = matrix(c(0, 3, 3, 0), 2))),
        list(name = "n = 3, ndim = 2",
             d = box_dist(X[1:3, ], matrix(0.2, 3, 2)), ndim = 2),
        list(name = "ndim = n - 1", d = base, ndim = 7))
    for (case in cases) for (model in c("box", "sphere"))
        for (method in c("auto", "majorization", "bfgs", "lbfgs")) {
            info <- paste(case$name, model, method)
            ndim <- if (is.null(case$ndim)) min(2, nrow(case$d$lower) - 1) else case$ndim
            fit <- expect_no_error(quiet_fit(imds(case$d, ndim = ndim, model = model,
                                                  method = method, itmax = 500)))
            expect_true(is.finite(fit$stress.norm) && fit$stress.norm <= 1,
                        info = info)
            expect_true(all(is.finite(fit$conf)), info = info)
            expect_true(all(is.finite(fit$upperDist)), info = info)
        }
    # squares that overflow cannot give a stress in the data's units
    huge <- base
    huge$upper[1, 2] <- huge$upper[2, 1] <- 1e200
    expect_error(imds(huge), "'upper' has dissimilarities whose squares overflow")
})

test_that("a fit worse than its start returns the start, with a warning", {
    # at an exact fit a majorization step can only add rounding to a stress of
    # 1e-31; a step that adds more than rounding is what this rule is for
    set.seed(1)
    X <- matrix(stats::rnorm(12), 6)
    H <- matrix(stats::runif(12, 0.05, 0.3), 6)
    d <- box_dist(X, H)
    expect_no_warning(imds(d, init = list(conf = X, halfwidth = H),
                           method = "majorization", itmax = 5, eps = 0))
    diss <- Tavrex:::standardScale(list(lower = d$lower, upper = d$upper,
                                        labels = NULL))
    start <- list(init = "user", conf = X / diss$factor, size = H / diss$factor)
    ctl <- list(model = "box", method = "majorization", relax = TRUE,
                rescale = FALSE, itmax = 1L, eps = 0, verbose = FALSE,
                print_every = 1L, norm = 1e-40)
    kept <- Tavrex:::fitGuarded(start, diss, ctl)
    expect_identical(kept$conf, start$conf)
    expect_false(kept$converged)
    expect_match(kept$problem, "above its start")
})

test_that("a decomposition failure loses its own start only", {
    set.seed(3)
    X <- matrix(stats::rnorm(16), 8)
    d <- box_dist(X, matrix(0.1, 8, 2))
    # half-widths of 1e307 make the majorization coefficients overflow
    bad <- list(conf = X, halfwidth = matrix(1e307, 8, 2))
    expect_error(imds(d, init = bad, method = "majorization"),
                 class = "tavrex_svd_error")
    set.seed(4)
    expect_warning(fit <- imds(d, init = bad, method = "majorization", nstart = 3),
                   "1 of 3 starts failed", class = "tavrex_fit_warning")
    expect_identical(is.na(fit$starts$stress), c(TRUE, FALSE, FALSE))
    expect_lt(fit$stress.norm, 1e-3)
    expect_null(fit$startconf[[1]])
})

test_that("from 1e-300 to 1e300 a fit is the same or refused before fitting", {
    d <- idiss(oils)
    # what doubles hold: squares of the dissimilarities above the smallest
    # normal double and their sums finite; beyond, a clear error, never a
    # NaN reported as converged
    cases <- data.frame(
        unit = 10^c(-300, -200, -170, -150, -100, 0, 100, 150, 200, 300),
        refused = c("underflow", "underflow", "underflow", NA, NA, NA, NA, NA,
                    "overflow", "overflow"),
        stringsAsFactors = FALSE)
    for (model in c("box", "sphere")) {
        ref <- imds(d$lower, d$upper, model = model, method = "lbfgs")
        for (k in seq_len(nrow(cases))) {
            u <- cases$unit[k]
            info <- paste(model, u)
            fitAt <- function() imds(u * d$lower, u * d$upper, model = model,
                                     method = "lbfgs")
            if (!is.na(cases$refused[k])) {
                expect_error(fitAt(), paste0("'upper' has dissimilarities whose ",
                                             "squares ", cases$refused[k]),
                             info = info)
                next
            }
            fit <- fitAt()
            expect_equal(fit$stress.norm, ref$stress.norm, tolerance = 1e-8,
                         info = info)
            expect_equal(fit$stress, ref$stress, tolerance = 1e-8, info = info)
            expect_equal(fit$spp, ref$spp, tolerance = 1e-6, info = info)
            expect_equal(fit$stress.raw / u^2, ref$stress.raw, tolerance = 1e-8,
                         info = info)
            expect_equal(fit$conf / u, ref$conf, tolerance = 1e-6, info = info)
        }
    }
    # interval data at those units, unscaled: the same distances in the
    # data's units (computed on a moved scale where squares would not hold)
    lo <- as.matrix(oils[, c(TRUE, FALSE)])
    hi <- as.matrix(oils[, c(FALSE, TRUE)])
    ref <- idiss(lo, hi, scale = "none")
    for (u in 10^c(-300, -170, 170, 300)) {
        at <- idiss(u * lo, u * hi, scale = "none")
        expect_equal(at$upper / u, ref$upper, tolerance = 1e-12, info = u)
        expect_equal(at$lower / u, ref$lower, tolerance = 1e-12, info = u)
    }
})
