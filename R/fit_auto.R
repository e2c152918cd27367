## The default method "auto" of the interval model: its starts (the
## driver, fit_driver.R, fits them), and the constants of the paths by the
## number of objects.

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
    if (!is.null(nstart))
        starts <- starts[seq_len(min(nstart, length(starts)))]
    structure(chunkedStarts(starts, k, function()
        randomStart(diss, ndim, model), drawStream(AUTO_SEED), full),
        full = full)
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
