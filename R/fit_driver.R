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
    ## the winner in the one frame of its model (shapes.R), whatever
    ## rounding turned or reflected it by
    run$fits[[run$best]] <- orientBest(m, run$fits[[run$best]])
    if (!is.null(run$search))
        common$search <- run$search[c("rounds", "moves", "evaluations",
                                      "origins")]
    common$evaluations <- run$evaluations
    fit <- m$result(run, common, call)
    fit$nstart <- run$nstart
    class(fit) <- m$class
    if (ctl$verbose && length(run$fits) > 1L) {
        if (run$best > run$nstart)
            cat(sprintf("best: found by the search, normalized stress %s\n",
                        traceStress(fit$stress.norm)))
        else traceBest(run$best, run$nstart, run$table$init[run$best],
                       fit$stress.norm)
    }
    if (auto && is.null(run$ranked))
        confidenceMessage(fit$confidence)
    fit
}

## The best fit of a run in its canonical orientation: the model's own
## identification first when it has one (orient), then orientFit().
orientBest <- function(m, fit)
{
    if (is.null(fit$conf))
        return(fit)
    if (!is.null(m$orient))
        fit <- m$orient(fit)
    orientFit(fit, m$shape)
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
        return(runCounts(run, starts))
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
    runCounts(run, starts)
}

## What a run did, counted once: its number of starts (the search's row
## of the table is not a start) and the evaluations of the stress of the
## whole strategy (or iterations, for majorization): the fits that made
## starts (a start's `made`), every start's fit and the search's moves.
## Each fit counts its start's own pass, as the batch counts them.
runCounts <- function(run, starts)
{
    made <- sum(vapply(starts, function(s)
        if (is.null(s$made)) 0 else as.double(s$made), numeric(1)))
    fitted <- if (!is.null(run$search)) run$search$evaluations
              else sum(vapply(run$fits, function(f)
                  if (is.null(f$niter)) 0 else f$niter + 1, numeric(1)))
    run$nstart <- length(starts)
    run$evaluations <- made + fitted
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

## Says, with a warning of class "tavrex_fit_warning", when the fit returned
## is its start kept because the method ended worse, and when starts failed
## while others did not.
warnFits <- function(fits, table, best)
{
    say <- function(...)
        warning(warningCondition(paste0(...), class = "tavrex_fit_warning",
                                 call = NULL))
    if (!is.null(fits[[best]]$problem))
        say("the fit ", fits[[best]]$problem, "; its starting configuration ",
            "is returned (converged = FALSE)")
    failed <- which(vapply(fits, function(f) !is.null(f$failed), logical(1)))
    if (length(failed))
        say(length(failed), " of ", length(fits), " starts failed and were ",
            "left out (start ", failed[1L], ", ", table$init[failed[1L]],
            ": ", fits[[failed[1L]]]$failed, ")")
}

## The starts table returned: for each start its Stress-1 (`stress`, as
## the fit's), its raw stress in the data's units and its normalized
## stress, from the run's table on the standard scale.
startsOut <- function(table, unit, norm)
{
    s <- table$stress
    at <- match("stress", names(table))
    out <- data.frame(table[seq_len(at - 1L)], stress = stress1(s / norm),
                      stress.raw = unit^2 * s, table[-seq_len(at)],
                      stringsAsFactors = FALSE)
    out$stress.norm <- s / norm
    out
}

## The starts table of a run: one row per start with how it was made, its
## final stress on the standard scale and how it ended.
startTable <- function(starts, fits)
{
    num <- function(f, x, na) if (is.null(f[[x]])) na else f[[x]]
    data.frame(
        start = seq_along(fits),
        init = vapply(starts, `[[`, character(1), "init"),
        stress = vapply(fits, num, numeric(1), "stress", NA_real_),
        niter = vapply(fits, num, integer(1), "niter", NA_integer_),
        converged = vapply(fits, num, logical(1), "converged", FALSE),
        stringsAsFactors = FALSE)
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
