## The default method "auto": several starts, each taken a short way by
## L-BFGS-B, and the best of them finished.

fitAuto <- function(diss, ndim, ctl, init, nstart, bounds)
{
    n <- nrow(diss$lower)
    qctl <- ctl
    qctl$method <- "lbfgs"
    if (!is.null(init))
        return(fitStarts(diss, ndim, qctl, init,
                         if (is.null(nstart)) 1L else nstart, bounds))
    k <- if (is.null(nstart)) autoRandomStarts(n) else nstart - 1L
    starts <- list(torgersonStart(diss, ndim, ctl$model))
    if (!is.null(bounds))
        starts <- c(list(dataStart(bounds, diss, ndim, ctl$model)), starts)
    if (ctl$model == "box")
        starts <- c(starts, list(sphereStart(diss, ndim, qctl)))
    starts <- c(starts, withStream(AUTO_SEED, lapply(seq_len(k), function(i)
        randomStart(diss, ndim, ctl$model))))
    fitStartList(starts, diss, qctl, progress = ctl$verbose)
}

AUTO_SEED <- 20061L

autoRandomStarts <- function(n) if (n <= 100L) 10L else if (n <= 400L) 4L else 0L

## Evaluates expr with the random number generator seeded by seed, and
## leaves the caller's stream (or its absence) as it was.
withStream <- function(seed, expr)
{
    env <- globalenv()
    had <- exists(".Random.seed", envir = env, inherits = FALSE)
    old <- if (had) get(".Random.seed", envir = env, inherits = FALSE)
    on.exit(if (had) assign(".Random.seed", old, envir = env)
            else if (exists(".Random.seed", envir = env, inherits = FALSE))
                rm(".Random.seed", envir = env))
    set.seed(seed)
    expr
}
