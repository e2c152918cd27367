## A fit in a child R, interrupted from inside its run, whatever the speed of
## the machine. `fit` is an expression the child evaluates with `d`, noisy
## interval dissimilarities of n objects (no exact fit), at hand; `announce`
## names the package's function that the fit calls just before its long
## native work. On entering it the child says "fitting" and, its interrupts
## held, waits until the interrupt has been sent: the fit then goes on with
## the interrupt pending, and cannot end before it. The child must catch an
## "interrupted" condition with the console sink restored, no forked copy
## left, its random numbers as they were (unless stream = FALSE: the
## judging tools draw from the caller's stream) and the session alive (an
## interrupt met while imds() checks its arguments is R's own, with an empty
## message: pass messages = c("interrupted", "") there). `after`
## seconds of fitting pass between the fit's going on and the interrupt
## (then the fit is not held). Returns the seconds from the interrupt to the
## child's end, with the seconds until the child caught it as attribute
## "caught" (the rest is the child's exit, which frees its memory).
interruptCase <- function(fit, announce, n, after = 0, limit = 30,
                          stream = TRUE, messages = "interrupted")
{
    flag <- tempfile("sent")
    p <- callr::r_bg(function(fit, announce, n, flag, hold, stream) {
        library(Tavrex)
        set.seed(1)
        conf <- matrix(stats::rnorm(2 * n), n)
        b <- box_dist(conf, matrix(stats::runif(2 * n, 0, 0.2), n))
        noise <- function(x) {
            x <- x * exp(stats::rnorm(n * n, 0, 0.1))
            x[lower.tri(x)] <- t(x)[lower.tri(x)]
            diag(x) <- 0
            x
        }
        lower <- noise(b$lower)
        d <- list(lower = lower, upper = pmax(noise(b$upper), lower))
        wait <- if (hold)
            bquote(suspendInterrupts(while (!file.exists(.(flag)))
                Sys.sleep(0.01)))
        trace(announce, where = asNamespace("Tavrex"), print = FALSE,
              tracer = bquote(if (!file.exists(.(flag))) {
                  cat("fitting\n")
                  .(wait)
              }))
        seed <- .Random.seed
        caught <- NA_real_
        res <- tryCatch({
            suppressMessages(eval(fit))
            "finished"
        }, interrupt = function(e) {
            caught <<- as.numeric(Sys.time())
            paste(class(e)[1], conditionMessage(e))
        })
        list(res = res, caught = caught, sinks = sink.number(),
             forks = length(parallel:::children()),
             seed = identical(.Random.seed, seed) || !stream,
             after = sum(1:10))
    }, args = list(fit = fit, announce = announce, n = n, flag = flag,
                   hold = after == 0, stream = stream),
    stdout = "|", stderr = "|")
    on.exit({
        p$kill()
        unlink(flag)
    }, add = TRUE)
    out <- ""
    deadline <- Sys.time() + 120
    while (!grepl("fitting", out) && p$is_alive() && Sys.time() < deadline) {
        p$poll_io(200)
        out <- paste0(out, p$read_output())
    }
    expect_match(out, "fitting", info = announce)
    Sys.sleep(after)
    p$interrupt()
    sent <- Sys.time()
    writeLines("sent", flag)
    p$wait(1000 * limit)
    latency <- as.numeric(Sys.time() - sent, units = "secs")
    expect_false(p$is_alive(), info = announce)
    expect_identical(p$get_exit_status(), 0L, info = announce)
    res <- p$get_result()
    expect_true(res$res %in% paste("interrupt", messages),
                info = paste(announce, res$res))
    caught <- res$caught - as.numeric(sent)
    res$res <- res$caught <- NULL
    expect_identical(res, list(sinks = 0L, forks = 0L, seed = TRUE,
                               after = 55L), info = announce)
    invisible(structure(latency, caught = caught))
}
