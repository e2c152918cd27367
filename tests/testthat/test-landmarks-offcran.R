# Off CRAN: the landmark route's placement sent in chunks to the workers of
# a multisession plan gives the fit of one process, bit for bit.

test_that("placement under plan(multisession, workers = 2) is the same to the bit, from a table and from matrices", {
    skip_on_cran()
    skip_if_not_installed("future.apply")
    skip_under_valgrind()
    withr::local_options(Tavrex.idissTableNobj = 30L, Tavrex.placeChunk = 7L)
    n <- 45
    tab <- randomIntervals(n, seed = 11)
    mats <- list(lower = as.matrix(tab, "lower"), upper = as.matrix(tab, "upper"))
    fits <- function() lapply(list(tab, mats), function(x) {
        set.seed(3)
        quiet_fit(imds(x, model = "sphere", landmarks = 12))
    })
    one <- fits()
    oplan <- future::plan(future::multisession, workers = 2)
    on.exit(future::plan(oplan), add = TRUE)
    # the caller's stream after the fit is where it is without the plan
    two <- fits()
    after <- runif(1)
    future::plan(future::sequential)
    again <- fits()
    expect_identical(runif(1), after)
    keep <- c("conf", "radius", "stress.raw", "stress.norm", "spp", "landmarks")
    for (k in 1:2)
        expect_identical(two[[k]][keep], one[[k]][keep])
    expect_identical(again[[1]][keep], one[[1]][keep])
})

test_that("placement under a cluster plan (two local workers, as over ssh) is the same to the bit", {
    skip_on_cran()
    skip_if_not_installed("future.apply")
    skip_under_valgrind()
    withr::local_options(Tavrex.idissTableNobj = 30L, Tavrex.placeChunk = 7L)
    n <- 40
    tab <- randomIntervals(n, seed = 12)
    fit <- function() {
        set.seed(4)
        quiet_fit(imds(tab, landmarks = 10))
    }
    one <- fit()
    oplan <- future::plan(future::cluster, workers = rep("localhost", 2L))
    on.exit(future::plan(oplan), add = TRUE)
    two <- fit()
    keep <- c("conf", "halfwidth", "stress.raw", "stress.norm", "landmarks")
    expect_identical(two[keep], one[keep])
})

test_that("the placement reports its chunks through progressr when the user has handlers", {
    skip_on_cran()
    skip_if_not_installed("progressr")
    # progressr reports outside interactive sessions only when enabled
    withr::local_options(Tavrex.placeChunk = 5L, progressr.enable = TRUE)
    set.seed(2)
    X <- matrix(rnorm(40), 20, 2)
    d <- box_dist(X, matrix(runif(40, 0.05, 0.2), 20, 2))
    seen <- character()
    progressr::with_progress(withCallingHandlers(
        quiet_fit(imds(d, landmarks = 8)),
        progression = function(p) seen <<- c(seen, p$type)),
        handlers = progressr::handler_void())
    # 12 objects placed in chunks of 5: three chunks, one step each
    expect_identical(seen, c("initiate", "update", "update", "update", "finish"))
    # without handlers nothing is shown
    expect_silent(quiet_fit(imds(d, landmarks = 8)))
})
