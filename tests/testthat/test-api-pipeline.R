# The one fitting driver, over a model that fills in the contract of
# R/model.R: its paths, its failure policy, its verbose lines and its
# result tail are the same for every model.

# A model of its own kind whose "fits" are set by a table: start k ends at
# stress[k] (NA: its fit fails with a quasi-Newton error), each start's own
# stress is start0[k]. n = 150 objects: every start fitted to the end by
# the driver (no batch).
toy_model <- function(stress, start0, method = "auto", verbose = FALSE,
                      n = 150L)
{
    k <- length(stress)
    starts <- lapply(seq_len(k), function(i)
        list(init = if (i == 1L) "torgerson" else "random", id = i,
             conf = matrix(i, 2, 1), size = c(0, 0)))
    asFit <- function(s, value, niter)
        list(id = s$id, conf = s$conf, size = s$size, stress = value,
             history = c(start0[s$id], rep(value, niter)), niter = niter,
             converged = niter > 0L)
    Tavrex:::newModel(
        kind = "toy", class = c("imds_toy", "imds"), n = n, p = 1L,
        shape = "sphere", labels = c("a", "b"), method = method,
        ctl = list(model = "sphere", method = method, itmax = 100L,
                   eps = 1e-10, norm = 2, verbose = verbose,
                   print_every = 100L),
        init = NULL, nstart = NULL, factor = 1, norm = 2,
        pack = NULL, unpack = NULL, call = NULL, kinds = NULL, work = 1,
        starts = function(init, nstart)
            Tavrex:::strategyStarts(starts, TRUE, k),
        fitStart = function(start, ctl) {
            if (is.na(stress[start$id]))
                stop(errorCondition("the quasi-Newton iterations stopped",
                                    class = "tavrex_optim_error"))
            asFit(start, stress[start$id], 3L)
        },
        startAsFit = function(start) asFit(start, start0[start$id], 0L),
        traces = FALSE, polish = NULL,
        result = function(run, common, call)
            c(list(stress.norm = run$fits[[run$best]]$stress / 2,
                   table = run$table, best = run$best), common),
        settings = list(method = method))
}

test_that("one failure policy for every model: a failed start is left out, a worse fit replaced by its start", {
    # start 2 fails, start 3 ends above its start (0.8 > 0.5) and is
    # replaced by it; start 4 is the best
    m <- toy_model(stress = c(0.6, NA, 0.8, 0.4), start0 = c(1, 1, 0.5, 1))
    expect_warning(
        fit <- quiet_fit(Tavrex:::fitModel(m, quote(imds(toy)))),
        paste0("1 of 4 starts failed and were left out (start 2, random: ",
               "the quasi-Newton iterations stopped)"), fixed = TRUE)
    expect_s3_class(fit, c("imds_toy", "imds"), exact = TRUE)
    expect_identical(fit$best, 4L)
    expect_identical(fit$table$stress, c(0.6, NA, 0.5, 0.4))
    expect_identical(fit$table$niter, c(3L, NA, 0L, 3L))
    expect_identical(fit$table$converged, c(TRUE, FALSE, FALSE, TRUE))
    # the confidence of the starts' table: one start at the lowest stress
    expect_identical(fit$confidence[c("nbest", "nstart", "nmove")],
                     list(nbest = 1L, nstart = 4L, nmove = 0L))
    # every start failing stops the fit with the first start's error
    m <- toy_model(stress = c(NA, NA), start0 = c(1, 1))
    expect_error(Tavrex:::fitModel(m, NULL), class = "tavrex_optim_error")
})

test_that("the driver's verbose lines and confidence message are the same for every model", {
    m <- toy_model(stress = c(0.6, 0.4, 0.8), start0 = c(1, 1, 1),
                   verbose = TRUE)
    msg <- NULL
    out <- capture.output(fit <- withCallingHandlers(
        Tavrex:::fitModel(m, NULL),
        tavrex_confidence_message = function(e) {
            msg <<- conditionMessage(e)
            invokeRestart("muffleMessage")
        }))
    expect_identical(out, c(
        "start 1 of 3 (torgerson) converged after 3 evaluations: normalized stress 3.000000e-01",
        "start 2 of 3 (random) converged after 3 evaluations: normalized stress 2.000000e-01",
        "start 3 of 3 (random) converged after 3 evaluations: normalized stress 4.000000e-01",
        "best: start 2 of 3 (random), normalized stress 2.000000e-01"))
    expect_match(msg, "reached from one of 3 starts; .* \\(nstart = 6\\)")
    # beyond 200 objects the starts run a short way and the best is
    # finished, named on the console; no count of minima, no message
    m <- toy_model(stress = c(0.6, 0.4), start0 = c(1, 1), verbose = TRUE,
                   n = 250L)
    expect_silent(out <- capture.output(fit <- Tavrex:::fitModel(m, NULL)))
    expect_identical(out[3:4], c(
        "finishing start 2 of 2 (random)",
        "  converged after 6 evaluations: normalized stress 2.000000e-01"))
})

