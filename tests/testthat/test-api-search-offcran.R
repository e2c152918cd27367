# Off CRAN (the second pass of `make test`): the search under a future plan.

test_that("the search gives the same fit under a multisession plan", {
    skip_on_cran()
    skip_if_not_installed("future.apply")
    d <- factor_table(2)
    set.seed(11)
    seed <- .Random.seed
    a <- suppressMessages(imds(d))
    oplan <- future::plan(future::multisession, workers = 2)
    on.exit(future::plan(oplan), add = TRUE)
    set.seed(11)
    p <- suppressMessages(imds(d))
    expect_identical(p[c("conf", "halfwidth", "starts", "confidence")],
                     a[c("conf", "halfwidth", "starts", "confidence")])
    expect_identical(.Random.seed, seed)
})

test_that("tunneling finds the lowest minimum known where the search misses", {
    # ChickWeight as intervals (the weights and times of each chick), spheres
    # in three dimensions: the starts and the search end at 2.44 times the
    # lowest normalized stress known (7.6333e-07, bench/best_small.rds) on
    # two streams of the strategy; the tunneling after the search reaches it
    skip_on_cran()
    cw <- datasets::ChickWeight[, c("weight", "Time")]
    chick <- datasets::ChickWeight$Chick
    span <- function(f) apply(cw, 2L, function(v) tapply(v, chick, f))
    d <- quiet_idiss(span(min), span(max))
    fit <- function() suppressMessages(imds(d, ndim = 3, model = "sphere"))
    # the same fit without the tunneling's tries
    ns <- asNamespace("Tavrex")
    tries <- ns$SEARCH_TUNNEL
    unlockBinding("SEARCH_TUNNEL", ns)
    on.exit({
        assign("SEARCH_TUNNEL", tries, envir = ns)
        lockBinding("SEARCH_TUNNEL", ns)
    }, add = TRUE)
    assign("SEARCH_TUNNEL", 0L, envir = ns)
    missed <- fit()
    expect_gt(missed$stress.norm, 2 * 7.6333e-07)
    expect_gt(missed$search$moves, 0L)
    assign("SEARCH_TUNNEL", tries, envir = ns)
    found <- fit()
    expect_lt(found$stress.norm, 1.01 * 7.6333e-07)
    expect_identical(utils::tail(found$starts$init, 1L), "search")
    expect_identical(found$confidence$nbest, 1L)
})
