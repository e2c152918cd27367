# A user interrupt during a fit: the native iterations return early and
# quietly (or the solver's forked copy is killed), and imds() turns that
# into an "interrupted" condition, with the console sink restored, no
# process left behind and the R session alive. Each fit is interrupted from
# inside its run (see interruptCase()), so none can finish first.

test_that("an interrupted fit signals 'interrupted' and R carries on", {
    skip_on_os("windows")
    skip_if_not_installed("callr")
    # the solver in this process (below Tavrex:::SOLVER_FORK_NOBJ objects),
    # the solver in a forked copy, and the default strategy's native batch
    cases <- list(
        list(quote(imds(d$lower, d$upper, method = "majorization",
                        itmax = 1e6, eps = 0)), "solverCall", 150),
        list(quote(imds(d$lower, d$upper, model = "sphere",
                        method = "majorization", itmax = 1e6, eps = 0)),
             "solverCall", 200),
        list(quote(imds(d$lower, d$upper, eps = 0)), "searchBatch", 60))
    for (case in cases)
        interruptCase(case[[1]], case[[2]], case[[3]])
})

test_that("the solver in a forked copy gives this process's fit bit for bit", {
    skip_on_os("windows")
    set.seed(3)
    n <- 20
    d <- box_dist(matrix(rnorm(2 * n), n), matrix(runif(2 * n, 0, 0.3), n))
    # 250 iterations: three solver calls, each in its own copy
    fit <- function(model) {
        f <- imds(d$lower, d$upper, model = model, method = "majorization",
                  itmax = 250, eps = 0, verbose = TRUE, print_every = 50)
        f$call <- NULL
        f
    }
    for (model in c("box", "sphere")) {
        here <- NULL
        text <- capture.output(here <- fit(model))
        local({
            # every solver call forked, whatever n
            ns <- asNamespace("Tavrex")
            from <- ns$SOLVER_FORK_NOBJ
            unlockBinding("SOLVER_FORK_NOBJ", ns)
            assign("SOLVER_FORK_NOBJ", 2L, envir = ns)
            on.exit({
                assign("SOLVER_FORK_NOBJ", from, envir = ns)
                lockBinding("SOLVER_FORK_NOBJ", ns)
            }, add = TRUE)
            seen <- new.env()
            seen$forks <- 0L
            suppressMessages(trace("forked", where = ns, print = FALSE,
                tracer = bquote(assign("forks", get("forks", .(seen)) + 1L,
                                       envir = .(seen)))))
            on.exit(suppressMessages(untrace("forked", where = ns)),
                    add = TRUE)
            there <- NULL
            expect_identical(capture.output(there <- fit(model)), text)
            expect_identical(there, here, info = model)
            expect_identical(seen$forks, 3L)
        })
    }
})

test_that("a forked copy's error or failure is an error here", {
    skip_on_os("windows")
    forked <- Tavrex:::forked
    expect_identical(forked(function() 1:3), 1:3)
    expect_error(forked(function() stop("no decomposition")),
                 "the solver's process ended without a result \\(Error .*no decomposition\\)",
                 class = "tavrex_fit_error")
    # a copy that dies delivers nothing
    expect_error(forked(function() tools::pskill(Sys.getpid(), tools::SIGKILL)),
                 "ended without a result", class = "tavrex_fit_error")
    expect_length(parallel:::children(), 0L)
})
