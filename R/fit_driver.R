## The one fitting driver: every model (see model.R) is fitted here, the
## same way. The starts come from the model; then, by the number of
## objects n:
##
##   the default strategy's starts, n <= SEARCH_NOBJ: the starts and the
##     search of their funnels in one call into the engine, in stages of
##     the default's number of starts (searchBatch());
##   n <= AUTO_FULL_NOBJ, and any start the user chose: every start fitted
##     to the end, one after another or in parallel (fitStartList());
##   beyond: every start a short way (AUTO_SHORT_ITER iterations), and the
##     best one finished.
##
## The strategy's best beyond the batch is then polished when the model
## has a last fit of its own. A start whose fit fails is left out with a
## warning, and a fit that ends above its start is replaced by the start
## (fitGuarded()). The result is the model's, with the confidence, what
## the search did, one verbose format and the confidence's message in
## common.

## The fit of a model, with the call recorded in it.
fitModel <- function(m, call)
{
    ctl <- m$ctl
    auto <- m$method == "auto"
    ## the strategy leaves the caller's random numbers alone (parallel
    ## starts would draw their streams' seeds from them)
    run <- tryCatch(if (auto) withSeed(NULL, NULL, runModel(m, ctl))
                    else runModel(m, ctl),
                    interrupt = function(e) signalInterrupt())
    warnFits(run$fits, run$table, run$best)
    ## how sure the fit is: from how many starts the lowest stress was
    ## reached, by their own fit or the search of their funnel; what the
    ## default strategy's search did: rounds, moves, evaluations of the
    ## stress (starts and moves), origins at the best
    common <- list(confidence = runConfidence(run, m$norm))
    if (!is.null(run$search))
        common$search <- run$search[c("rounds", "moves", "evaluations",
                                      "origins")]
    fit <- m$result(run, common, call)
    class(fit) <- m$class
    if (ctl$verbose && length(run$fits) > 1L)
        traceBest(run$best, length(run$fits), run$table$init[run$best],
                  fit$stress.norm)
    if (auto && is.null(run$ranked))
        confidenceMessage(fit$confidence)
    fit
}

## The starts of a model fitted along the path its size takes: list(fits,
## best, table), with `search` from the batch and `ranked` when only the
## best start was fitted to the end.
runModel <- function(m, ctl)
{
    starts <- m$starts(m$init, m$nstart)
    n <- m$n
    strategy <- isTRUE(attr(starts, "strategy"))
    ## the strategy's fits are L-BFGS-B's
    fctl <- ctl
    if (m$method == "auto")
        fctl$method <- "lbfgs"
    ## with verbose: a model whose fits trace their steps prints them, the
    ## others one line per start
    say <- if (!ctl$verbose) "none" else if (m$traces) "trace" else "line"
    if (strategy && n <= SEARCH_NOBJ) {
        run <- searchBatch(starts, NULL, fctl, problem = m)
        if (ctl$verbose)
            batchReport(run, starts, fctl)
        return(run)
    }
    run <- if (!strategy || n <= AUTO_FULL_NOBJ)
               ## every start to the end by L-BFGS-B, whose line search
               ## takes fewer evaluations to full tolerance than the
               ## batch's (on 200 permuted noisy boxes, 122 against 272,
               ## bench/notes.md); each start costs enough to pay for its
               ## return to R
               fitStartList(starts, NULL, fctl, say, m)
           else shortRuns(starts, m, fctl, say)
    if (m$method == "auto" && !is.null(m$polish))
        run <- polishBest(run, starts, m, fctl)
    run
}

## Many objects: every start a short way, then the best one finished. The
## other starts were not fitted to the end: no count of their minima
## (`ranked`).
shortRuns <- function(starts, m, ctl, say)
{
    sctl <- ctl
    sctl$itmax <- min(ctl$itmax, AUTO_SHORT_ITER)
    short <- fitStartList(starts, NULL, sctl, say, m)
    b <- short$best
    first <- short$fits[[b]]
    if (ctl$verbose)
        cat(sprintf("finishing %s (%s)\n", traceStart(b, length(starts)),
                    starts[[b]]$init))
    ctl$traceFrom <- first$niter
    start <- first
    start$init <- starts[[b]]$init
    more <- fitGuarded(start, NULL, ctl, m)
    if (is.null(more$failed)) {
        more$history <- c(first$history, more$history[-1L])
        more$niter <- length(more$history) - 1L
        short$fits[[b]] <- more
        short$table <- startTable(starts, short$fits)
    }
    if (ctl$verbose)
        cat("  ", traceOutcome(more, ctl), "\n", sep = "")
    short$ranked <- TRUE
    short
}

## The model's last fit of the best start, kept when lower, its history
## continuing the best's.
polishBest <- function(run, starts, m, ctl)
{
    b <- run$best
    f <- run$fits[[b]]
    more <- m$polish(f, ctl)
    if (!is.null(more) && more$stress < f$stress) {
        more$history <- c(f$history, more$history[-1L])
        more$niter <- length(more$history) - 1L
        run$fits[[b]] <- more
    }
    run$table <- startTable(starts, run$fits)
    run
}

## The raw stress of a result, or the error of a fit that ended with a
## non-finite one.
finiteStress <- function(stress)
{
    if (!is.finite(stress))
        stop(errorCondition("the fit ended with a non-finite stress",
                            class = "tavrex_fit_error", call = NULL))
    stress
}

## The arguments every model checks alike, for n objects: list(ndim,
## nstart, itmax, eps, verbose, print_every).
checkFitArgs <- function(n, ndim, nstart, itmax, eps, verbose, print_every)
{
    list(ndim = checkCount(ndim, "ndim", 1L, n - 1L),
         nstart = if (!is.null(nstart)) checkCount(nstart, "nstart", 1L),
         itmax = checkCount(itmax, "itmax", 1L, .Machine$integer.max - 1L),
         eps = checkEps(eps), verbose = checkFlag(verbose, "verbose"),
         print_every = checkCount(print_every, "print_every", 1L))
}
