# Off CRAN (the second pass of `make test`): the judging tools under future
# plans give the sequential results.

test_that("parallel refits give the sequential results", {
    skip_if_not_installed("future.apply")
    skip_under_valgrind()
    skip_on_cran()
    no <- judgeNoise(7, seed = 3)
    fit <- imds(no$lower, no$upper, model = "sphere", method = "bfgs",
                nstart = 2)
    set.seed(5)
    seqNull <- imds_permtest(fit, nrep = 4)$null
    old <- future::plan(future::multisession, workers = 2)
    on.exit(future::plan(old), add = TRUE)
    set.seed(5)
    parNull <- imds_permtest(fit, nrep = 4)$null
    expect_identical(parNull, seqNull)
})

test_that("refits under a cluster plan give the sequential results", {
    skip_on_cran()
    skip_if_not_installed("future.apply")
    skip_under_valgrind()
    no <- judgeNoise(7, seed = 3)
    d <- idiss(no$lower, no$upper, scale = "none")
    fit <- imds(d, model = "box", nstart = 4)
    run <- function() {
        set.seed(9)
        list(pt = imds_permtest(fit, nrep = 3, nstart = 2)$null,
             rs = imds_randomstress(6, ndim = 1, nrep = 3, method = "bfgs",
                                    nstart = 2)$stress,
             sc = imds_scree(d, ndim = 1:2, nstart = 3)$stress,
             jk = imds_jackknife(fit)$positions,
             threads = Tavrex:::judgeApply(list(1, 2), function(x)
                 imds_threads(), FALSE, "x"))
    }
    seqRun <- run()
    old <- future::plan(future::cluster, workers = 2)
    on.exit(future::plan(old), add = TRUE)
    # refits this quick stay in the calling process; sent anyway here
    parRun <- withr::with_options(list(Tavrex.sendSeconds = 0), run())
    expect_identical(run()[1:4], seqRun[1:4])
    expect_identical(parRun[1:4], seqRun[1:4])
    # the first refit runs here; the engine runs on one thread inside the
    # workers
    expect_identical(unlist(parRun$threads)[2L], 1L)
})
