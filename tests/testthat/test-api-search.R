# The search of the default strategy: sizes that grow from zero, how sure
# a fit is of its minimum, and the same fit at every call.

test_that("sizes started at or near zero grow to the sizes the data need", {
    set.seed(6)
    X <- matrix(stats::rnorm(24), 12)
    H <- matrix(stats::runif(24, 0.2, 0.5), 12)
    r <- stats::runif(12, 0.2, 0.5)
    box <- box_dist(X, H)
    sph <- sphere_dist(X, r)
    H0 <- H
    H0[1:3, ] <- 0
    H0[4:5, ] <- 1e-12
    r0 <- replace(r, 1:5, c(0, 0, 0, 1e-12, 1e-12))
    # through imds (roots of the sizes, started at a negligible floor)
    fit <- imds(box, method = "lbfgs", init = list(conf = X, halfwidth = H0))
    expect_lt(fit$stress.norm, 1e-8)
    expect_equal(unname(fit$halfwidth), H, tolerance = 1e-3)
    fit <- imds(sph, model = "sphere", method = "lbfgs",
                init = list(conf = X, radius = r0))
    expect_equal(unname(fit$radius), r, tolerance = 1e-3)
    # the sizes themselves under the bound size >= 0, from exact zeros
    for (model in c("box", "sphere")) {
        d <- Tavrex:::standardScale(Tavrex:::checkDissPair(
            if (model == "box") box else sph, NULL))
        up <- upper.tri(d$lower)
        ctl <- list(model = model, itmax = 10000L, eps = 1e-10,
                    norm = sum(d$lower[up]^2 + d$upper[up]^2),
                    verbose = FALSE, sizes = "bounded")
        start <- list(init = "user", conf = X / d$factor,
                      size = (if (model == "box") H0 else r0) / d$factor)
        f <- Tavrex:::fitLbfgs(start, d, ctl)
        expect_lt(f$stress / ctl$norm, 1e-8)
        expect_true(all(f$size >= 0))
        expect_equal(f$size * d$factor, if (model == "box") H else r,
                     tolerance = 1e-3)
    }
})

test_that("the confidence counts the fits that reached the lowest stress", {
    # five boxes on a line: the right order fits exactly, the other orders
    # are local minima with a positive stress
    x <- c(0, 1, 2.5, 4, 4.6)
    d <- box_dist(matrix(x), matrix(0.05, 5, 1))
    set.seed(3)
    fit <- imds(d, ndim = 1, method = "lbfgs", nstart = 20)
    exact <- sum(fit$starts$stress.norm < 1e-9)
    expect_gt(exact, 1)
    expect_lt(exact, 20)
    expect_identical(fit$confidence,
                     list(nbest = exact, nstart = 20L, nmove = 0L, tol = 1e-5))
    # one clear minimum: most starts and moves of the default fit reach it
    set.seed(8)
    X <- matrix(stats::rnorm(20), 10)
    s <- sphere_dist(X, stats::runif(10, 0.1, 0.3))
    noisy <- lapply(s[c("lower", "upper")], function(m) {
        m <- m * exp(0.05 * outer(sin(1:10), cos(1:10)))
        (m + t(m)) / 2
    })
    noisy$upper <- pmax(noisy$upper, noisy$lower)
    fit <- expect_silent(imds(noisy, model = "sphere"))
    conf <- fit$confidence
    expect_gt(conf$nbest, (conf$nstart + conf$nmove) / 2)
    expect_identical(conf$nstart, 31L)
})

test_that("a best reached once is said, with what to do", {
    say <- function(nbest, nstart, nmove)
        Tavrex:::confidenceMessage(list(nbest = nbest, nstart = nstart,
                                        nmove = nmove, tol = 1e-5))
    expect_message(say(1L, 42L, 168L), class = "tavrex_confidence_message",
                   paste0("^imds: the lowest stress was reached once in 42 ",
                          "starts and 168 moves; a lower one may exist: try ",
                          "more starts \\(nstart = 84\\)\n$"))
    expect_message(say(1L, 5L, 0L), "reached once in 5 starts;")
    expect_silent(say(2L, 42L, 168L))
    expect_silent(say(1L, 1L, 0L))
    # the default fit says it exactly when its count is one
    d <- factor_table(5)
    said <- 0L
    fit <- withCallingHandlers(imds(d), tavrex_confidence_message = function(m) {
        said <<- said + 1L
        invokeRestart("muffleMessage")
    })
    expect_identical(said, as.integer(fit$confidence$nbest == 1L))
})

