# A user interrupt during the native iterations: the solver returns early
# and quietly, and imds() turns that into an "interrupted" condition, with
# the console sink restored and the R session alive.

test_that("an interrupted fit signals 'interrupted' and R carries on", {
    skip_on_os("windows")
    skip_if_not_installed("callr")
    # the native solver, and the quasi-Newton strategy in R (its fits of
    # 900 objects run for several seconds, on 8 threads too)
    for (case in list(list(method = "majorization", n = 150),
                      list(method = "auto", n = 900)))
        interruptCase(case$method, case$n)
})
