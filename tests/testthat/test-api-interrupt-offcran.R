# Off CRAN (the second pass of `make test`): a large fit, interrupted.

test_that("an interrupt stops a large default fit within a second", {
    skip_on_os("windows")
    skip_on_cran()
    skip_if_not_installed("callr")
    # one evaluation of 3000 objects takes a fraction of a second, and the
    # interrupt is seen between evaluations
    latency <- interruptCase("auto", 3000)
    # about a second under a fully loaded machine; well under it when idle
    expect_lt(latency, 2)
})

test_that("an interrupt stops the native batch of starts within a second", {
    skip_on_os("windows")
    skip_on_cran()
    skip_if_not_installed("callr")
    # 150 objects: the default's starts run in one native call, each fit
    # (eps = 0) far longer than the two seconds before the interrupt
    latency <- interruptCase("auto", 150)
    expect_lt(latency, 2)
})
