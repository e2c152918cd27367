# Starting configurations and several starts, sequential and in parallel.

starts_fixture <- function() {
    set.seed(9)
    n <- 8
    conf <- matrix(stats::rnorm(2 * n), n)
    d <- sphere_dist(conf, stats::runif(n, 0.1, 0.4))
    e <- matrix(stats::runif(n * n, 0, 0.4), n)
    list(lower = d$lower, upper = d$upper + e + t(e))
}

test_that("a user start is used as given", {
    d <- starts_fixture()
    set.seed(1)
    conf <- matrix(stats::rnorm(16), 8)
    hw <- matrix(0.1, 8, 2)
    fit <- imds(d$lower, d$upper, init = list(conf = conf, halfwidth = hw),
                itmax = 1)
    # fitted on the standard scale, reported in the data's units
    expect_equal(fit$history[1], box_stress(conf, hw, d$lower, d$upper),
                 tolerance = 1e-14)
    expect_identical(fit$starts$init, "user")
    fit <- imds(d$lower, d$upper, model = "sphere", method = "bfgs",
                init = list(conf = conf, radius = rep(0.2, 8)), itmax = 1)
    expect_equal(fit$history[1], sphere_stress(conf, rep(0.2, 8), d$lower, d$upper))
    # a one-dimensional start may be a plain vector
    fit <- imds(d$lower, d$upper, ndim = 1, model = "sphere",
                init = list(conf = conf[, 1], radius = rep(0.2, 8)), itmax = 1)
    expect_equal(fit$history[1], sphere_stress(conf[, 1, drop = FALSE],
                                               rep(0.2, 8), d$lower, d$upper))
})

test_that("several starts keep the best and record every start", {
    d <- starts_fixture()
    set.seed(42)
    fit <- imds(d$lower, d$upper, method = "majorization", nstart = 4)
    st <- fit$starts
    expect_identical(names(st), c("start", "init", "stress", "stress.raw",
                                  "niter", "converged", "stress.norm"))
    expect_identical(st$start, 1:4)
    expect_identical(st$init, c("torgerson", "random", "random", "random"))
    # the solver's last history entry against the stress summed again in R
    expect_equal(fit$stress, min(st$stress), tolerance = 1e-12)
    expect_identical(fit$niter, st$niter[which.min(st$stress)])
    # random starts follow R's generator
    set.seed(42)
    again <- imds(d$lower, d$upper, method = "majorization", nstart = 4)
    expect_identical(again$starts, st)
    expect_identical(again$conf, fit$conf)
    set.seed(43)
    other <- imds(d$lower, d$upper, method = "majorization", nstart = 4)
    expect_false(identical(other$starts$stress[2:4], st$stress[2:4]))
    # a random start alone, from R's generator; without nstart it is the
    # first of the default strategy's starts
    set.seed(42)
    r <- imds(d$lower, d$upper, init = "random", nstart = 1)
    expect_identical(setdiff(r$starts$init, "search"), "random")
    set.seed(42)
    expect_identical(imds(d$lower, d$upper, init = "random", nstart = 1)$conf,
                     r$conf)
    s <- suppressMessages(imds(d$lower, d$upper, init = "random"))
    expect_identical(s$starts$init[1:2], c("random", "torgerson"))
})

