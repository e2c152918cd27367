# The console trace of imds(verbose = TRUE): one format for every method,
# every figure the normalized stress written as sprintf("%.6e").

verbose_fixture <- function(n = 8, unit = 1) {
    set.seed(2)
    conf <- matrix(stats::rnorm(2 * n), n, 2)
    d <- box_dist(conf, matrix(stats::runif(2 * n, 0, 0.4), n, 2))
    list(lower = unit * d$lower, upper = unit * 1.1 * d$upper)
}

figure <- "[0-9]\\.[0-9]{6}e[-+][0-9]{2}"
stepLine <- function(word)
    paste0("^  ", word, " +([0-9]+)  normalized stress (", figure, ")$")
nth <- function(x, pattern, k) as.numeric(sub(pattern, paste0("\\", k), x))

# Runs imds() with verbose = TRUE from a fixed random state and returns the
# fit and its console lines.
traced <- function(d, ...) {
    set.seed(11)
    out <- capture.output(fit <- imds(d$lower, d$upper, verbose = TRUE, ...))
    list(fit = fit, out = out)
}

test_that("every method traces each start, its progress, its end and the winner", {
    d <- verbose_fixture()
    every <- 50L
    first <- character(0)
    for (method in c("majorization", "bfgs", "lbfgs")) {
        word <- if (method == "majorization") "iteration" else "evaluation"
        run <- traced(d, method = method, nstart = 3, print_every = every)
        fit <- run$fit
        out <- run$out
        st <- fit$starts
        heads <- grep("^start", out)
        expect_identical(out[heads],
                         sprintf("start %d of 3 (%s)", 1:3, st$init), info = method)
        ends <- c(heads[-1] - 1L, length(out) - 1L)
        expect_identical(out[ends], sprintf(
            "  %s after %d %ss: normalized stress %s",
            ifelse(st$converged, "converged", "stopped"), st$niter, word,
            sprintf("%.6e", st$stress.norm)), info = method)
        b <- which.min(st$stress)
        expect_identical(out[length(out)], sprintf(
            "best: start %d of 3 (%s), normalized stress %s", b, st$init[b],
            sprintf("%.6e", fit$stress.norm)), info = method)
        # between them, the progress lines: the start, then every 50 steps
        for (i in 1:3) {
            steps <- out[seq(heads[i] + 1L, ends[i] - 1L)]
            expect_match(steps, stepLine(word), info = method)
            t <- nth(steps, stepLine(word), 1)
            expect_identical(t, c(0, seq(every, st$niter[i], by = every)),
                             info = method)
            if (i == b) {
                # the winner's figures are its history on the normalized scale
                h <- fit$history * fit$stress.norm / fit$stress.raw
                expect_equal(nth(steps, stepLine(word), 2), h[t + 1],
                             tolerance = 1e-6, info = method)
            }
        }
        first <- c(first, sub(stepLine(word), "\\2", out[2]))
    }
    # one scale: every method shows the Torgerson start at the same stress
    expect_identical(first, rep(first[1], 3))
})

test_that("auto prints one line per start and the winner; a large fit its finishing run", {
    d <- verbose_fixture()
    run <- traced(d, nstart = 4)
    st <- run$fit$starts
    out <- run$out
    k <- nrow(st)
    expect_identical(out[1:4],
        sprintf("start %d of 4 (%s) %s after %s: normalized stress %s",
                1:4, st$init[1:4], ifelse(st$converged[1:4], "converged",
                                          "stopped"),
                vapply(st$niter[1:4], Tavrex:::traceCount, "", "evaluation"),
                sprintf("%.6e", st$stress.norm[1:4])))
    # then what the search did, in one line, and the winner
    middle <- out[-c(1:4, length(out))]
    expect_match(middle, paste0("^search: [0-9]+ rounds, [0-9]+ moves, [0-9]+ ",
                                "evaluations: normalized stress [0-9.e+-]+$"))
    expect_identical(out[length(out)],
        sprintf("best: start %d of %d (%s), normalized stress %s",
                which.min(st$stress), k, st$init[which.min(st$stress)],
                sprintf("%.6e", run$fit$stress.norm)))

    # beyond 200 objects the starts run a short way and the best is finished,
    # its evaluations counted on from its short run
    big <- verbose_fixture(n = 210)
    run <- traced(big, model = "box", nstart = 2, print_every = 20)
    fit <- run$fit
    out <- run$out
    expect_match(out[1:2], "^start [12] of 2 \\((torgerson|sphere)\\) (converged|stopped) after [0-9]+ evaluations: normalized stress ")
    b <- which.min(fit$starts$stress)
    expect_identical(out[3], sprintf("finishing start %d of 2 (%s)", b,
                                     fit$starts$init[b]))
    steps <- out[seq(4, length(out) - 2L)]
    expect_match(steps, stepLine("evaluation"))
    t <- nth(steps, stepLine("evaluation"), 1)
    short <- as.numeric(sub(".* after ([0-9]+) evaluations.*", "\\1", out[b]))
    later <- seq_len(fit$niter)
    expect_identical(t, c(short, later[later > short & later %% 20 == 0]))
    expect_identical(out[length(out) - 1L], sprintf(
        "  %s after %d evaluations: normalized stress %s",
        if (fit$converged) "converged" else "stopped", fit$niter,
        sprintf("%.6e", fit$starts$stress.norm[b])))
    expect_identical(out[length(out)], sprintf(
        "best: start %d of 2 (%s), normalized stress %s", b,
        fit$starts$init[b], sprintf("%.6e", fit$stress.norm)))
})

