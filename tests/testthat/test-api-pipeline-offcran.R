# Off CRAN (the second pass of `make test`): the starts of every model,
# beyond the batch, sent to the workers of a future plan give the fit of
# one process.

test_that("nested and several-source fits beyond 100 objects are the same under a multisession plan", {
    skip_on_cran()
    skip_if_not_installed("future.apply")
    skip_under_valgrind()
    set.seed(5)
    n <- 110L
    X <- matrix(rnorm(2 * n), n, 2)
    H <- matrix(runif(2 * n, 0.05, 0.2), n, 2)
    d1 <- box_dist(X, H)
    d2 <- box_dist(X, 2 * H)
    h <- hdiss(list(d1$lower, d2$lower), list(d1$upper, d2$upper))
    src <- list(a = d1, b = box_dist(X %*% diag(c(1, 2)), H %*% diag(c(1, 2))))
    one <- lapply(list(h, src), function(x) quiet_fit(imds(x, nstart = 3)))
    oplan <- future::plan(future::multisession, workers = 2)
    on.exit(future::plan(oplan), add = TRUE)
    withr::local_options(Tavrex.sendSeconds = 0)
    two <- lapply(list(h, src), function(x) quiet_fit(imds(x, nstart = 3)))
    for (k in 1:2) {
        keep <- c("conf", "halfwidth", "starts", "confidence", "stress.raw")
        expect_identical(two[[k]][keep], one[[k]][keep])
    }
})
