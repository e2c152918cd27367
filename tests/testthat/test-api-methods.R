# The fitted object, its methods and the console behaviour of imds().

methods_fixture <- function() {
    set.seed(4)
    conf <- matrix(stats::rnorm(16), 8, 2,
                   dimnames = list(paste0("o", 1:8), NULL))
    d <- box_dist(conf, matrix(stats::runif(16, 0, 0.4), 8, 2))
    # perturb so that the fit is not exact and every object has stress
    set.seed(5)
    e <- matrix(stats::runif(64, 0, 0.3), 8)
    e <- e + t(e)
    diag(e) <- 0
    list(lower = d$lower, upper = d$upper + e)
}

test_that("the fitted object holds consistent distances, stress and spp", {
    d <- methods_fixture()
    up <- upper.tri(d$lower)
    norm <- sum(d$lower[up]^2 + d$upper[up]^2)
    for (model in c("box", "sphere")) for (method in c("majorization", "bfgs")) {
        info <- paste(model, method)
        fit <- imds(d$lower, d$upper, model = model, method = method)
        expect_s3_class(fit, "imds")
        expect_identical(fit$lowerDiss, d$lower)
        dist <- if (model == "box") box_dist(fit$conf, fit$halfwidth)
                else sphere_dist(fit$conf, fit$radius)
        expect_equal(fit$lowerDist, dist$lower, tolerance = 1e-12, info = info)
        expect_equal(fit$upperDist, dist$upper, tolerance = 1e-12, info = info)
        expect_identical(fit$lowerDist, t(fit$lowerDist))
        stress <- sum((d$lower - fit$lowerDist)[up]^2 +
                      (d$upper - fit$upperDist)[up]^2)
        expect_equal(fit$stress.raw, stress, info = info)
        expect_equal(fit$stress, sqrt(stress / norm), info = info)
        expect_equal(fit$stress.norm, stress / norm, info = info)
        # each pair's term split in halves between its two objects
        terms <- (d$lower - fit$lowerDist)^2 + (d$upper - fit$upperDist)^2
        expect_equal(fit$spp, 100 * rowSums(terms) / 2 / stress,
                     info = info)
        expect_equal(sum(fit$spp), 100)
        expect_identical(names(fit$spp), paste0("o", 1:8))
        expect_identical(dim(fit$conf), c(8L, 2L))
        if (model == "box") {
            expect_identical(dimnames(fit$halfwidth), dimnames(fit$conf))
            expect_null(fit$radius)
        } else {
            expect_identical(names(fit$radius), paste0("o", 1:8))
            expect_null(fit$halfwidth)
        }
        expect_identical(fitted(fit), list(lower = fit$lowerDist,
                                           upper = fit$upperDist))
        res <- residuals(fit)
        expect_identical(res$upper, fit$upperDiss - fit$upperDist)
        expect_identical(res$lower, fit$lowerDiss - fit$lowerDist)
        expect_identical(c(fit$model, fit$method), c(model, method))
        expect_identical(c(fit$nobj, fit$ndim, fit$nstart), c(8L, 2L, 1L))
    }
})

test_that("print and summary report the fit", {
    d <- methods_fixture()
    fit <- imds(d$lower, d$upper, model = "sphere", method = "majorization",
                nstart = 1)
    out <- capture.output(print(fit))
    expect_true("Model: spheres (majorization) " %in% out)
    expect_true("Number of objects: 8 " %in% out)
    expect_true(sprintf("Stress (raw): %s ", format(fit$stress.raw, digits = 4)) %in% out)
    expect_true(sprintf("Stress (normalized): %s ", format(fit$stress.norm, digits = 4)) %in% out)
    expect_true(sprintf("Iterations: %d (converged)", fit$niter) %in% out)

    s <- summary(fit)
    expect_s3_class(s, "summary.imds")
    expect_identical(names(s$objects), c("D1", "D2", "radius", "stress.norm", "spp"))
    expect_equal(sum(s$objects$stress.norm), fit$stress.norm)
    expect_identical(rownames(s$objects), rownames(fit$conf))
    out <- capture.output(print(s))
    expect_identical(out[1], "Interval MDS: spheres fitted by majorization ")
    expect_match(out, "^o8 ", all = FALSE)

    box <- summary(imds(d$lower, d$upper, method = "majorization", itmax = 3,
                        nstart = 2))
    expect_identical(names(box$objects), c("D1", "D2", "h1", "h2", "stress.norm", "spp"))
    expect_match(capture.output(print(box)),
                 "on the best's path \\(not converged\\); 2 starts$", all = FALSE)
    # the quasi-Newton methods count gradient evaluations, not iterations
    qn <- imds(d$lower, d$upper, method = "lbfgs")
    expect_true(sprintf("Evaluations: %d (converged)", qn$niter) %in%
                capture.output(print(qn)))
})

