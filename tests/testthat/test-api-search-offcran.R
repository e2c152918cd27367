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
