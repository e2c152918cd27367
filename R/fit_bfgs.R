## The quasi-Newton method "bfgs": stats::optim's BFGS with the analytic
## gradients over the centres and the square roots of the sizes.

## Quasi-Newton fit of the normalized stress over c(conf, roots of sizes).
## The history records the stress at the start and after every accepted step
## (optim evaluates the gradient exactly once per accepted step, at the point
## it has just evaluated).
fitBfgs <- function(start, diss, ctl)
{
    n <- nrow(start$conf)
    p <- ncol(start$conf)
    np <- n * p
    sphere <- ctl$model == "sphere"
    L <- diss$lower
    U <- diss$upper
    unpack <- function(v) {
        conf <- matrix(v[seq_len(np)], n, p)
        root <- v[-seq_len(np)]
        if (!sphere)
            dim(root) <- c(n, p)
        list(conf = conf, root = root)
    }
    stressOf <- function(s) {
        if (sphere) intervalStress(sphereDistances(s$conf, s$root^2), L, U)
        else boxStress(s$conf, s$root^2, L, U)
    }
    history <- numeric(0)
    lastPar <- NULL
    lastValue <- NA_real_
    fn <- function(v) {
        lastPar <<- v
        lastValue <<- stressOf(unpack(v))
        lastValue / ctl$norm
    }
    gr <- function(v) {
        if (!identical(v, lastPar))
            fn(v)
        history[length(history) + 1L] <<- lastValue
        s <- unpack(v)
        g <- if (sphere) sphereGradient(s$conf, s$root, L, U)
             else boxGradient(s$conf, s$root, L, U)
        g / ctl$norm
    }
    v0 <- c(start$conf, sqrt(start$size))
    control <- list(maxit = ctl$itmax, reltol = ctl$eps)
    if (ctl$verbose)
        control <- c(control, list(trace = 1L, REPORT = ctl$print_every))
    res <- runOptim(stats::optim(v0, fn, gr, method = "BFGS", control = control))

    s <- unpack(res$par)
    size <- s$root^2
    d <- modelDistances(s$conf, size, ctl$model)
    stress <- intervalStress(d, L, U)
    if (stress < history[length(history)])
        history <- c(history, stress)
    list(conf = s$conf, size = size, lowerDist = d$lower, upperDist = d$upper,
         stress = stress, history = history,
         niter = length(history) - 1L, converged = res$convergence == 0L)
}