test_that("the trace does not depend on the units of the data", {
    # data in units 1024 times smaller fit to the same configuration (a power
    # of two scales exactly); a trace of the raw stress would differ by 2^20
    a <- traced(verbose_fixture(), method = "majorization", nstart = 2)
    b <- traced(verbose_fixture(unit = 1024), method = "majorization", nstart = 2)
    expect_identical(b$out, a$out)
    expect_gt(length(a$out), 10L)
})

test_that("a failed start and a start kept say so in the trace", {
    set.seed(3)
    X <- matrix(stats::rnorm(16), 8)
    d <- box_dist(X, matrix(0.1, 8, 2))
    bad <- list(conf = X, halfwidth = matrix(1e307, 8, 2))
    expect_warning(run <- traced(d, init = bad, method = "majorization",
                                 nstart = 2),
                   class = "tavrex_fit_warning")
    expect_identical(run$out[1:3], c(
        "start 1 of 2 (user)", "  iteration     0  normalized stress Inf",
        paste("  failed: the singular value decomposition (LAPACK dgesvd)",
              "failed with code -5 in iteration 1")))
    expect_match(run$out[length(run$out)],
                 "^best: start 2 of 2 \\(random\\), normalized stress ")

    outcome <- Tavrex:::traceOutcome
    ctl <- list(method = "majorization", norm = 4)
    cases <- list(
        list(fit = list(stress = 2, niter = 1L, converged = TRUE),
             line = "converged after 1 iteration: normalized stress 5.000000e-01"),
        list(fit = list(stress = 1, niter = 30L, converged = FALSE),
             line = "stopped after 30 iterations: normalized stress 2.500000e-01"),
        list(fit = list(stress = 3, niter = 0L, converged = FALSE,
                        problem = "ended with a non-finite stress"),
             line = paste("ended with a non-finite stress, so the start is",
                          "kept: normalized stress 7.500000e-01")))
    for (case in cases)
        expect_identical(outcome(case$fit, ctl), case$line)
    expect_identical(outcome(list(stress = 2, niter = 2L, converged = TRUE),
                             list(method = "lbfgs", norm = 4)),
                     "converged after 2 evaluations: normalized stress 5.000000e-01")
})

test_that("without verbose nothing is printed, and never a bar outside a session", {
    d <- verbose_fixture()
    for (method in c("auto", "majorization", "bfgs", "lbfgs"))
        expect_silent(imds(d$lower, d$upper, method = method, nstart = 3))
    # Rscript and testthat are not interactive: no bar, even for a long run
    expect_false(interactive())
    run <- traced(d, method = "majorization", nstart = 3)
    expect_false(any(grepl("[|%=]", run$out)))
})

test_that("the starts run one after another print nothing of their own", {
    runStarts <- Tavrex:::runStarts
    # progress goes through progressr (test-progress.R): nothing printed,
    # the results in order
    quick <- capture.output(res <- runStarts(as.list(1:20), function(s) s^2),
                            type = "output")
    expect_identical(quick, character(0))
    expect_identical(res, as.list((1:20)^2))
    expect_silent(res <- runStarts(as.list(1:3), function(s) -s))
    expect_identical(res, as.list(-(1:3)))
})
