# Off CRAN (the second pass of `make test`): every method interrupted, each
# from inside its run (see interruptCase()) so that no fit can finish first
# on a fast machine. The seconds from the interrupt to the end of the child
# are measured by bench/interrupt.R; here they are only bounded, generously.

test_that("every method and tool honours an interrupt from inside its run", {
    skip_on_os("windows")
    skip_on_cran()
    skip_if_not_installed("callr")
    h <- quote(hdiss(list(d$lower, 0.8 * d$lower), list(d$upper, 1.2 * d$upper)))
    two <- quote(list(d, list(lower = 0.9 * d$lower, upper = 1.1 * d$upper)))
    cases <- list(
        # the default strategy: the native batch and search, every start
        # by L-BFGS-B, and short runs with the best start finished
        auto = list(quote(imds(d$lower, d$upper, eps = 0)), "searchBatch", 80),
        auto_full = list(quote(imds(d$lower, d$upper, eps = 0)),
                         "lbfgsEngine", 150),
        auto_large = list(quote(imds(d$lower, d$upper, eps = 0)),
                          "lbfgsEngine", 600),
        lbfgs = list(quote(imds(d$lower, d$upper, method = "lbfgs",
                                itmax = 1e6, eps = 0)), "lbfgsEngine", 300),
        bfgs = list(quote(imds(d$lower, d$upper, method = "bfgs", itmax = 1e6,
                               eps = 0)), "fitBfgs", 60),
        box = list(quote(imds(d$lower, d$upper, method = "majorization",
                              itmax = 1e6, eps = 0)), "solverCall", 400),
        sphere = list(quote(imds(d$lower, d$upper, model = "sphere",
                                 method = "majorization", itmax = 1e6,
                                 eps = 0)), "solverCall", 400),
        nested = list(bquote(imds(.(h), eps = 0)), "searchBatch", 60),
        nested_lbfgs = list(bquote(imds(.(h), method = "lbfgs", itmax = 1e6,
                                        eps = 0)), "fitNestedStart", 300),
        sources = list(bquote(imds(.(two), eps = 0)), "searchBatch", 60),
        sources_large = list(bquote(imds(.(two), eps = 0)), "fitSourceStart",
                             300),
        # the judging tools refit in R, one fit after another (drawing their
        # seeds from the caller's stream)
        permtest = list(quote(imds_permtest(imds(d$lower, d$upper, itmax = 20),
                                            nrep = 1e4)), "callImds", 30,
                        FALSE),
        jackknife = list(quote(imds_jackknife(imds(d$lower, d$upper,
                                                   itmax = 20))),
                         "callImds", 30, FALSE),
        scree = list(quote(imds_scree(d, ndim = 1:3)), "callImds", 30, FALSE),
        randomstress = list(quote(imds_randomstress(30, nrep = 1e4)),
                            "callImds", 30, FALSE))
    for (case in cases)
        interruptCase(case[[1]], case[[2]], case[[3]],
                      stream = length(case) < 4L || case[[4L]])
})

test_that("majorization is interrupted inside one decomposition of 1000 objects", {
    skip_on_os("windows")
    skip_on_cran()
    skip_if_not_installed("callr")
    # one iteration of 1000 boxes is two decompositions of 1000 x 1000, many
    # seconds each with the reference LAPACK: the solver's forked copy is
    # killed in the middle of one; the bound is generous for a loaded machine
    latency <- interruptCase(quote(imds(d$lower, d$upper,
                                        method = "majorization")),
                             "solverCall", 1000, after = 1)
    expect_lt(latency, 5)
})
