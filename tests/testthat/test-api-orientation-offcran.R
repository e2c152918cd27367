# Off CRAN: the canonical orientation under a future plan, whose workers
# fit the starts the calling process drew.

test_that("the picture under a multisession plan is that of one process", {
    skip_on_cran()
    skip_if_not_installed("future.apply")
    skip_under_valgrind()
    set.seed(7)
    X <- matrix(rnorm(24), 12)
    d <- sphere_dist(X, runif(12, 0, 0.3))
    L <- d$lower * exp(0.05 * outer(sin(1:12), cos(1:12)))
    d <- list(lower = (L + t(L)) / 2, upper = d$upper)
    d$upper <- pmax(d$upper, d$lower)
    fits <- function() lapply(c("box", "sphere"), function(model) {
        set.seed(8)
        imds(d, model = model, method = "lbfgs", nstart = 4)
    })
    one <- fits()
    oplan <- future::plan(future::multisession, workers = 2)
    on.exit(future::plan(oplan), add = TRUE)
    withr::local_options(Tavrex.sendSeconds = 0)
    two <- fits()
    for (k in 1:2) {
        keep <- c("conf", if (k == 1) "halfwidth" else "radius", "starts")
        expect_identical(two[[k]][keep], one[[k]][keep])
        expect_equal(colMeans(two[[k]]$conf), c(D1 = 0, D2 = 0),
                     tolerance = 1e-12)
        expect_true(all(colSums(two[[k]]$conf^3) > 0))
    }
})
