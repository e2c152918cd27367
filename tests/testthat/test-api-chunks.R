# A long majorization fit runs in chunks, re-centred between them; the user
# sees the iteration count, history and progress lines of one long run.

test_that("a chunked fit prints the progress of one solver run", {
    set.seed(8)
    X <- matrix(stats::rnorm(20), 10)
    d <- box_dist(X, matrix(stats::runif(20, 0.1, 0.3), 10))
    d$upper <- d$upper * 1.05
    cases <- list(list(model = "sphere", itmax = 250L, eps = 0),
                  list(model = "box", itmax = 5000L, eps = 1e-9))
    for (case in cases) {
        sphere <- case$model == "sphere"
        start <- if (sphere) list(conf = X + 0.3, radius = rep(0.2, 10))
                 else list(conf = X + 0.3, halfwidth = matrix(0.2, 10, 2))
        out <- capture.output(fit <- imds(d, model = case$model,
            method = "majorization", init = start, verbose = TRUE,
            print_every = 50, itmax = case$itmax, eps = case$eps))
        # the same run in one call of the solver, on the same scale
        sc <- fit$scale
        norm <- sum((d$lower / sc)[upper.tri(d$lower)]^2 +
                    (d$upper / sc)[upper.tri(d$upper)]^2)
        one <- capture.output(ref <- .C(if (sphere) "mmSph" else "mmBox",
            X = as.double(start$conf / sc),
            size = as.double(if (sphere) start$radius else start$halfwidth) / sc,
            stress = double(case$itmax + 1), double(100), double(100),
            as.double(d$lower / sc), as.double(d$upper / sc),
            case$eps * norm, 1L, 0L, 10L, 2L, case$itmax, 50L,
            PACKAGE = "Tavrex"))
        # the trace shows the iterations the solver shows, the start first,
        # with its stress normalized, and ends as the solver ended
        steps <- grep("^  iteration", out, value = TRUE)
        at <- as.integer(sub("^  iteration +([0-9]+) .*", "\\1", steps))
        shown <- grep("^iter [0-9]+ ", one, value = TRUE)
        expect_identical(at, c(0L, as.integer(sub("^iter ([0-9]+) .*", "\\1",
                                                    shown))), info = case$model)
        expect_equal(as.numeric(sub(".* normalized stress ", "", steps)),
                     ref$stress[at + 1] / norm, tolerance = 1e-6,
                     info = case$model)
        expect_identical(out[length(out)], sprintf(
            "  %s after %d iterations: normalized stress %s",
            if (one[length(one)] == "converged") "converged" else "stopped",
            fit$niter, sprintf("%.6e", fit$stress.norm)), info = case$model)
        expect_gt(fit$niter, 100L)
        expect_equal(fit$history, sc^2 * ref$stress[seq_len(fit$niter + 1L)],
                     tolerance = 1e-9, info = case$model)
    }
    expect_true(fit$converged)
})
