# A user interrupt during the native iterations: the solver returns early
# and quietly, and imds() turns that into an "interrupted" condition, with
# the console sink restored and the R session alive.

interruptCase <- function(method, n) {
    p <- callr::r_bg(function(method, n) {
        library(Tavrex)
        set.seed(1)
        conf <- matrix(stats::rnorm(2 * n), n)
        d <- box_dist(conf, matrix(stats::runif(2 * n, 0, 0.2), n))
        cat("fitting\n")
        res <- tryCatch({
            imds(d$lower, d$upper, method = method, itmax = 1e6, eps = 0)
            "finished"
        }, interrupt = function(e)
            paste(class(e)[1], conditionMessage(e)))
        list(res = res, sinks = sink.number(), after = sum(1:10))
    }, args = list(method = method, n = n), stdout = "|", stderr = "|")
    on.exit(p$kill(), add = TRUE)
    out <- ""
    deadline <- Sys.time() + 60
    while (!grepl("fitting", out) && Sys.time() < deadline) {
        p$poll_io(500)
        out <- paste0(out, p$read_output())
    }
    expect_match(out, "fitting")
    Sys.sleep(2)
    expect_true(p$is_alive())
    p$interrupt()
    sent <- Sys.time()
    p$wait(30000)
    expect_false(p$is_alive())
    latency <- as.numeric(Sys.time() - sent, units = "secs")
    expect_identical(p$get_exit_status(), 0L)
    expect_identical(p$get_result(),
                     list(res = "interrupt interrupted", sinks = 0L, after = 55L),
                     info = method)
    invisible(latency)
}

test_that("an interrupted fit signals 'interrupted' and R carries on", {
    skip_on_os("windows")
    skip_if_not_installed("callr")
    # the native solver, and the quasi-Newton strategy in R (its fits of
    # 600 objects run for several seconds)
    for (case in list(list(method = "majorization", n = 150),
                      list(method = "auto", n = 600)))
        interruptCase(case$method, case$n)
})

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
