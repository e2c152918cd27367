# The canonical orientation of a returned configuration: centred, spheres
# on the principal axes of their centres, boxes' axes by decreasing
# variance, each axis's sign by the third moment of its centres; the same
# picture whatever the units or the threads.

## Noisy intervals of 12 objects whose default fit is not exact.
orient_fixture <- function(seed = 1)
{
    set.seed(seed)
    X <- matrix(stats::rnorm(24), 12)
    d <- sphere_dist(X, stats::runif(12, 0, 0.3))
    L <- d$lower * exp(0.05 * outer(sin(1:12), cos(1:12)))
    L <- (L + t(L)) / 2
    list(lower = L, upper = pmax(d$upper, L))
}

test_that("the sign of an axis follows its third moment, ties by the largest coordinate", {
    cases <- list(
        # x, sign
        list(c(-2, 1, 1), -1),           # sum of cubes -6
        list(c(2, -1, -1), 1),
        list(c(-1, 1), -1),              # symmetric: the first largest, -1
        list(c(1, -1), 1),
        list(c(-1, 1 + 1e-12), -1),      # rounding does not flip the tie
        list(c(-1 - 1e-12, 1), -1),
        list(c(0, 0, 0), 1),
        list(c(0, -3, 1, 2), -1))        # -27 + 1 + 8
    for (cs in cases)
        expect_identical(Tavrex:::axisSign(cs[[1]]), cs[[2]],
                         info = paste(cs[[1]], collapse = " "))
})

test_that("the frame moves the configuration and its sizes, never the distances", {
    set.seed(2)
    X <- matrix(stats::rnorm(30, sd = c(1, 3, 2)), 10, 3, byrow = TRUE) + 5
    H <- matrix(stats::runif(30, 0.1, 0.4), 10)
    r <- stats::runif(10, 0.1, 0.4)
    for (model in c("box", "sphere")) {
        size <- if (model == "box") H else r
        o <- Tavrex:::orientFit(list(conf = X, size = size), model)
        before <- if (model == "box") box_dist(X, H) else sphere_dist(X, r)
        after <- if (model == "box") box_dist(o$conf, o$size)
                 else sphere_dist(o$conf, o$size)
        expect_equal(after$lower, before$lower, tolerance = 1e-13)
        expect_equal(after$upper, before$upper, tolerance = 1e-13)
        expect_equal(colMeans(o$conf), rep(0, 3), tolerance = 1e-13)
        v <- colSums(o$conf^2)
        expect_identical(order(-v), 1:3, info = model)
        expect_true(all(colSums(o$conf^3) > 0), info = model)
        if (model == "box") {
            # axes permuted and reflected only: each column is one of X's,
            # the half-widths with it
            perm <- order(-apply(X, 2L, var))
            expect_equal(abs(o$conf), abs(sweep(X[, perm], 2L,
                                                colMeans(X)[perm])))
            expect_identical(o$size, H[, perm])
        } else {
            # principal axes: uncorrelated coordinates
            C <- crossprod(o$conf)
            expect_lt(max(abs(C[upper.tri(C)])), 1e-12 * max(C))
            expect_identical(o$size, r)
        }
    }
    # the weights per dimension of several sources go with the axes
    cw <- matrix(1:6, 2, 3)
    o <- Tavrex:::orientFit(list(conf = X, size = H, cw = cw), "box")
    expect_identical(o$cw, cw[, order(-apply(X, 2L, var))])
})

test_that("a known configuration is recovered in its canonical form", {
    set.seed(3)
    X <- matrix(stats::rnorm(20, sd = c(2, 1)), 10, 2, byrow = TRUE)
    H <- matrix(stats::runif(20, 0.05, 0.3), 10)
    r <- stats::runif(10, 0.05, 0.3)
    for (model in c("box", "sphere")) {
        d <- if (model == "box") box_dist(X, H) else sphere_dist(X, r)
        fit <- quiet_fit(imds(d, model = model))
        expect_lt(fit$stress.norm, 1e-10)
        truth <- Tavrex:::orientFit(list(conf = X, size = if (model == "box")
                                                            H else r), model)
        # an exact fit leaves the sizes a little play (relative 3e-5 here)
        expect_equal(unname(fit$conf), truth$conf, tolerance = 1e-4,
                     info = model)
        size <- fit[[if (model == "box") "halfwidth" else "radius"]]
        expect_equal(unname(size), truth$size, tolerance = 1e-3, info = model)
    }
})

test_that("the picture is the same in any units and on any number of threads", {
    d <- orient_fixture()
    for (model in c("box", "sphere")) {
        one <- quiet_fit(imds(d, model = model))
        sizeName <- if (model == "box") "halfwidth" else "radius"
        for (unit in c(1e-8, 1e150)) {
            u <- quiet_fit(imds(lapply(d, `*`, unit), model = model))
            info <- paste(model, unit)
            # the fits in other units take other rounding paths and stop
            # apart by the stopping rule (about 1e-5 relative here, more
            # under valgrind's arithmetic); an axis swapped or reflected
            # would move coordinates by their own size
            expect_equal(u$stress.norm, one$stress.norm, tolerance = 1e-6,
                         info = info)
            expect_equal(u$conf / unit, one$conf, tolerance = 1e-3,
                         info = info)
            expect_equal(u[[sizeName]] / unit, one[[sizeName]],
                         tolerance = 1e-3, info = info)
        }
        for (threads in 1:2) {
            withr::local_options(Tavrex.threads = threads)
            t <- quiet_fit(imds(d, model = model))
            expect_identical(t[c("conf", sizeName)], one[c("conf", sizeName)])
        }
    }
})

test_that("nested and several-source fits come in the same frame in any units", {
    d <- orient_fixture(4)
    h <- hdiss(list(0.9 * d$lower, 0.8 * d$lower),
               list(0.9 * d$upper, 1.1 * d$upper))
    src <- list(a = d, b = list(lower = 0.7 * d$lower, upper = 1.2 * d$upper))
    scaled <- function(x, u) {
        if (inherits(x, "hdiss"))
            return(hdiss(lapply(x$lower, `*`, u), lapply(x$upper, `*`, u)))
        lapply(x, function(s) lapply(s, `*`, u))
    }
    for (x in list(h, src)) {
        one <- quiet_fit(suppressMessages(imds(x)))
        u <- quiet_fit(suppressMessages(imds(scaled(x, 1e-8))))
        expect_equal(colMeans(one$conf), c(D1 = 0, D2 = 0), tolerance = 1e-12)
        expect_true(all(colSums(one$conf^3) > 0))
        expect_gte(var(one$conf[, 1]), var(one$conf[, 2]))
        # the same frame (no axis swapped or reflected, which would move
        # coordinates by their own size); the fits in other units stop a
        # little apart in a flat valley (the sources' half-widths by 0.5%
        # at normalized stresses equal to 5e-7)
        rel <- function(a, b) max(abs(a - b)) / max(abs(b))
        expect_equal(u$stress.norm, one$stress.norm, tolerance = 1e-5)
        expect_lt(rel(u$conf / 1e-8, one$conf), 1e-2)
        expect_lt(rel(u$halfwidth / 1e-8, one$halfwidth), 2e-2)
        if (!is.null(one$cweights)) {
            expect_lt(rel(u$cweights, one$cweights), 1e-2)
            # each source's view is the common space stretched by its weights
            expect_equal(one$sources$b$conf,
                         sweep(one$conf, 2L, one$cweights["b", ], "*"))
        }
    }
})
