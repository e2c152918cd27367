## A fit of n objects by `method` in a child R, interrupted once it runs:
## the child must catch an "interrupted" condition, with the console sink
## restored and the session alive. Returns the seconds from the interrupt
## to the child's end.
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
