## The limited-memory quasi-Newton method "lbfgs": stats::optim's L-BFGS-B
## on the normalized stress over c(conf, roots of sizes), with the gradient
## of the package's evaluation engine. One engine pass gives the stress and
## the whole gradient at a point; L-BFGS-B asks for the gradient at the
## point it has just evaluated, so the gradient of that pass is kept for it.

## An objective and its gradient over v = c(conf, roots of the sizes) (or,
## with roots = FALSE, c(conf, sizes)), for configurations of n objects in
## p dimensions, both divided by norm. The dissimilarities and weights are
## read in place by the engine: nothing of size n x n is copied per
## evaluation.
stressObjective <- function(diss, n, p, model, norm, roots = TRUE)
{
    dims <- engineDims(n, p, model)
    L <- diss$lower
    U <- diss$upper
    W <- diss$weights
    inv <- dissInv(diss)
    threads <- engineThreads()
    at <- NULL
    value <- NULL
    evaluate <- function(v) {
        if (!identical(v, at)) {
            value <<- enginePass(dims, v, L, U, W, inv, roots, TRUE, threads)
            at <<- v
        }
        value
    }
    list(fn = function(v) evaluate(v)[1L] / norm,
         gr = function(v) evaluate(v)[-1L] / norm,
         stress = function(v) enginePass(dims, v, L, U, W, inv, roots, FALSE,
                                         threads))
}

## Smallest square root of a size at the start of a quasi-Newton fit, on the
## standard scale (dissimilarities of root mean square 1).
ROOT_FLOOR <- 1e-5

## Evaluates a call of optim(): an interrupt is signalled as for every
## method, and an error of optim's own (such as a non-finite stress met in a
## line search) becomes an error of class "tavrex_optim_error", which loses
## only its own start when there are several.
runOptim <- function(expr)
{
    tryCatch(expr, interrupt = function(e) signalInterrupt(),
             error = function(e) stop(errorCondition(
                 paste("the quasi-Newton iterations stopped:",
                       conditionMessage(e)),
                 class = "tavrex_optim_error", call = NULL)))
}

## One start fitted by L-BFGS-B. ctl$eps is the relative reduction of the
## normalized stress below which the iterations stop (optim's factr is in
## units of the machine epsilon). The history records the stress at every
## evaluation, the start first. ctl$sizes chooses the variables of the sizes:
## "root" (the default) their square roots, unbounded; "bounded" the sizes
## themselves with the bound size >= 0. A size at zero has a zero gradient
## with respect to its root and stays there; under the bound it keeps the
## gradient of the size itself and grows again when that points inwards.
fitLbfgs <- function(start, diss, ctl)
{
    n <- nrow(start$conf)
    p <- ncol(start$conf)
    np <- n * p
    roots <- !identical(ctl$sizes, "bounded")
    obj <- stressObjective(diss, n, p, ctl$model, ctl$norm, roots)
    ## a size of exactly zero would stay zero (the gradient with respect to
    ## its root vanishes there): start it at a negligible positive size
    v0 <- if (roots) c(start$conf, sqrt(pmax(start$size, ROOT_FLOOR^2)))
          else c(start$conf, pmax(start$size, 0))
    factr <- ctl$eps / .Machine$double.eps
    if (!ctl$verbose) {
        res <- runOptim(lbfgsEngine(v0, n, p, diss, ctl, roots, factr))
        return(quasiNewtonResult(res, n, p, obj, res$history * ctl$norm, ctl,
                                 roots))
    }

    ## with a trace of the evaluations: optim() on the same objective in R,
    ## the same iterations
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
        traceEvaluation(ctl, length(history) - 1L, lastValue)
        obj$gr(v)
    }
    lower <- if (roots) -Inf else c(rep(-Inf, np), rep(0, length(start$size)))
    control <- list(maxit = ctl$itmax, factr = factr, pgtol = 0,
                    lmm = LBFGS_MEMORY)
    res <- runOptim(stats::optim(v0, fn, gr, method = "L-BFGS-B",
                                 lower = lower, control = control))
    quasiNewtonResult(res, n, p, obj, history * ctl$norm, ctl, roots)
}

## Corrections kept by L-BFGS-B.
LBFGS_MEMORY <- 10L

## optim()'s L-BFGS-B (R's own lbfgsb()) from v0 with the objective of
## stressObjective() evaluated in the engine, which R calls back without an R
## function in between: the same iterates, bit for bit, at a fraction of the
## cost per evaluation when the problem is small. Returns optim()'s par,
## value, convergence and message, and the normalized stress of every
## evaluation (history).
lbfgsEngine <- function(v0, n, p, diss, ctl, roots, factr)
{
    engineLbfgs(engineDims(n, p, ctl$model), as.double(v0), diss$lower,
                diss$upper, diss$weights, dissInv(diss), roots, engineThreads(),
                lbfgsControl(ctl$norm, ctl$itmax, factr, !roots))
}

## The fit at optim's result res$par = c(conf, roots) (or c(conf, sizes)
## with roots = FALSE): configuration, stress (on the standard scale) and
## the history, which ends at that stress. Only the configuration returned
## by imds() needs its distances: they are computed there, once.
quasiNewtonResult <- function(res, n, p, obj, history, ctl, roots = TRUE)
{
    np <- n * p
    conf <- matrix(res$par[seq_len(np)], n, p)
    s <- res$par[-seq_len(np)]
    s <- if (roots) s^2 else s
    size <- shapeSizes(ctl$model, s, n, p)
    stress <- obj$stress(res$par)
    if (!length(history) || stress != history[length(history)])
        history <- c(history, stress)
    ## an exact fit met the stopping rule, whatever the line search said
    list(conf = conf, size = size, stress = stress, history = history,
         niter = length(history) - 1L,
         converged = res$convergence == 0L || stress <= SEARCH_EXACT * ctl$norm)
}
