# The default strategy: starts from the data, and the best configuration the
# package knows on the bundled data.

test_that("the data start reproduces an exact box fit and stays there", {
    set.seed(4)
    mid <- matrix(stats::rnorm(40), 20, 2)
    half <- matrix(stats::runif(40, 0.05, 0.5), 20, 2)
    d <- quiet_idiss(mid - half, mid + half)
    fit <- imds(d)
    expect_lt(fit$stress.norm, 1e-10)
    expect_identical(fit$starts$init[1], "data")
    # one variable in two dimensions: the second dimension has no width
    d1 <- quiet_idiss(mid[, 1, drop = FALSE] - half[, 1], mid[, 1, drop = FALSE] + half[, 1])
    expect_lt(imds(d1, init = "data", method = "majorization")$stress.norm, 1e-10)
    # the data start of the other methods, and its recovered boxes
    fit <- imds(d, init = "data", method = "lbfgs", itmax = 1)
    expect_lt(fit$stress.norm, 1e-10)
    # recovered in the canonical frame of the data's boxes: their axes
    # ordered by the spread of the centres, each reflected by its third moment
    truth <- Tavrex:::orientFit(list(conf = unname(as.matrix(d$centre)),
                                     size = unname(d$halfwidth)), "box")
    expect_equal(unname(fit$halfwidth), truth$size, tolerance = 1e-8)
    expect_equal(unname(fit$conf), truth$conf, tolerance = 1e-8)
})

test_that("more variables than dimensions start from projected boxes", {
    d <- oils_idiss()
    start <- Tavrex:::dataStart(Tavrex:::dataBounds(d), d, 2, "box")
    C <- scale(d$centre, scale = FALSE)
    V <- svd(C)$v[, 1:2]
    # each box's shadow on a principal axis v has half-length sum_k h_k |v_k|
    expect_equal(start$size, unname(d$halfwidth %*% abs(V)))
    expect_equal(abs(start$conf), abs(unname(C %*% V)))
    vm <- Tavrex:::dataStart(Tavrex:::dataBounds(d), d, 2, "box", "varimax")
    expect_identical(vm$init, "data-varimax")
    # turned axes keep the spread of the centres
    expect_equal(sum(vm$conf^2), sum(start$conf^2))
    # a quarter turn only swaps the axes: the same boxes, the same stress
    quarter <- Tavrex:::dataStart(Tavrex:::dataBounds(d), d, 2, "box", angle = 90)
    expect_identical(quarter$init, "data-turned")
    expect_equal(box_stress(quarter$conf, quarter$size, d),
                 box_stress(start$conf, start$size, d))
    expect_false(isTRUE(all.equal(
        box_stress(Tavrex:::dataStart(Tavrex:::dataBounds(d), d, 2, "box",
                                      angle = 30)$conf, start$size, d),
        box_stress(start$conf, start$size, d))))
})

test_that("the default fit of the oils is the best known", {
    # lowest normalized stresses measured (100 random starts of every method)
    fit <- imds(oils_idiss())
    expect_lt(fit$stress.norm, 1.01 * 0.001270)
    expect_lt(imds(oils_idiss(), model = "sphere")$stress.norm, 1.01 * 0.002645)
    # several starts: aligned to the best and one row each
    expect_length(fit$startconf, fit$nstart)
    best <- which.min(fit$starts$stress)
    expect_equal(fit$startconf[[best]], fit$conf)
    expect_equal(min(fit$starts$stress), fit$stress, tolerance = 1e-12)
})

test_that("the fast classical scaling agrees with cmdscale", {
    set.seed(2)
    X <- matrix(stats::rnorm(600 * 2), 600)
    D <- as.matrix(stats::dist(X)) * exp(stats::rnorm(600^2, sd = 0.01))
    D <- (D + t(D)) / 2
    fast <- Tavrex:::classicalScaling(list(lower = D, upper = D), 2)
    ref <- stats::cmdscale(D, 2)
    # the same axes up to sign
    expect_equal(abs(colSums(fast * ref)), colSums(ref^2), tolerance = 1e-6)
})

test_that("zero sizes in a start can grow under the quasi-Newton method", {
    set.seed(6)
    X <- matrix(stats::rnorm(20), 10)
    d <- box_dist(X, matrix(stats::runif(20, 0.1, 0.3), 10))
    for (model in c("box", "sphere")) {
        start <- if (model == "box") list(conf = X, halfwidth = matrix(0, 10, 2))
                 else list(conf = X, radius = rep(0, 10))
        fit <- imds(d, model = model, method = "lbfgs", init = start)
        size <- if (model == "box") fit$halfwidth else fit$radius
        expect_gt(min(apply(as.matrix(size), 1, max)), 0.01)
        expect_lt(fit$stress.norm, 0.01)
    }
})