test_that("print and summary give Stress-1, the root of the normalized stress", {
    d <- methods_fixture()
    fit <- imds(d$lower, d$upper, model = "sphere", method = "majorization")
    # worked figure: a normalized stress of 0.0025 is a Stress-1 of 0.05
    fit$stress.norm <- 0.0025
    fit$stress.raw <- 0.125
    expect_true("Stress-1: 0.05 " %in% capture.output(print(fit)))
    s <- summary(fit)
    expect_identical(s$fit$stress, 0.05)
    expect_true("Stress: normalized 0.0025, Stress-1 0.05 (raw 0.125)" %in%
                capture.output(print(s)))
})

test_that("each column of the summary table has one fixed format", {
    tab <- data.frame(D1 = c(-0.685721, 0.842344), D2 = c(0.05, -0.43),
                      h1 = c(8.844e-02, 1.193e-09),
                      stress.norm = c(4.474e-4, 3.82e-5), spp = c(35.221, 3.004),
                      row.names = c("a", "b"))
    out <- formatObjects(tab, digits = 4)
    # coordinates and sizes share four decimals (0.8423 has four digits), the
    # tiny half-width shows as zero; the stress and spp have their own
    expect_identical(unname(out["b", ]),
                     c("0.8423", "-0.4300", "0.0000", "0.0000382", "3.00"))
    expect_identical(unname(out["a", ]),
                     c("-0.6857", "0.0500", "0.0884", "0.0004474", "35.22"))
    expect_identical(colnames(out), names(tab))
    printed <- capture.output(print(summary(imds(oils_idiss())), digits = 4))
    expect_false(any(grepl("e-", printed)))
})

test_that("solver output is hidden unless verbose, and exact when shown", {
    d <- methods_fixture()
    sinks <- sink.number()
    expect_silent(imds(d$lower, d$upper, model = "sphere"))
    out <- capture.output(fit <- imds(d$lower, d$upper, model = "box",
                                      method = "majorization", nstart = 1,
                                      verbose = TRUE, print_every = 1,
                                      itmax = 2, eps = 0))
    # the trace shows the normalized stress, which the history gives in
    # the data's units times stress.norm / stress
    h <- sprintf("%.6e", fit$history * fit$stress.norm / fit$stress.raw)
    expect_identical(out, c("start 1 of 1 (torgerson)",
                            sprintf("  iteration     %d  normalized stress %s",
                                    0:2, h),
                            sprintf(paste("  stopped after 2 iterations:",
                                          "normalized stress %s"), h[3])))
    expect_false(fit$converged)
    out <- capture.output(fit <- imds(d$lower, d$upper, model = "sphere",
                                      method = "majorization", nstart = 1,
                                      verbose = TRUE, print_every = 1000))
    expect_match(out[length(out)], sprintf(
        "^  converged after %d iterations: normalized stress %s$", fit$niter,
        sprintf("%.6e", fit$stress.norm)))
    expect_true(fit$converged)
    expect_identical(sink.number(), sinks)
})

test_that("the end of a native run is read from its closing lines", {
    outcome <- Tavrex:::solverOutcome
    expect_true(outcome(c("initial value 3.000000", "iter (final) 4 stress = 1.000000",
                          "converged"), 8L, 4L))
    expect_false(outcome(c("initial value 3.000000", "final (iter 5) stress = 1.000000",
                           "stopped after 5 iterations"), 8L, 5L))
    err <- expect_error(outcome(c("initial value 3.000000", "Error (SVD) code 7"), 8L, 2L),
                        "code 7 in iteration 3", class = "tavrex_svd_error")
    err <- expect_error(outcome("Error (memory) cannot obtain workspace of 123456789 bytes",
                                46340L, 0L),
                        "123,456,789 bytes", class = "tavrex_memory_error")
    cond <- tryCatch(outcome(c("initial value 3.000000", "iter 1 stress = 2.000000"), 8L, 1L),
                     interrupt = function(e) e)
    expect_s3_class(cond, "interrupt")
    expect_identical(conditionMessage(cond), "interrupted")
})

test_that("summary gives the Herfindahl index of the stress per point", {
    d <- methods_fixture()
    fit <- imds(d$lower, d$upper)
    expect_equal(summary(fit)$fit$herfindahl, sum((fit$spp / 100)^2))
    # worked numbers for eight objects: shares 0.4, 0.2, 0.1, 0.1 and four of
    # 0.05 give 0.16 + 0.04 + 0.01 + 0.01 + 4 * 0.0025 = 0.23; even shares
    # give 1/8; one object carrying all the stress gives 1
    cases <- list(list(spp = c(40, 20, 10, 10, 5, 5, 5, 5), h = 0.23, shown = "0.23"),
                  list(spp = rep(12.5, 8), h = 1 / 8, shown = "0.125"),
                  list(spp = c(0, 0, 100, 0, 0, 0, 0, 0), h = 1, shown = "1"))
    for (cs in cases) {
        fit$spp[] <- cs$spp
        s <- summary(fit)
        expect_equal(s$fit$herfindahl, cs$h, tolerance = 1e-15)
        expect_true(paste0("Stress per point: Herfindahl index ", cs$shown,
                           " (0.125 if even, 1 if on one object)")
                    %in% capture.output(print(s)), info = cs$shown)
    }
})
