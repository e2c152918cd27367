## Fitting a list of starts with one method, and what a fit may hand back.
##
## A fit that ends worse than it began is not a result: a start whose fit
## ends with a non-finite stress, or above the stress of its own start by
## more than rounding (1e-12 of the normalized stress), is kept as it was
## (the start is the better configuration) and marked as not converged,
## with a note that imds() turns into a warning. A decomposition that fails
## in one of several starts loses that start only.

## The start itself as a fit of zero iterations (on the standard scale).
startAsFit <- function(start, diss, model)
{
    n <- nrow(start$conf)
    stress <- engineStress(c(start$conf, start$size), n, ncol(start$conf),
                           model, diss$lower, diss$upper, diss$weights,
                           scale = dissInv(diss), gradient = FALSE)
    list(conf = start$conf, size = start$size, stress = stress,
         history = stress, niter = 0L, converged = FALSE)
}

## fitStart() with the rules above, or the fit of a model's own (its
## fitStart() and startAsFit(), see model.R) when `model` is given. A
## failed decomposition or quasi-Newton run gives list(failed = message,
## error); every other error propagates.
fitGuarded <- function(start, diss, ctl, model = NULL)
{
    fit <- tryCatch(if (is.null(model)) fitStart(start, diss, ctl)
                    else model$fitStart(start, ctl),
                    tavrex_svd_error = function(e) e,
                    tavrex_optim_error = function(e) e)
    if (inherits(fit, "error"))
        return(list(failed = conditionMessage(fit), error = fit))
    kept <- if (is.null(model)) startAsFit(start, diss, ctl$model)
            else model$startAsFit(start)
    s0 <- kept$stress
    if (is.finite(fit$stress) && !(fit$stress > s0 + 1e-12 * ctl$norm))
        return(fit)
    if (!is.finite(s0))
        return(list(failed = "the fit and its start have a non-finite stress"))
    kept$problem <- if (is.finite(fit$stress))
        sprintf("ended at a normalized stress above its start's (%s > %s)",
                traceStress(fit$stress / ctl$norm), traceStress(s0 / ctl$norm))
    else "ended with a non-finite stress"
    kept
}

## Fits the given starts one after another or in parallel (runStarts) and
## returns list(fits, best, table). Stops with the first start's error when
## every start failed. What it prints (see verbose.R): with say = "trace",
## each start's name, its progress and how it ended; with say = "line", one
## line per start when it ends; with "none", nothing (each start is a step
## of the progress, see progressSteps()). The lines are written inside each
## start's fit, so that a parallel plan relays them start by start.
fitStartList <- function(starts, diss, ctl,
                         say = if (ctl$verbose) "trace" else "none",
                         model = NULL)
{
    k <- length(starts)
    ctl$verbose <- say == "trace"
    fitOne <- function(i) {
        init <- starts[[i]]$init
        if (say == "trace")
            traceHeader(i, k, init)
        fit <- fitGuarded(starts[[i]], diss, ctl, model)
        if (say == "trace")
            cat("  ", traceOutcome(fit, ctl), "\n", sep = "")
        else if (say == "line")
            cat(sprintf("%s (%s) %s\n", traceStart(i, k), init,
                        traceOutcome(fit, ctl)))
        fit
    }
    fits <- runStarts(seq_len(k), fitOne)
    stress <- vapply(fits, function(f) if (is.null(f$stress)) Inf
                                       else f$stress, numeric(1))
    if (all(!is.finite(stress))) {
        err <- fits[[1L]]$error
        if (!is.null(err))
            stop(err)
        stop(errorCondition(paste("every start failed:", fits[[1L]]$failed),
                            class = "tavrex_fit_error", call = NULL))
    }
    list(fits = fits, best = which.min(stress), table = startTable(starts, fits))
}

## ---- starts drawn as they are fitted ------------------------------------
##
## The random starts of a fit are drawn a chunk at a time, each chunk when
## the one before it has been fitted, so that the memory a fit takes does
## not grow with nstart. A chunk is at most STARTS_CHUNK starts, in whole
## stages of the batch (see searchBatch()); a fit of at most that many
## starts draws them all at once, as one chunk.
STARTS_CHUNK <- 10000L

## The starts of a chunk for stages of `stage` starts.
startsChunk <- function(stage = 1L)
{
    stage <- max(1L, as.integer(stage))
    max(1L, STARTS_CHUNK %/% stage) * stage
}

## A random stream that goes on where it stopped: the package's own
## (started at `seed` with generator kinds `kinds` at the first draw, the
## caller's stream left alone), or with seed NULL the caller's own. A
## function of an expression, evaluated on the stream.
drawStream <- function(seed = NULL, kinds = AUTO_KINDS)
{
    state <- NULL
    function(expr) {
        if (is.null(seed))
            return(expr)
        withSeed(if (is.null(state)) seed, kinds, {
            if (!is.null(state))
                assign(".Random.seed", state, envir = globalenv())
            value <- expr
            state <<- get(".Random.seed", envir = globalenv())
            value
        })
    }
}

## The starts `fixed` followed by k random starts, each from draw() on
## `stream`: the first chunk of them (the fixed starts and the first draws),
## with attribute "more", when there are more, a function that draws and
## returns the next chunk (NULL once every start has been drawn). The draws
## are those of lapply(seq_len(k), draw) on the stream, in chunks.
chunkedStarts <- function(fixed, k, draw, stream, stage = 1L)
{
    chunk <- startsChunk(stage)
    left <- max(as.numeric(k), 0)
    drawSome <- function(room) {
        j <- min(left, max(room, 0))
        left <<- left - j
        if (j > 0) stream(lapply(seq_len(j), function(i) draw())) else list()
    }
    first <- c(fixed, drawSome(chunk - length(fixed)))
    if (left > 0)
        attr(first, "more") <- function() if (left > 0) drawSome(chunk)
    first
}