test_that("starts run in parallel under a future plan, reproducibly", {
    skip_if_not_installed("future.apply")
    skip_under_valgrind()
    d <- starts_fixture()
    set.seed(7)
    sequential <- imds(d$lower, d$upper, model = "sphere", nstart = 3,
                       method = "majorization")
    default <- imds(d$lower, d$upper)
    oplan <- future::plan(future::multisession, workers = 2)
    on.exit(future::plan(oplan), add = TRUE)
    set.seed(7)
    parallel <- imds(d$lower, d$upper, model = "sphere", nstart = 3,
                     method = "majorization")
    set.seed(7)
    parallel2 <- imds(d$lower, d$upper, model = "sphere", nstart = 3,
                      method = "majorization")
    expect_identical(parallel$starts, parallel2$starts)
    # all random starts are drawn before fitting: the plan does not matter
    expect_identical(parallel$starts, sequential$starts)
    expect_identical(parallel$conf, sequential$conf)
    # the default strategy: the same fit, and the caller's stream untouched
    seed <- .Random.seed
    expect_identical(imds(d$lower, d$upper)[c("conf", "halfwidth", "starts")],
                     default[c("conf", "halfwidth", "starts")])
    expect_identical(.Random.seed, seed)
})

test_that("the default strategy is reproducible and leaves the caller's stream alone", {
    d <- starts_fixture()
    set.seed(3)
    seed <- .Random.seed
    a <- imds(d$lower, d$upper)
    expect_identical(.Random.seed, seed)
    rm(".Random.seed", envir = globalenv())
    b <- imds(d$lower, d$upper)
    expect_false(exists(".Random.seed", envir = globalenv()))
    expect_identical(a[c("conf", "halfwidth", "starts", "history")],
                     b[c("conf", "halfwidth", "starts", "history")])
    # structured starts first, then random ones; nstart is the total
    expect_identical(a$starts$init[1:3], c("torgerson", "sphere", "random"))
    # (a last row "search" is the configuration the moves found)
    init <- suppressMessages(imds(d$lower, d$upper, nstart = 2))$starts$init
    expect_identical(init[init != "search"], c("torgerson", "sphere"))
    expect_identical(imds(d$lower, d$upper, model = "sphere",
                          nstart = 1)$starts$init, "torgerson")
})

## expr with the random starts drawn `k` at a time.
with_chunk <- function(k, expr)
{
    ns <- asNamespace("Tavrex")
    old <- get("STARTS_CHUNK", ns)
    unlockBinding("STARTS_CHUNK", ns)
    assign("STARTS_CHUNK", as.integer(k), ns)
    on.exit({
        assign("STARTS_CHUNK", old, ns)
        lockBinding("STARTS_CHUNK", ns)
    })
    expr
}

starts_fixture <- function()
{
    set.seed(1)
    X <- matrix(stats::rnorm(24), 12)
    d <- sphere_dist(X, stats::runif(12, 0, 0.3))
    list(lower = 0.9 * d$lower, upper = d$upper)
}

test_that("starts drawn a chunk at a time are the starts drawn at once", {
    d <- starts_fixture()
    sc <- Tavrex:::standardScale(Tavrex:::checkDissPair(d$lower, d$upper))
    draw <- function() Tavrex:::randomStart(sc, 2L, "box")
    all <- function(stream) {
        out <- Tavrex:::chunkedStarts(list("first"), 25, draw, stream)
        more <- attr(out, "more")
        while (!is.null(more) && !is.null(s <- more()))
            out <- c(out, s)
        attributes(out) <- NULL
        out
    }
    for (own in c(TRUE, FALSE)) {
        set.seed(9)
        seed <- .Random.seed
        stream <- if (own) Tavrex:::drawStream(20061L)
                  else Tavrex:::drawStream()
        whole <- all(stream)
        if (own)
            expect_identical(.Random.seed, seed)
        # chunks of 4 starts, and of one
        for (k in c(4L, 1L)) {
            set.seed(9)
            stream <- if (own) Tavrex:::drawStream(20061L)
                      else Tavrex:::drawStream()
            parts <- with_chunk(k, all(stream))
            expect_identical(parts, whole, info = paste(own, k))
        }
        expect_length(whole, 26L)
    }
    s <- with_chunk(10L, Tavrex:::chunkedStarts(list(), 25, draw,
                                                Tavrex:::drawStream(1L), 3L))
    expect_length(s, 9L)
    expect_length(attr(s, "more")(), 9L)
})

