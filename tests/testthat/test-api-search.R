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
    # in the canonical frame of the true boxes
    expect_equal(unname(fit$halfwidth),
                 Tavrex:::orientFit(list(conf = X, size = H), "box")$size,
                 tolerance = 1e-3)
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

test_that("the confidence counts the starts that reached the lowest stress", {
    # five boxes on a line: the right order fits exactly, the other orders
    # are local minima with a positive stress
    x <- c(0, 1, 2.5, 4, 4.6)
    d <- box_dist(matrix(x), matrix(0.05, 5, 1))
    set.seed(3)
    fit <- imds(d, ndim = 1, method = "lbfgs", nstart = 20)
    exact <- sum(fit$starts$stress.norm < 1e-12)
    expect_gt(exact, 1)
    expect_lt(exact, 20)
    expect_identical(fit$confidence[c("nbest", "nstart", "nmove", "exact")],
                     list(nbest = exact, nstart = 20L, nmove = 0L,
                          exact = TRUE))
    # one clear minimum: several starts of the default fit reach it, and
    # print() says from how many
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
    expect_gte(conf$nbest, 2L)
    expect_false(conf$exact)
    expect_lte(conf$nstart, 31L)
    out <- capture.output(print(fit))
    expect_true(sprintf("Lowest stress reached from %d of %d starts",
                        conf$nbest, conf$nstart) %in% out)
    expect_true(sprintf("Starts: %d, then %d moves of the search",
                        conf$nstart, conf$nmove) %in% out)
})

test_that("the batch fits each start as it would alone", {
    # without the search, start i of a batch ends where the batch of start
    # i alone ends, bit for bit: the fits do not see one another
    d <- factor_table(2)
    sc <- Tavrex:::standardScale(Tavrex:::checkDissPair(d, NULL))
    ctl <- list(model = "box", method = "lbfgs", itmax = 10000L, eps = 1e-10,
                norm = sc$norm, verbose = FALSE)
    set.seed(4)
    starts <- lapply(1:4, function(i) Tavrex:::randomStart(sc, 2L, "box"))
    all <- Tavrex:::searchBatch(starts, sc, ctl, search = FALSE)
    for (i in seq_along(starts)) {
        one <- Tavrex:::searchBatch(starts[i], sc, ctl, search = FALSE)
        expect_identical(all$fits[[i]][c("conf", "size", "stress", "niter")],
                         one$fits[[1L]][c("conf", "size", "stress", "niter")])
    }
    # and the search leaves the caller's random numbers alone
    seed <- .Random.seed
    b <- Tavrex:::searchBatch(starts, sc, ctl)
    expect_identical(.Random.seed, seed)
    expect_gt(b$search$moves, 0L)
    expect_lte(b$fits[[b$best]]$stress, min(all$table$stress) * (1 + 1e-6))
})

test_that("more starts never end above fewer", {
    # the starts of nstart = k are the first k of any larger nstart, and a
    # fit with whole stages of the default's number of starts begins with
    # the fit of fewer stages: the default, twice (the advice) and three
    # times its starts end no higher in turn
    cases <- list(
        list(d = factor_table(2), model = "box", ndim = 2L),
        list(d = factor_table(5), model = "box", ndim = 3L),
        list(d = factor_table(7), model = "sphere", ndim = 2L))
    for (cs in cases) {
        fit <- function(k) suppressMessages(imds(cs$d, ndim = cs$ndim,
                                                 model = cs$model, nstart = k))
        default <- fit(NULL)
        k <- nrow(default$starts) - any(default$starts$init == "search")
        stress <- c(default$stress.norm, fit(2L * k)$stress.norm,
                    fit(3L * k)$stress.norm)
        expect_true(all(diff(stress) <= 0), info = paste(cs$model, cs$ndim))
        # the default's starts are the first of the larger fits'
        more <- fit(2L * k)
        expect_identical(more$starts$init[seq_len(k)],
                         default$starts$init[seq_len(k)])
    }
})

test_that("an exact problem ends at once, without advice", {
    # boxes of two interval variables in two dimensions
    set.seed(12)
    X <- matrix(stats::rnorm(30), 15)
    H <- matrix(stats::runif(30, 0.05, 0.3), 15)
    d <- suppressMessages(idiss(X - H, X + H))
    fit <- expect_silent(imds(d))
    expect_lt(fit$stress.norm, 1e-12)
    expect_true(fit$confidence$exact)
    expect_identical(fit$confidence$nmove, 0L)
    # the data's boxes fit exactly: no later start is fitted
    expect_identical(fit$confidence$nstart, 1L)
    expect_true(all(is.na(fit$starts$stress[-1L])))
    expect_true(fit$converged)
    expect_true("Exact fit" %in% capture.output(print(fit)))
})

