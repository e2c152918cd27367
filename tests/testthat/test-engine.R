# The evaluation engine of the quasi-Newton fits against the library's own
# evaluators, against finite differences, and across thread counts.
engine <- function(par, n, p, model, diss, weights = NULL, roots = TRUE,
                   threads = 1L)
    Tavrex:::engineStress(par, n, p, model, diss$lower, diss$upper, weights,
                          roots = roots, threads = threads)

# Configurations that meet every branch: touching boxes (gap exactly 0),
# nested boxes, zero sizes, coincident centres, n = 2, p = 1 to 3.
engine_cases <- function() {
    set.seed(5)
    rnd <- function(n, p) list(X = matrix(rnorm(n * p), n, p),
                               s = matrix(runif(n * p, 0, 0.8), n, p))
    cases <- list(
        two_1d = list(X = matrix(c(0, 5)), s = matrix(c(1, 1))),
        touching = list(X = matrix(c(0, 2, 0, 0), 2), s = matrix(1, 2, 2)),
        nested = list(X = matrix(c(0, 0.1, 3, 0, 0.2, 1), 3),
                      s = matrix(c(1.5, 0.3, 0.5, 1.5, 0.2, 0.4), 3)),
        zero_sizes = list(X = matrix(rnorm(8), 4), s = matrix(0, 4, 2)),
        coincident = list(X = matrix(c(1, 1, 2, 3, 3, 0), 3),
                          s = matrix(c(0, 0, 0.5, 0, 0, 0.5), 3)),
        random_3d = rnd(9, 3))
    lapply(cases, function(cs) {
        n <- nrow(cs$X)
        cs$diss <- random_diss(n, seed = n)
        cs
    })
}

test_that("the engine gives the stress and gradients of the library's evaluators", {
    for (nm in names(engine_cases())) {
        cs <- engine_cases()[[nm]]
        n <- nrow(cs$X)
        p <- ncol(cs$X)
        # boxes
        e <- engine(c(cs$X, cs$s), n, p, "box", cs$diss)
        ref <- native_boxobj(cs$X, cs$s^2, cs$diss$lower, cs$diss$upper, n, p)
        g <- native_boxgrad(cs$X, cs$s, cs$diss$lower, cs$diss$upper, n, p)
        expect_equal(e[1], ref, tolerance = 1e-12, info = nm)
        expect_equal(e[-1], g, tolerance = 1e-10, info = nm)
        # spheres: radius roots from the first column
        r <- cs$s[, 1]
        e <- engine(c(cs$X, r), n, p, "sphere", cs$diss)
        d <- sphere_dists(cs$X, r^2)
        expect_equal(e[1], pair_stress(d$lower, d$upper, cs$diss$lower,
                                       cs$diss$upper), tolerance = 1e-12,
                     info = nm)
        expect_equal(e[-1], native_sphgrad(cs$X, r, cs$diss$lower,
                                           cs$diss$upper, n, p),
                     tolerance = 1e-10, info = nm)
    }
})

test_that("two boxes in one dimension give the worked numbers", {
    # centres 0 and 5, half-widths 1 and 1: L = 3, U = 7 against 2 and 8
    diss <- list(lower = symmetric(2, 2), upper = symmetric(2, 8))
    e <- engine(c(0, 5, 1, 1), 2, 1, "box", diss, roots = FALSE)
    # dt/da = -2(2 - 3) + -2(8 - 7) = 0; dt/dw = 2 (-1) * -1 ... by hand:
    # dt/dL = -2 (2 - 3) = 2, dL/da = 1, dL/dw = -1
    # dt/dU = -2 (8 - 7) = -2, dU/da = dU/dw = 1
    # dt/da = 0, dt/dw = -2 - 2 = -4
    expect_identical(e, c(2, 0, 0, -4, -4))
    # spheres with the same numbers: c = 5, r = 2
    e <- engine(c(0, 5, 1, 1), 2, 1, "sphere", diss, roots = FALSE)
    expect_identical(e, c(2, 0, 0, -4, -4))
})

test_that("gradients with respect to the sizes match central differences", {
    n <- 7
    p <- 2
    diss <- random_diss(n, seed = 3)
    set.seed(4)
    X <- matrix(rnorm(n * p, sd = 3), n, p)
    h <- matrix(runif(n * p, 0.2, 0.6), n, p)
    w <- matrix(runif(n * n, 0.5, 2), n)
    w <- w + t(w)
    diag(w) <- 0
    w[1, 2] <- w[2, 1] <- 0
    for (model in c("box", "sphere")) {
        par <- c(X, if (model == "box") h else h[, 1])
        f <- function(v) engine(v, n, p, model, diss, w, roots = FALSE)[1]
        expect_equal(engine(par, n, p, model, diss, w, roots = FALSE)[-1],
                     central_diff(f, par), tolerance = 1e-6, info = model)
    }
})