test_that("the search lowers the stress of rugged problems and is reproducible", {
    d <- factor_table(2)
    set.seed(11)
    seed <- .Random.seed
    a <- suppressMessages(imds(d))
    expect_identical(.Random.seed, seed)
    # the moves found a lower minimum than every start
    expect_identical(utils::tail(a$starts$init, 1), "search")
    starts <- a$starts$stress[a$starts$init != "search"]
    expect_lt(a$stress, min(starts))
    expect_gt(a$confidence$nmove, 0L)
    expect_true(with(a$confidence, sprintf(
        "Lowest stress reached by %d of %d fits (starts and moves)", nbest,
        nstart + nmove)) %in% capture.output(print(a)))
    b <- suppressMessages(imds(d))
    expect_identical(a[c("conf", "halfwidth", "starts", "confidence")],
                     b[c("conf", "halfwidth", "starts", "confidence")])
})

test_that("the box moves turn the configuration or the boxes and keep the rest", {
    set.seed(4)
    best <- list(conf = matrix(stats::rnorm(18), 6),
                 size = matrix(stats::runif(18, 0.1, 1), 6))
    gram <- function(x) tcrossprod(sweep(x, 2L, colMeans(x)))
    for (amount in c(0.02, 0.4)) {
        # a turn about the centroid: the centres' distances and centroid
        # stay, the boxes are those of the best
        m <- Tavrex:::moveStart(best, "turn", amount)
        expect_equal(gram(m$conf), gram(best$conf))
        expect_equal(colMeans(m$conf), colMeans(best$conf))
        expect_false(isTRUE(all.equal(m$conf, best$conf)))
        expect_identical(m$size, best$size)
        # the half-widths of two axes exchanged for every box
        m <- Tavrex:::moveStart(best, "exchange", amount)
        expect_identical(m$conf, best$conf)
        moved <- which(colSums(m$size != best$size) > 0)
        expect_length(moved, 2L)
        expect_identical(m$size[, moved], best$size[, rev(moved)])
        # a few boxes a quarter turn: each box keeps its half-widths, on
        # other axes
        m <- Tavrex:::moveStart(best, "quarter", amount)
        expect_identical(m$conf, best$conf)
        expect_identical(t(apply(m$size, 1L, sort)),
                         t(apply(best$size, 1L, sort)))
        changed <- sum(rowSums(m$size != best$size) > 0)
        expect_gte(changed, 1L)
        expect_lte(changed, max(1L, round(10 * amount)))
    }
})

test_that("turned data starts are turns of the principal axes", {
    set.seed(9)
    C <- matrix(stats::rnorm(60), 10)
    H <- matrix(stats::runif(60, 0.1, 0.3), 10)
    d <- idiss(C - H, C + H)
    sc <- Tavrex:::standardScale(Tavrex:::checkDissPair(d, NULL))
    bounds <- lapply(Tavrex:::dataBounds(d), `/`, sc$factor)
    ctl <- list(model = "box", itmax = 100L, eps = 1e-10, norm = sc$norm,
                verbose = FALSE)
    starts <- Tavrex:::autoStarts(sc, 3L, ctl, NULL, bounds)
    principal <- starts[[1L]]
    turned <- Filter(function(s) s$init == "data-turned", starts)
    expect_length(turned, 8L + Tavrex:::AUTO_DATA_TURNS)
    for (s in turned[9:11]) {
        # conf = principal conf %*% R with R orthogonal, and each half-width
        # the shadow of the data box on the turned axis
        R <- qr.solve(principal$conf, s$conf)
        expect_equal(crossprod(R), diag(3))
        expect_equal(s$conf, principal$conf %*% R)
        V <- svd(sweep(bounds$centre, 2L, colMeans(bounds$centre)),
                 nu = 0L, nv = 3L)$v %*% R
        expect_equal(s$size, bounds$halfwidth %*% abs(V))
    }
    # drawn from the strategy's own stream: the same at every call
    expect_identical(Tavrex:::autoStarts(sc, 3L, ctl, NULL, bounds), starts)
})