test_that("a best reached once is said, with what to do", {
    say <- function(nbest, nstart, nmove, exact = FALSE)
        Tavrex:::confidenceMessage(list(nbest = nbest, nstart = nstart,
                                        nmove = nmove, tol = 1e-4,
                                        exact = exact))
    expect_message(say(1L, 42L, 168L), class = "tavrex_confidence_message",
                   paste0("^imds: the lowest stress was reached from one of ",
                          "42 starts \\(and 168 moves of the search\\); a ",
                          "lower one may exist: try more starts ",
                          "\\(nstart = 84\\)\n$"))
    expect_message(say(1L, 5L, 0L), "reached from one of 5 starts;")
    expect_silent(say(2L, 42L, 168L))
    expect_silent(say(1L, 1L, 0L))
    expect_silent(say(1L, 42L, 0L, exact = TRUE))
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
    out <- capture.output(print(a))
    expect_true(with(a$confidence, sprintf(
        "Lowest stress reached from %d of %d starts", nbest, nstart)) %in% out)
    expect_true(with(a$confidence, sprintf(
        "Starts: %d, then %d moves of the search", nstart, nmove)) %in% out)
    b <- suppressMessages(imds(d))
    expect_identical(a[c("conf", "halfwidth", "starts", "confidence")],
                     b[c("conf", "halfwidth", "starts", "confidence")])
})

test_that("turned data starts are turns of the principal axes", {
    set.seed(9)
    C <- matrix(stats::rnorm(60), 10)
    H <- matrix(stats::runif(60, 0.1, 0.3), 10)
    d <- quiet_idiss(C - H, C + H)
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

test_that("a named init is the strategy's first start, never worse than the default", {
    for (d in list(suppressMessages(idiss(oils)),
                   suppressMessages(idiss(faces)))) {
        default <- suppressMessages(imds(d))
        for (init in c("torgerson", "random", "sphere")) {
            fit <- suppressMessages(imds(d, init = init))
            expect_identical(fit$starts$init[1L], init)
            expect_lte(fit$stress.norm, default$stress.norm * (1 + 1e-4))
            expect_gte(nrow(fit$starts), 32L)
        }
    }
    # a configuration of one's own stays a single start
    set.seed(2)
    own <- suppressMessages(imds(idiss(oils), init = list(
        conf = matrix(stats::rnorm(16), 8), halfwidth = matrix(0.1, 8, 2))))
    expect_identical(own$nstart, 1L)
})

test_that("tunneling leaves a local minimum for the exact configuration", {
    # five boxes on a line: the right order fits exactly, the other orders
    # are local minima. From a start fitted into a wrong order, with no
    # moves of the search (no budget), the tunneling's tries alone find the
    # exact fit, and the configuration is the line's up to a reflection
    # and a shift; without them the batch stays where its start ended.
    x <- c(0, 1, 2.5, 4, 4.6)
    d <- box_dist(matrix(x), matrix(0.05, 5, 1))
    sc <- Tavrex:::standardScale(Tavrex:::checkDissPair(d, NULL))
    ctl <- list(model = "box", method = "lbfgs", itmax = 10000L, eps = 1e-10,
                norm = sc$norm, verbose = FALSE)
    tunnel <- Tavrex:::intervalProblem(sc, ctl, 1L)
    none <- tunnel
    none$tunnel <- NULL
    for (seed in c(2L, 3L, 6L, 7L)) {
        set.seed(seed)
        # (two copies of one start: a batch of one start does not tunnel)
        start <- rep(list(Tavrex:::randomStart(sc, 1L, "box")), 2L)
        stay <- Tavrex:::searchBatch(start, sc, ctl, work = 0, problem = none)
        expect_gt(stay$fits[[stay$best]]$stress / ctl$norm, 0.1)
        expect_identical(stay$search[c("moves", "tunnels", "tunnelWins")],
                         list(moves = 0L, tunnels = 0L, tunnelWins = 0L))
        run <- Tavrex:::searchBatch(start, sc, ctl, work = 0, problem = tunnel)
        best <- run$fits[[run$best]]
        expect_lt(best$stress / ctl$norm, 1e-12)
        expect_gte(run$search$tunnelWins, 1L)
        expect_identical(run$search$moves, 0L)
        expect_identical(run$table$init[run$best], "search")
        centres <- best$conf[, 1L] * sc$factor
        if (centres[5L] < centres[1L])
            centres <- -centres
        expect_equal(centres - centres[1L], x, tolerance = 1e-5,
                     info = paste("seed", seed))
        expect_equal(best$size * sc$factor, matrix(0.05, 5, 1),
                     tolerance = 1e-4)
    }
})