test_that("weights multiply the pair terms and zero weights drop a pair", {
    n <- 6
    p <- 2
    diss <- random_diss(n, seed = 8)
    set.seed(9)
    X <- matrix(rnorm(n * p), n, p)
    h <- matrix(runif(n * p, 0, 0.5), n, p)
    w <- matrix(0, n, n)
    w[upper.tri(w)] <- runif(n * (n - 1) / 2)
    w[2, 5] <- 0
    w <- w + t(w)
    d <- Tavrex:::engineDistances(X, h, "box")
    terms <- w * ((diss$lower - d$lower)^2 + (diss$upper - d$upper)^2)
    e <- engine(c(X, h), n, p, "box", diss, w, roots = FALSE)
    expect_equal(e[1], sum(terms[upper.tri(terms)]), tolerance = 1e-14)
    # the pair of weight zero: any dissimilarities, even NaN, change nothing
    bad <- diss
    bad$lower[2, 5] <- bad$lower[5, 2] <- NaN
    bad$upper[2, 5] <- bad$upper[5, 2] <- 1e300
    expect_identical(engine(c(X, h), n, p, "box", bad, w, roots = FALSE), e)
    # weights all 1 are the unweighted stress, bit for bit
    one <- matrix(1, n, n)
    expect_identical(engine(c(X, h[, 1]), n, p, "sphere", diss, one),
                     engine(c(X, h[, 1]), n, p, "sphere", diss))
})

test_that("the result is the same bit for bit with 1, 2 and 3 threads", {
    n <- 420  # several blocks of pairs
    p <- 2
    diss <- random_diss(n, seed = 11)
    set.seed(12)
    X <- matrix(rnorm(n * p), n, p)
    h <- matrix(runif(n * p, 0, 0.5), n, p)
    w <- matrix(runif(n * n), n)
    w <- w + t(w)
    for (model in c("box", "sphere")) {
        size <- if (model == "box") h else h[, 1]
        par <- c(X, size)
        one <- engine(par, n, p, model, diss, w, threads = 1L)
        for (k in 2:3)
            expect_identical(engine(par, n, p, model, diss, w, threads = k),
                             one)
        d1 <- Tavrex:::engineDistances(X, size, model, threads = 1L)
        expect_identical(Tavrex:::engineDistances(X, size, model,
                                                  threads = 3L), d1)
    }
    # box distances are those of bidist, bit for bit
    ref <- native_bidist(X, h)
    d <- Tavrex:::engineDistances(X, h, "box", threads = 2L)
    off <- row(d$lower) != col(d$lower)
    expect_identical(d$lower[off], ref$lowerDist[off])
    expect_identical(d$upper[off], ref$upperDist[off])
})

test_that("the engine's routines are registered and found only as symbols", {
    reg <- getDLLRegisteredRoutines("TavrexEngine")$.Call
    expect_true(all(c("tavrex_stress", "tavrex_distances") %in% names(reg)))
    expect_error(.Call("tavrex_stress", PACKAGE = "TavrexEngine"))
    # the six routines keep being found by name
    expect_true(is.loaded("boxobj", PACKAGE = "Tavrex"))
})

test_that("the number of threads follows the option, the check limit and workers", {
    withr::local_options(Tavrex.threads = 6L, Tavrex.worker = NULL)
    withr::local_envvar(`_R_CHECK_LIMIT_CORES_` = "", OMP_THREAD_LIMIT = "")
    expect_identical(imds_threads(), 6L)
    withr::with_envvar(c(`_R_CHECK_LIMIT_CORES_` = "TRUE"),
                       expect_identical(imds_threads(), 2L))
    withr::with_envvar(c(OMP_THREAD_LIMIT = "3"),
                       expect_identical(imds_threads(), 3L))
    withr::with_options(list(Tavrex.worker = TRUE),
                        expect_identical(imds_threads(), 1L))
    old <- imds_threads(1)
    expect_identical(old, 6L)
    expect_identical(imds_threads(), 1L)
    expect_error(imds_threads(0), "'threads' must be at least 1")
})