test_that("a fit of starts in chunks is the fit of the starts at once", {
    d <- starts_fixture()
    # the starts fitted one by one: the same fits, table and count
    set.seed(3)
    a <- imds(d, method = "lbfgs", nstart = 20)
    set.seed(3)
    b <- with_chunk(7L, imds(d, method = "lbfgs", nstart = 20))
    expect_identical(b[c("conf", "halfwidth", "stress.raw", "starts",
                         "nstart", "evaluations", "confidence")],
                     a[c("conf", "halfwidth", "stress.raw", "starts",
                         "nstart", "evaluations", "confidence")])
    expect_null(b$startconf)
    # the batch in chunks of whole stages (32 starts): each chunk searched,
    # the moves' stream going on, one progress line per chunk
    out <- capture.output(b <- quiet_fit(with_chunk(40L, imds(
        d, nstart = 70, verbose = TRUE))))
    expect_identical(sub(" in [0-9]+ s: normalized stress [0-9.e+-]+$",
                         "", out[1:3]),
                     sprintf("%d of 70 starts fitted", c(32L, 64L, 70L)))
    expect_identical(b$nstart, 70L)
    expect_identical(b$confidence$nstart, 70L)
    expect_identical(b$starts$start, seq_len(nrow(b$starts)))
    expect_true(nrow(b$starts) %in% 70:71)
    a <- quiet_fit(imds(d, nstart = 70))
    expect_equal(b$stress.norm, a$stress.norm, tolerance = 1e-6)
    expect_gt(b$evaluations, b$search$evaluations)
})

test_that("a start with all centres equal is spread, with a message", {
    d <- starts_fixture()
    n <- 12L
    best <- quiet_fit(imds(d))$stress.norm
    for (method in c("auto", "lbfgs", "bfgs", "majorization")) {
        expect_message(
            fit <- imds(d, method = method,
                        init = list(conf = matrix(0, n, 2),
                                    halfwidth = matrix(0.1, n, 2))),
            "all equal along dimensions 1, 2, where no centre can move",
            class = "tavrex_start_message")
        expect_true(fit$converged, info = method)
        expect_gt(min(apply(fit$conf, 2L, stats::sd)), 0.1)
        # not stuck at the start (Stress-1 0.28 against 0.01 before)
        expect_lt(fit$stress.norm, 10 * best)
    }
    # one flat dimension of a sphere start: that one alone
    expect_message(imds(d, model = "sphere", method = "lbfgs",
                        init = list(conf = cbind(1:n, 5), radius = rep(0.1, n))),
                   "along dimension 2, where", class = "tavrex_start_message")
    # a start that is not flat is taken as it is
    X <- matrix(stats::rnorm(2 * n), n)
    expect_silent(imds(d, method = "lbfgs",
                       init = list(conf = X, halfwidth = matrix(0.1, n, 2))))
})

test_that("a huge number of starts is taken, an absurd one refused", {
    d <- starts_fixture()
    # nothing is drawn beyond the first chunk before it is fitted: the
    # starts of 1e9 begin as those of the chunk
    sc <- Tavrex:::standardScale(Tavrex:::checkDissPair(d$lower, d$upper))
    ctl <- list(model = "box", method = "lbfgs", itmax = 100L, eps = 1e-10,
                norm = sc$norm, verbose = FALSE, print_every = 10L)
    set.seed(5)
    s <- Tavrex:::makeStarts("torgerson", 1e9, sc, 2L, ctl)
    expect_length(s, Tavrex:::STARTS_CHUNK)
    expect_true(is.function(attr(s, "more")))
    for (bad in list(list(2^31, "at most 2147483647"),
                     list(1e12, "at most 2147483647"),
                     list(Inf, "a single finite number"),
                     list(0, "at least 1")))
        expect_error(imds(d, nstart = bad[[1]]),
                     paste0("'nstart' must be ", bad[[2]]), fixed = TRUE)
})
