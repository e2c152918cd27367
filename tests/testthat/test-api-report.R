# What a fit says it did: its starts, the search's moves, the evaluations
# of the whole strategy and of the best's own path, its history, and the
# stresses as people read them.

report_fixture <- function()
{
    set.seed(1)
    X <- matrix(stats::rnorm(20), 10)
    d <- sphere_dist(X, stats::runif(10, 0, 0.3))
    L <- d$lower * exp(0.05 * outer(sin(1:10), cos(1:10)))
    L <- (L + t(L)) / 2
    list(lower = L, upper = pmax(d$upper, L), exact = d)
}

## The lines of print() from "Stress (normalized)" on, the blank end left
## out.
fit_lines <- function(fit)
{
    out <- capture.output(print(fit))
    out <- out[seq(grep("^Stress \\(normalized\\)", out), length(out))]
    out[nzchar(out)]
}

test_that("print says once what the fit did, for every path of the driver", {
    d <- report_fixture()
    one <- imds(d$lower, d$upper, method = "lbfgs")
    set.seed(2)
    three <- imds(d$lower, d$upper, method = "lbfgs", nstart = 3)
    auto <- quiet_fit(imds(d$lower, d$upper))
    exact <- quiet_fit(imds(d$exact, model = "sphere"))
    f4 <- function(x) format(signif(x, 4), digits = 4)
    stress <- function(f) c(
        sprintf("Stress (normalized): %s ", f4(f$stress.norm)),
        sprintf("Stress-1: %s ", f4(f$stress)),
        sprintf("Stress (raw): %s ", f4(f$stress.raw)))
    k <- auto$confidence
    cases <- list(
        list(one, c(stress(one), sprintf("Evaluations: %d (converged)",
                                         one$niter))),
        list(three, c(stress(three), "Starts: 3",
            sprintf("Evaluations: %.0f in all, %d on the best's path (converged)",
                    three$evaluations, three$niter),
            sprintf("Lowest stress reached from %d of 3 starts",
                    three$confidence$nbest))),
        list(auto, c(stress(auto),
            sprintf("Starts: 32, then %d moves of the search", k$nmove),
            sprintf("Evaluations: %.0f in all, %d on the best's path (converged)",
                    auto$evaluations, auto$niter),
            sprintf("Lowest stress reached from %d of 32 starts", k$nbest))),
        list(exact, c("Stress (normalized): < 1e-12 ", "Stress-1: < 1e-06 ",
            sprintf("Stress (raw): %s ", f4(exact$stress.raw)),
            "Starts: 31 (1 fitted: an exact fit ends the strategy)",
            sprintf("Evaluations: %.0f in all, %d on the best's path (converged)",
                    exact$evaluations, exact$niter),
            "Exact fit")))
    for (cs in cases)
        expect_identical(fit_lines(cs[[1]]), cs[[2]])
    # one count of starts everywhere: the search's row is not a start
    expect_identical(c(three$nstart, auto$nstart, exact$nstart),
                     c(3L, 32L, 31L))
    expect_identical(auto$confidence$nstart, 32L)
    expect_identical(capture.output(print(summary(three)))[4],
        sprintf("Evaluations: %.0f in all, %d on the best's path (converged); 3 starts",
                three$evaluations, three$niter))
    expect_identical(summary(auto)$fit[c("nstart", "nfitted", "nmove")],
                     data.frame(nstart = 32L, nfitted = 32L, nmove = k$nmove))
})

test_that("the evaluations are those of the whole strategy", {
    d <- report_fixture()
    set.seed(2)
    three <- imds(d$lower, d$upper, method = "lbfgs", nstart = 3)
    # each fit counts its start's pass: the table's counts plus one each
    expect_identical(three$evaluations, sum(three$starts$niter + 1))
    auto <- quiet_fit(imds(d$lower, d$upper))
    # the batch's starts and moves, and the sphere fit that made the
    # boxes' sphere start
    sc <- Tavrex:::standardScale(Tavrex:::checkDissPair(d$lower, d$upper))
    sphere <- Tavrex:::sphereStart(sc, 2L, list(
        model = "box", method = "lbfgs", itmax = 10000L, eps = 1e-10,
        norm = sc$norm, verbose = FALSE, print_every = 10L))
    expect_identical(auto$evaluations,
                     auto$search$evaluations + as.double(sphere$made))
    expect_gt(auto$evaluations, 40 * auto$niter)
})

test_that("the history is the best's own path from its start", {
    d <- report_fixture()
    for (fit in list(imds(d$lower, d$upper, method = "lbfgs"),
                     quiet_fit(imds(d$lower, d$upper)),
                     quiet_fit(imds(d$lower, d$upper, model = "sphere")))) {
        h <- fit$history
        expect_identical(length(h), fit$niter + 1L)
        # from the stress of a start down to the one returned
        expect_gt(h[1], 2 * fit$stress.raw)
        expect_equal(h[length(h)], fit$stress.raw, tolerance = 1e-8)
        expect_equal(min(h), fit$stress.raw, tolerance = 1e-8)
    }
    # the default fit's winner: its start's fit, then its fit at full
    # tolerance, in one path (it was the last fit alone, a few evaluations)
    auto <- quiet_fit(imds(d$lower, d$upper))
    expect_gt(length(auto$history), 20L)
})

test_that("stresses print to four significant digits, an exact fit's as its bound", {
    cases <- list(
        # value, kind, text
        list(0.000126234, "norm", "0.0001262"),
        list(0.0112345, "stress1", "0.01123"),
        list(1.201234e-10, "norm", "1.201e-10"),
        list(2.0e-13, "norm", "< 1e-12"),
        list(4.5e-07, "stress1", "< 1e-06"),
        list(6.652e-11, "raw", "6.652e-11"),
        list(41398.77, "raw", "41400"),
        list(0, "raw", "0"))
    for (cs in cases)
        expect_identical(Tavrex:::formatStress(cs[[1]], cs[[2]]), cs[[3]])
    # the stress per object: fixed while it reads so, else four digits, an
    # exact fit's rounding as zero
    tab <- function(s) data.frame(D1 = c(1.5, -1.5), stress.norm = s,
                                  spp = 100 * s / sum(s))
    expect_identical(unname(Tavrex:::formatObjects(tab(c(2.046e-5, 9.39e-6)),
                                                   4)[, "stress.norm"]),
                     c("2.05e-05", "9.39e-06"))
    expect_identical(unname(Tavrex:::formatObjects(tab(c(4.8e-14, 1.8e-14)),
                                                   4)[, "stress.norm"]),
                     c("0", "0"))
    d <- report_fixture()
    out <- capture.output(print(summary(quiet_fit(imds(d$exact,
                                                       model = "sphere")))))
    expect_false(any(grepl("0\\.0000000", out)))
    expect_match(out, "^Stress: normalized < 1e-12, Stress-1 < 1e-06 \\(raw ",
                 all = FALSE)
})