test_that("the default batch takes two threads, one in judging refits", {
    # (user's option, environment variable, inner refit, worker, check
    # limit, engine threads) -> threads of the batch
    withr::local_options(Tavrex.threads = NULL, Tavrex.worker = NULL,
                         Tavrex.inner = NULL)
    withr::local_envvar(TAVREX_NUM_THREADS = NA, OMP_THREAD_LIMIT = "",
                        `_R_CHECK_LIMIT_CORES_` = "")
    cases <- list(
        list(opt = NULL, env = NA, inner = NULL, engine = 8L, want = 2L),
        list(opt = NULL, env = NA, inner = NULL, engine = 1L, want = 1L),
        list(opt = NULL, env = NA, inner = TRUE, engine = 8L, want = 1L),
        list(opt = 6L, env = NA, inner = NULL, engine = 6L, want = 6L),
        list(opt = 6L, env = NA, inner = TRUE, engine = 6L, want = 6L),
        list(opt = NULL, env = "3", inner = NULL, engine = 3L, want = 3L),
        list(opt = NULL, env = "3", inner = TRUE, engine = 3L, want = 3L))
    for (k in seq_along(cases)) {
        x <- cases[[k]]
        got <- withr::with_options(
            list(Tavrex.threads = x$opt, Tavrex.inner = x$inner),
            withr::with_envvar(c(TAVREX_NUM_THREADS = x$env),
                               Tavrex:::batchThreads(x$engine)))
        expect_identical(got, x$want, info = paste("case", k))
    }
    # engineThreads() feeds it: one in a worker, two under the check's limit
    withr::with_options(list(Tavrex.worker = TRUE), expect_identical(
        Tavrex:::batchThreads(Tavrex:::engineThreads()), 1L))
    withr::with_envvar(c(`_R_CHECK_LIMIT_CORES_` = "TRUE"), expect_lte(
        Tavrex:::batchThreads(Tavrex:::engineThreads()), 2L))
})

test_that("the default fit on its default threads is the fit of one thread", {
    # no setting: the batch runs on two threads (where the machine has
    # them); the fit object and R's generator after it are those of one
    # thread, for an interval, a nested and a several-source fit
    set.seed(7)
    n <- 10
    d <- box_dist(matrix(rnorm(3 * n), n), matrix(runif(3 * n, 0, 0.3), n))
    noise <- matrix(exp(rnorm(n * n, sd = 0.2)), n)
    noise <- pmin(noise, t(noise))
    d <- list(lower = d$lower * noise, upper = d$upper * noise)
    h <- hdiss(list(d$lower, 0.9 * d$lower), list(d$upper, 1.1 * d$upper))
    src <- list(a = d, b = list(lower = 0.8 * d$lower, upper = 1.2 * d$upper))
    withr::local_options(Tavrex.worker = NULL, Tavrex.inner = NULL)
    withr::local_envvar(TAVREX_NUM_THREADS = NA, `_R_CHECK_LIMIT_CORES_` = "")
    for (data in list(d, h, src)) {
        fits <- lapply(list(1L, NULL), function(k) withr::with_options(
            list(Tavrex.threads = k), {
                set.seed(11)
                f <- suppressMessages(imds(data, model = "box", ndim = 2))
                f$call <- NULL
                list(f, runif(1))
            }))
        expect_gt(fits[[1]][[1]]$search$moves, 0)
        expect_identical(fits[[2]], fits[[1]])
    }
})

