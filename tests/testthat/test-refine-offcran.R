# Off CRAN: imds_refine() with its passes over the pairs sent to the
# workers of a plan (the size from which they go there lowered through
# the option Tavrex.refineWorkersNobj) gives the fit of one process, bit
# for bit; a failing worker leaves a clear error and no half-refined fit.

## An interval table of n rows near a plane (as test-refine.R's), and its
## landmark fit without the n x n distances, so that the refined stress
## and shares come from the engine's last pass too.
refine_fixture <- function(n, model, seed) {
    set.seed(seed)
    x <- matrix(rnorm(2 * n), n, 2) %*% matrix(rnorm(6), 2, 3)
    h <- matrix(runif(n * 3, 0.05, 0.4), n, 3)
    d <- quiet_fit(idiss(cbind(x - h, x + h), lower_cols = 1:3, upper_cols = 4:6))
    set.seed(seed + 1)
    fit <- quiet_fit(imds(d, model = model, landmarks = 25))
    fit$lowerDist <- fit$upperDist <- NULL
    fit
}

refine_keep <- c("conf", "halfwidth", "radius", "stress.raw", "stress.norm",
                 "spp", "refined")

test_that("refinement under multisession(2) and a cluster plan of two local workers is the same to the bit", {
    skip_on_cran()
    skip_if_not_installed("future.apply")
    skip_under_valgrind()
    withr::local_options(Tavrex.refineWorkersNobj = 50L)
    # 330 objects: 6 blocks of 64 rows, 6 groups, in sets of 3 and 3
    fits <- list(box = refine_fixture(330, "box", 21),
                 sphere = refine_fixture(330, "sphere", 22))
    run <- function() lapply(fits, imds_refine, maxit = 6)
    one <- withr::with_options(list(Tavrex.threads = 1L), run())
    three <- withr::with_options(list(Tavrex.threads = 3L), run())
    oplan <- future::plan(future::multisession, workers = 2)
    on.exit(future::plan(oplan), add = TRUE)
    multi <- run()
    future::plan(future::cluster, workers = rep("localhost", 2L))
    cluster <- run()
    future::plan(future::sequential)
    for (m in names(fits)) {
        expect_identical(three[[m]][refine_keep], one[[m]][refine_keep])
        expect_identical(multi[[m]][refine_keep], one[[m]][refine_keep])
        expect_identical(cluster[[m]][refine_keep], one[[m]][refine_keep])
        expect_gt(one[[m]]$refined$iterations, 0L)
    }
})

test_that("a worker that fails stops the refinement with a clear error; the fit is unchanged and the plan still serves", {
    skip_on_cran()
    skip_if_not_installed("future.apply")
    skip_under_valgrind()
    withr::local_options(Tavrex.refineWorkersNobj = 50L)
    fit <- refine_fixture(200, "box", 23)
    copy <- fit
    want <- withr::with_options(list(Tavrex.threads = 1L), imds_refine(fit, maxit = 4))
    oplan <- future::plan(future::multisession, workers = 2)
    on.exit(future::plan(oplan), add = TRUE)
    # the first evaluation, one inside the iterations, and the last pass
    for (at in c(1L, 3L, want$refined$evaluations + 1L)) {
        res <- NULL
        expect_error(
            withr::with_options(list(Tavrex.refineFault = at),
                                res <- imds_refine(fit, maxit = 4)),
            paste0("^imds_refine\\(\\): a worker failed while summing the pairs ",
                   "\\(the fit is not changed\\): a fault injected into a worker"))
        expect_null(res)
        expect_identical(fit, copy)
    }
    expect_identical(imds_refine(fit, maxit = 4)[refine_keep], want[refine_keep])
})

test_that("an interrupt while the workers sum the pairs leaves the fit unchanged and the plan serving", {
    skip_on_cran()
    skip_if_not_installed("future.apply")
    skip_if_not_installed("callr")
    skip_under_valgrind()
    fit <- refine_fixture(200, "box", 25)
    want <- withr::with_options(list(Tavrex.threads = 1L), imds_refine(fit, maxit = 4))
    # in a child R: the interrupt sent to itself as the second pass goes out
    out <- callr::r(function(fit, keep) {
        library(Tavrex)
        options(Tavrex.refineWorkersNobj = 50L)
        future::plan(future::multisession, workers = 2)
        copy <- fit
        assign("passes", 0, globalenv())
        trace("future_lapply", where = asNamespace("future.apply"), print = FALSE,
              tracer = quote({
                  assign("passes", passes + 1, globalenv())
                  if (passes == 2) tools::pskill(Sys.getpid(), tools::SIGINT)
              }))
        res <- tryCatch({
            imds_refine(fit, maxit = 4)
            "finished"
        }, interrupt = function(e) "interrupt",
        error = function(e) conditionMessage(e))
        untrace("future_lapply", where = asNamespace("future.apply"))
        list(res = res, unchanged = identical(fit, copy),
             again = imds_refine(fit, maxit = 4)[keep])
    }, args = list(fit = fit, keep = refine_keep))
    expect_true(out$res %in% c("interrupt", paste(
        "imds_refine(): interrupted while the workers summed the pairs",
        "(the fit is not changed)")), label = out$res)
    expect_true(out$unchanged)
    expect_identical(out$again, want[refine_keep])
})

test_that("refinement reports a step per iteration through progressr, in one process and under a plan", {
    skip_on_cran()
    skip_if_not_installed("progressr")
    skip_if_not_installed("future.apply")
    skip_under_valgrind()
    withr::local_options(Tavrex.refineWorkersNobj = 50L, progressr.enable = TRUE)
    fit <- refine_fixture(150, "sphere", 24)
    steps <- function() {
        seen <- character()
        ref <- progressr::with_progress(withCallingHandlers(
            imds_refine(fit, maxit = 3, tol = 0),
            progression = function(p) seen <<- c(seen, p$type)),
            handlers = progressr::handler_void())
        list(seen = seen, iterations = ref$refined$iterations)
    }
    here <- steps()
    expect_identical(here$iterations, 3L)
    expect_identical(here$seen, c("initiate", rep("update", 3), "finish"))
    oplan <- future::plan(future::multisession, workers = 2)
    on.exit(future::plan(oplan), add = TRUE)
    expect_identical(steps(), here)
    # no iteration, no progress
    expect_silent(imds_refine(fit, maxit = 0))
})
