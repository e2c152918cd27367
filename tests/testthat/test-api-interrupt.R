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