test_that("a default fit that tunnels keeps every bit on threads", {
    # the state divisions as intervals of the states' figures: a table
    # whose default box fit tunnels after its search and whose tries lower
    # the best; with two chains its chains of tries run as tasks on 2 and 3
    # threads and one after another on one
    st <- datasets::state.x77
    g <- split(seq_len(nrow(st)), datasets::state.division)
    lo <- t(vapply(g, function(i) apply(st[i, , drop = FALSE], 2, min),
                   numeric(ncol(st))))
    hi <- t(vapply(g, function(i) apply(st[i, , drop = FALSE], 2, max),
                   numeric(ncol(st))))
    d <- suppressMessages(idiss(lo, hi))
    withr::local_options(Tavrex.worker = NULL, Tavrex.inner = NULL)
    # each batch's tries and wins, from searchBatch()'s value
    seen <- new.env()
    seen$tries <- NULL
    suppressMessages(trace("searchBatch", where = asNamespace("Tavrex"),
        print = FALSE, exit = bquote({
            s <- returnValue()$search
            assign("tries", rbind(get("tries", .(seen)),
                                  c(s$tunnels, s$tunnelWins)), .(seen))
        })))
    on.exit(suppressMessages(untrace("searchBatch",
                                     where = asNamespace("Tavrex"))))
    # one chain (the default) and two, each on 1, 2 and 3 threads
    ns <- asNamespace("Tavrex")
    chains <- get("SEARCH_TUNNEL_CHAINS", ns)
    unlockBinding("SEARCH_TUNNEL_CHAINS", ns)
    on.exit({
        assign("SEARCH_TUNNEL_CHAINS", chains, ns)
        lockBinding("SEARCH_TUNNEL_CHAINS", ns)
    }, add = TRUE)
    for (ch in 1:2) {
        assign("SEARCH_TUNNEL_CHAINS", as.integer(ch), ns)
        fits <- lapply(1:3, function(k) withr::with_options(
            list(Tavrex.threads = k), {
                set.seed(11)
                f <- suppressMessages(imds(d, model = "box", ndim = 2))
                f$call <- NULL
                list(f, runif(1))
            }))
        expect_identical(fits[[2]], fits[[1]])
        expect_identical(fits[[3]], fits[[1]])
    }
    # tries were made, and some lowered the best
    expect_true(all(seen$tries[, 1] > 0))
    expect_true(all(seen$tries[, 2] > 0))
})

test_that("a fit is the same whatever the number of threads", {
    set.seed(3)
    n <- 300
    conf <- matrix(rnorm(2 * n), n, 2)
    d <- box_dist(conf, matrix(runif(2 * n, 0, 0.3), n, 2))
    fits <- lapply(c(1L, 2L), function(k) withr::with_options(
        list(Tavrex.threads = k),
        imds(d$lower + 0.05, d$upper + 0.05, method = "lbfgs", itmax = 50)))
    expect_identical(fits[[1]]$conf, fits[[2]]$conf)
    expect_identical(fits[[1]]$history, fits[[2]]$history)
})

test_that("the default fit's starts and moves on threads keep every bit", {
    # the batch fits its starts and the moves of its search as tasks on the
    # threads; the fit object (its call apart) is the one of one thread,
    # for both models and with weights, and R's generator is left alone
    set.seed(5)
    n <- 12
    d <- box_dist(matrix(rnorm(3 * n), n), matrix(runif(3 * n, 0, 0.3), n))
    noise <- matrix(exp(rnorm(n * n, sd = 0.15)), n)
    noise <- pmin(noise, t(noise))
    w <- matrix(runif(n * n, 0.5, 2), n)
    w <- w + t(w)
    for (model in c("box", "sphere")) for (weights in list(NULL, w)) {
        fits <- lapply(c(1L, 2L, 5L), function(k) withr::with_options(
            list(Tavrex.threads = k), {
                set.seed(11)
                f <- suppressMessages(imds(d$lower * noise, d$upper * noise,
                                           model = model, ndim = 2,
                                           weights = weights))
                f$call <- NULL
                list(f, runif(1))
            }))
        expect_gt(fits[[1]][[1]]$search$moves, 0)
        for (k in 2:3) expect_identical(fits[[k]], fits[[1]])
    }
})

test_that("an error inside a fit on threads leaves the next fits whole", {
    # L-BFGS-B stops with an R error on a non-finite stress, its pool of
    # threads running: the pool must be stopped and put out of scope, so
    # that the next fits (several blocks on the threads) are unchanged
    set.seed(2)
    n <- 300
    conf <- matrix(rnorm(2 * n), n)
    d <- box_dist(conf, matrix(runif(2 * n, 0, 0.2), n))
    par <- c(conf, rep(0.1, 2 * n))
    call <- function(par, threads)
        Tavrex:::engineLbfgs(Tavrex:::engineDims(n, 2L, "box"), par, d$lower,
                             d$upper, NULL, 1, FALSE, threads,
                             Tavrex:::lbfgsControl(1, 10, 1e7, TRUE))
    one <- call(par, 1L)
    bad <- par
    bad[3] <- NaN
    for (k in 1:3)
        expect_error(call(bad, 4L), "finite values")
    expect_identical(call(par, 4L), one)
    expect_identical(call(par, 2L), one)
})

