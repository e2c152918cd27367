## The default method "auto": several starts, each taken a short way by
## L-BFGS-B, and the best of them finished.

fitAuto <- function(diss, ndim, ctl, init, nstart, bounds)
{
    n <- nrow(diss$lower)
    qctl <- ctl
    qctl$method <- "lbfgs"
    ## with verbose, one line per start rather than every start's evaluations
    say <- if (ctl$verbose) "line" else "none"
    ## a configuration of the user's own is one start (or nstart); a named
    ## start is the first of the strategy's
    if (is.list(init))
        return(fitStarts(diss, ndim, qctl, init,
                         if (is.null(nstart)) 1L else nstart, bounds, say))
    starts <- autoStarts(diss, ndim, qctl, nstart, bounds)
    if (is.character(init))
        starts <- namedFirst(starts, init, diss, ndim, qctl, bounds)
    if (n <= SEARCH_NOBJ) {
        ## the starts and the search in one call into the engine, in
        ## stages of the default's number of starts
        run <- searchBatch(starts, diss, qctl)
        if (ctl$verbose)
            batchReport(run, starts, qctl)
        return(run)
    }
    if (n <= AUTO_FULL_NOBJ)
        ## every start to the end by L-BFGS-B, whose line search takes
        ## fewer evaluations to full tolerance than the batch's (on 200
        ## permuted noisy boxes, 122 against 272, bench/notes.md); each
        ## start costs enough to pay for its return to R
        return(fitStartList(starts, diss, qctl, say))

    ## many objects: every start a short way, then the best one finished
    sctl <- qctl
    sctl$itmax <- min(ctl$itmax, AUTO_SHORT_ITER)
    short <- fitStartList(starts, diss, sctl, say)
    b <- short$best
    first <- short$fits[[b]]
    if (ctl$verbose)
        cat(sprintf("finishing %s (%s)\n", traceStart(b, length(starts)),
                    starts[[b]]$init))
    qctl$traceFrom <- first$niter
    more <- fitGuarded(list(init = starts[[b]]$init, conf = first$conf,
                            size = first$size), diss, qctl)
    if (is.null(more$failed)) {
        more$history <- c(first$history, more$history[-1L])
        more$niter <- length(more$history) - 1L
        short$fits[[b]] <- more
        short$table <- startTable(starts, short$fits)
    }
    if (ctl$verbose)
        cat("  ", traceOutcome(more, qctl), "\n", sep = "")
    ## the other starts were not fitted to the end: no count of their minima
    short$ranked <- TRUE
    short
}

## The strategy's starts with the first of kind `init` ("torgerson",
## "data", "random", "sphere") moved to the front (made, in place of the
## last start, when the list has none). The search takes a stage's minima
## lowest first, so the fit ends where the default's does.
namedFirst <- function(starts, init, diss, ndim, ctl, bounds)
{
    kinds <- vapply(starts, `[[`, character(1), "init")
    i <- match(init, kinds)
    if (is.na(i)) {
        first <- makeStarts(init, 1L, diss, ndim, ctl, bounds)[[1L]]
        out <- c(list(first), starts[-length(starts)])
    } else out <- c(starts[i], starts[-i])
    attributes(out) <- attributes(starts)
    out
}

## Up to this many objects every start is fitted to the end; beyond, the
## starts are ranked by short runs and only the best is finished (at n = 400
## all six starts of a noisy problem ended at the same stress, and the short
## runs halve the time).
AUTO_FULL_NOBJ <- 200L

## Iterations of the short runs that rank the starts of a large problem.
AUTO_SHORT_ITER <- 30L

## The starts of the strategy, in this order: the data's own boxes (when the
## dissimilarities came from idiss()), the Torgerson start, for boxes the
## sphere fit, then random starts drawn from the strategy's own stream, so
## that the default fit is the same at every call and the caller's random
## numbers are left alone. nstart = NULL takes autoRandomStarts(n) random
## starts; a number is the total, the first starts of the list if smaller.
## The list has attribute "full", the number of starts nstart = NULL takes.
autoStarts <- function(diss, ndim, ctl, nstart, bounds)
{
    model <- ctl$model
    torgerson <- torgersonStart(diss, ndim, model)
    starts <- list(torgerson)
    if (!is.null(bounds)) {
        data <- list(dataStart(bounds, diss, ndim, model))
        if (shape(model)$oriented && ncol(bounds$centre) > ndim && ndim > 1L)
            data <- c(data, list(dataStart(bounds, diss, ndim, model,
                                           "varimax")),
                      lapply(AUTO_DATA_ANGLES, function(a)
                          dataStart(bounds, diss, ndim, model, angle = a)))
        if (shape(model)$oriented && ncol(bounds$centre) > ndim && ndim > 2L)
            data <- c(data, withSeed(AUTO_SEED - 1L, AUTO_KINDS, lapply(
                seq_len(AUTO_DATA_TURNS), function(i)
                    dataStart(bounds, diss, ndim, model,
                              turn = randomRotation(ndim)))))
        starts <- c(data, starts)
    }
    full <- length(starts) + shape(model)$oriented +
        autoRandomStarts(nrow(diss$lower))
    if (shape(model)$oriented && (is.null(nstart) || nstart > length(starts)))
        starts <- c(starts, list(sphereStart(diss, ndim, ctl, torgerson)))
    k <- if (is.null(nstart)) autoRandomStarts(nrow(diss$lower))
         else max(nstart - length(starts), 0L)
    random <- withSeed(AUTO_SEED, AUTO_KINDS, lapply(seq_len(k), function(i)
        randomStart(diss, ndim, model)))
    starts <- c(starts, random)
    if (!is.null(nstart))
        starts <- starts[seq_len(nstart)]
    structure(starts, full = full)
}

## Turns of the principal axes tried as data starts for boxes (degrees; a
## quarter turn maps boxes onto boxes). On interval data with 4 and 5
## variables in 2 dimensions the best turn ended 0.6% and 1.2% below the
## unturned axes, and on one of them below the best of 100 random starts.
AUTO_DATA_ANGLES <- seq(10, 80, by = 10)

## Random turns of the principal axes tried as data starts for boxes in
## three or more dimensions, where the turns in the plane of the first two
## axes leave most orientations out. On two box fits in three dimensions of
## aggregated tables the best of 200 turned starts was within 1% of the
## lowest stress known on one and 15% above on the other; without them the
## search after the starts ended 7% and 9% above it on two of three streams
## (bench/search_tune.md).
AUTO_DATA_TURNS <- 40L

## A rotation of p dimensions drawn uniformly (QR of a normal matrix, the
## signs fixed by the diagonal of R).
randomRotation <- function(p)
{
    d <- qr(matrix(stats::rnorm(p * p), p, p))
    qr.Q(d) %*% diag(sign(diag(qr.R(d))), p)
}

## The strategy's own stream: R's default generators, whatever the caller
## has chosen, so that the default fit is the same in every session.
AUTO_SEED <- 20061L
AUTO_KINDS <- c("Mersenne-Twister", "Inversion", "Rejection")

## Random starts by size, from the panel in bench/strategy.R: box fits of
## interval data with more variables than dimensions reached their best
## configuration from few of 30 starts (10 were not enough on two of four
## such problems), and 30 starts cost under a second below 50 objects;
## above 500 objects each start costs seconds, and the structured starts
## ended as low as the best of several random ones.
autoRandomStarts <- function(n)
{
    if (n <= 50L) 30L
    else if (n <= 100L) 20L
    else if (n <= 200L) 10L
    else if (n <= LARGE_NOBJ) 4L
    else 0L
}