test_that("several sources report their starts, search and best as every model does", {
    set.seed(3)
    X <- matrix(rnorm(24), 12)
    src <- lapply(1:2, function(k)
        box_dist(sweep(X, 2, c(1, k), "*"), matrix(0.1, 12, 2)))
    out <- capture.output(fit <- quiet_fit(imds(src, verbose = TRUE)))
    k <- nrow(fit$starts) - (fit$starts$init[nrow(fit$starts)] == "search")
    expect_match(out[1], sprintf("^start  1 of %d \\(pooled\\) (converged|stopped) after [0-9]+ evaluations?: normalized stress [0-9.]+e[-+][0-9]+$", k))
    expect_match(out[length(out)], sprintf(
        "^best: start +[0-9]+ of %d \\(.+\\), normalized stress %s$",
        nrow(fit$starts), sprintf("%.6e", fit$stress.norm)))
    if (fit$search$moves > 0L)
        expect_match(out[length(out) - 1L], "^search: [0-9]+ rounds, ")
})

test_that("nested fits are imds fits, and the judging tools name each kind of fit", {
    h <- suppressMessages(hdiss(iris, group = "Species"))
    fit <- quiet_fit(imds(h, nstart = 4))
    expect_s3_class(fit, c("imds_nested", "imds"), exact = TRUE)
    expect_named(fitted(fit), fit$levels$level)
    expect_identical(fitted(fit)[[1L]],
                     list(lower = fit$lowerDist[[1L]],
                          upper = fit$upperDist[[1L]]))
    set.seed(1)
    p <- imds_permtest(fit, nrep = 2)
    expect_identical(capture.output(print(p))[1L],
                     "Permutation test of a nested interval MDS fit (box, 2 dimensions)")
    set.seed(2)
    X <- matrix(rnorm(16), 8)
    src <- lapply(1:2, function(k)
        box_dist(sweep(X, 2, c(1, k), "*"), matrix(0.1, 8, 2)))
    fs <- quiet_fit(imds(src))
    expect_identical(capture.output(print(imds_jackknife(fs)))[1L],
                     "Jackknife of an interval MDS fit of several sources (box, 8 objects)")
})

test_that("the engine reads a problem's sizes and a fit's settings by name", {
    d <- box_dist(matrix(c(0, 1, 3, 0, 2, 1), 3), matrix(0.1, 3, 2))
    par <- c(0, 1, 3, 0, 2, 1, rep(0.1, 6))
    dims <- Tavrex:::engineDims(3, 2, "box")
    expect_identical(dims, list(n = 3L, p = 2L, shape = 0L))
    one <- Tavrex:::enginePass(dims, par, d$lower, d$upper, NULL, 1, FALSE,
                               FALSE, 1L)
    # the same sizes in another order of the list
    two <- Tavrex:::enginePass(dims[c(3, 1, 2)], par, d$lower, d$upper, NULL,
                               1, FALSE, FALSE, 1L)
    expect_identical(one, two)
    expect_lt(one, 1e-20)
    expect_error(Tavrex:::enginePass(dims[-3], par, d$lower, d$upper, NULL,
                                     1, FALSE, FALSE, 1L),
                 "the list lacks 'shape'", fixed = TRUE)
    ctl <- Tavrex:::lbfgsControl(1, 10, 1e7, FALSE)
    ctl$lmm <- NULL
    expect_error(Tavrex:::engineLbfgs(dims, sqrt(par), d$lower, d$upper, NULL,
                                      1, TRUE, 1L, ctl),
                 "the list lacks 'lmm'", fixed = TRUE)
    # the shapes' codes are the engine's: a sphere of radius 0.1 at each
    # centre is not a box
    sph <- Tavrex:::engineDistances(matrix(c(0, 1, 3, 0, 2, 1), 3),
                                    rep(0.1, 3), "sphere")
    expect_equal(sph$lower, sphere_dist(matrix(c(0, 1, 3, 0, 2, 1), 3),
                                        rep(0.1, 3))$lower,
                 ignore_attr = TRUE)
})