test_that("L-BFGS-B run from the engine takes optim()'s iterations bit for bit", {
    # without a trace the objective is evaluated in the engine and R's
    # lbfgsb() calls it directly; with one, optim() calls the same objective
    # written in R: the two must agree in every bit, for both models, both
    # parametrisations of the sizes, and with weights (a zero among them)
    set.seed(8)
    n <- 9
    d <- box_dist(matrix(rnorm(2 * n), n), matrix(runif(2 * n, 0, 0.4), n))
    lower <- d$lower * runif(n * n, 0.7, 1)
    lower <- pmin(lower, t(lower))
    w <- matrix(runif(n * n, 0.5, 2), n)
    w <- w + t(w)
    w[2, 5] <- w[5, 2] <- 0
    start <- list(conf = matrix(rnorm(2 * n), n))
    for (model in c("box", "sphere")) for (sizes in c("root", "bounded")) {
        diss <- Tavrex:::standardScale(Tavrex:::checkDissPair(lower, d$upper))
        diss$weights <- w
        up <- upper.tri(w)
        ctl <- list(model = model, itmax = 500L, eps = 1e-10, sizes = sizes,
                    norm = sum(w[up] * (diss$lower[up]^2 + diss$upper[up]^2)) *
                        Tavrex:::dissInv(diss)^2,
                    print_every = 1000L)
        start$size <- if (model == "box") matrix(0.2, n, 2) else rep(0.2, n)
        quiet <- Tavrex:::fitLbfgs(start, diss, c(ctl, verbose = FALSE))
        out <- capture.output(traced <- Tavrex:::fitLbfgs(
            start, diss, c(ctl, verbose = TRUE)))
        expect_gt(quiet$niter, 10)
        expect_identical(quiet, traced, info = paste(model, sizes))
    }
})

test_that("the .Call entries refuse what a call needs and lacks, naming it", {
    # each case: the routine, a valid argument list, the argument replaced
    # and the word the error must name (these used to read a null pointer
    # or run L-BFGS with no memory)
    n <- 4L
    p <- 2L
    d <- random_diss(n, seed = 3)
    set.seed(4)
    par <- c(rnorm(n * p), runif(n * p, 0.1, 0.5))
    dims <- Tavrex:::engineDims(n, p, "box")
    fit5 <- Tavrex:::lbfgsControl(1, 10, 1e7, FALSE)
    batch <- list(norm = 1, itmax = 10L, tol = 1e-10, memory = 10L,
                  rootFloor = 1e-4, budget = 0, stage = 1L, patience = 1L,
                  gain = 1e-3, sameTol = 1e-5, exact = 1e-12, confirm = 2L,
                  kinds = 7L, bothSizes = 1L, moveTol = 0, adopt = 1e-5,
                  tunnel = 0L, tunnelChains = 1L, tunnelHeight = 1,
                  dims = p)
    starts <- matrix(par)
    shake <- c(0.05, 0.2)
    stress <- list(dims, par, d$lower, d$upper, NULL, 1, TRUE, TRUE, 1L)
    lbfgs <- list(dims, par, d$lower, d$upper, NULL, 1, TRUE, 1L, fit5)
    search <- list(dims, starts, d$lower, d$upper, NULL, 1, 1L, batch, shake)
    nested <- list(c(dims, levels = 1L), par, list(d$lower), list(d$upper),
                   NULL, 1, 1, TRUE, TRUE, 1L)
    cases <- list(
        list("tavrex_stress", stress, 2L, NULL, "'par'"),
        list("tavrex_stress", stress, 3L, NULL, "'lower'"),
        list("tavrex_distances", list(dims, par, 1L, NULL), 2L, NULL, "'par'"),
        list("tavrex_lbfgs", lbfgs, 3L, NULL, "'lower'"),
        list("tavrex_lbfgs", lbfgs, 9L, replace(fit5, "lmm", 0L), "lmm"),
        list("tavrex_lbfgs", lbfgs, 9L, replace(fit5, "lmm", 1000000000L), "lmm"),
        list("tavrex_lbfgs", lbfgs, 9L, replace(fit5, "maxit", NA_integer_), "maxit"),
        list("tavrex_nested_stress", nested, 2L, NULL, "'par'"),
        list("tavrex_search", search, 3L, NULL, "'lower'"),
        list("tavrex_search", search, 8L, replace(batch, "memory", 0L), "memory"))
    ns <- asNamespace("Tavrex")
    for (cs in cases) {
        routine <- get(paste0("C_", cs[[1]]), envir = ns)$address
        args <- cs[[2]]
        expect_no_error(do.call(.Call, c(list(routine), args)))
        if (is.null(cs[[4]])) args[cs[[3]]] <- list(NULL) else args[[cs[[3]]]] <- cs[[4]]
        expect_error(do.call(.Call, c(list(routine), args)), cs[[5]],
                     fixed = TRUE, info = cs[[1]])
    }
})
