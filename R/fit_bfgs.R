## The quasi-Newton method "bfgs": stats::optim's BFGS with the analytic
## gradients over the centres and the square roots of the sizes, from the
## evaluation engine (stressObjective(), as for "lbfgs").

## Quasi-Newton fit of the normalized stress over c(conf, roots of sizes).
## The history records the stress at the start and after every accepted step
## (optim evaluates the gradient exactly once per accepted step, at the point
## it has just evaluated).
fitBfgs <- function(start, diss, ctl)
{
    n <- nrow(start$conf)
    p <- ncol(start$conf)
    obj <- stressObjective(diss, n, p, ctl$model, ctl$norm)
    history <- numeric(0)
    lastPar <- NULL
    lastValue <- NA_real_
    fn <- function(v) {
        lastPar <<- v
        lastValue <<- obj$fn(v)
        lastValue
    }
    gr <- function(v) {
        if (!identical(v, lastPar))
            fn(v)
        history[length(history) + 1L] <<- lastValue
        obj$gr(v)
    }
    v0 <- c(start$conf, sqrt(start$size))
    control <- list(maxit = ctl$itmax, reltol = ctl$eps)
    if (ctl$verbose)
        control <- c(control, list(trace = 1L, REPORT = ctl$print_every))
    res <- runOptim(stats::optim(v0, fn, gr, method = "BFGS", control = control))
    quasiNewtonResult(res, n, p, obj, history * ctl$norm, ctl)
}
