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
