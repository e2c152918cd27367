## The interval model (see model.R): one matrix of lower and one of upper
## dissimilarities, each object a box or a sphere. Its parameters are
## c(centres, sizes), its engine entry tavrex_search, its fits any of the
## four methods.

## The model of imds()'s arguments for one pair of matrices, checked.
intervalModel <- function(lower, upper, ndim, model, method, weights, init,
                          nstart, relax, rescale, itmax, eps, verbose,
                          print_every)
{
    bounds <- if (inherits(lower, "idiss")) dataBounds(lower) else NULL
    data <- lower
    if (isTableIdiss(lower)) {
        ## a table without its matrices: they are formed for the full fit,
        ## once the memory of the whole fit is known to be there
        a <- checkFitArgs(length(lower$labels), ndim, nstart, itmax, eps,
                          verbose, print_every)
        checkFitMemory(length(lower$labels), a$ndim, method, model, a$nstart,
                       !is.null(weights), inputs = TRUE)
        lower <- idissMatrices(lower)
    }
    diss <- checkDissPair(lower, upper, missing = TRUE)
    n <- nrow(diss$lower)
    weights <- checkWeights(weights, n, diss$labels, named = diss$named)
    a <- checkFitArgs(n, ndim, nstart, itmax, eps, verbose, print_every)
    relax <- checkFlag(relax, "relax")
    rescale <- checkFlag(rescale, "rescale")
    init <- checkInit(init, bounds)
    initArg <- init

    ## pairs of weight zero (missing ones included) take no part: their
    ## bounds are 0 in the matrices fitted, NA in those returned
    W <- fitWeights(weights, diss)
    if (!is.null(W) && method == "majorization")
        argError("method", "\"majorization\" takes no pair weights or ",
                 "missing dissimilarities: use \"auto\", \"lbfgs\" or \"bfgs\"")
    checkFitMemory(n, a$ndim, method, model, a$nstart, !is.null(W))
    out <- NULL
    if (!is.null(W)) {
        out <- W == 0
        diag(out) <- FALSE
        diss$lower[out] <- diss$upper[out] <- 0
    }
    diss$weights <- W

    ## fit on the standard scale; `unit` takes results back to the data's
    sc <- standardScale(diss)
    unit <- sc$factor
    norm <- sc$norm
    p <- a$ndim
    if (is.list(init))
        init <- userStart(init, n, p, model, unit)
    if (!is.null(bounds))
        bounds <- lapply(bounds, `/`, unit)
    ctl <- list(model = model, method = method, relax = relax,
                rescale = rescale, itmax = a$itmax, eps = a$eps, norm = norm,
                verbose = a$verbose, print_every = a$print_every)
    ## the strategy's fits are L-BFGS-B's
    fitCtl <- ctl
    if (method == "auto")
        fitCtl$method <- "lbfgs"

    settings <- list(method = method,
                     init = if (is.character(initArg)) initArg,
                     nstart = a$nstart, relax = relax, rescale = rescale,
                     itmax = a$itmax, eps = a$eps)
    problem <- intervalProblem(sc, ctl, p)
    newModel(
        kind = "intervals", class = "imds", n = n, p = p, shape = model,
        labels = diss$labels, method = method, factor = unit, norm = norm,
        ctl = ctl, pack = problem$pack, unpack = problem$unpack,
        call = problem$call, kinds = problem$kinds, work = problem$work,
        tunnel = problem$tunnel, dims = problem$dims,
        starts = function(init, nstart) {
            if (method != "auto" || is.list(init))
                return(strategyStarts(makeStarts(
                    if (is.null(init)) "torgerson" else init,
                    if (is.null(nstart)) 1L else nstart, sc, p, fitCtl,
                    bounds), FALSE))
            starts <- autoStarts(sc, p, fitCtl, nstart, bounds)
            if (is.character(init))
                starts <- namedFirst(starts, init, sc, p, fitCtl, bounds)
            strategyStarts(starts, TRUE)
        },
        init = init, nstart = a$nstart,
        fitStart = function(start, ctl) fitStart(start, sc, ctl),
        startAsFit = function(start) startAsFit(start, sc, model),
        traces = method != "auto", polish = NULL,
        result = function(run, common, call)
            intervalResult(run, common, call, sc, diss, out, model, method,
                           p, data, settings),
        settings = settings)
}

## The fit of one pair of matrices, in the data's units (class "imds").
intervalResult <- function(run, common, call, sc, diss, out, model, method,
                           ndim, lower, settings)
{
    fits <- run$fits
    best <- fits[[run$best]]
    unit <- sc$factor
    norm <- sc$norm
    W <- diss$weights
    n <- nrow(diss$lower)
    labels <- diss$labels
    ## The stress does not depend on where the configuration sits, and when
    ## two centres nearly coincide the box update can move the whole
    ## configuration along a direction it does not see; report it centred.
    conf <- unit * sweep(best$conf, 2L, colMeans(best$conf))
    dimnames(conf) <- list(labels, paste0("D", seq_len(ndim)))
    size <- unit * best$size
    ## the distances, in the data's units, from the configuration returned
    d <- modelDistances(conf, size, model, labels)
    ## the stress and each object's share of it on the standard scale, so
    ## that no square under- or overflows whatever the units: from the
    ## data's matrices where their squares keep every digit that matters,
    ## else (far out units only) from scaled copies
    ps <- if (unit > 1e-100 && unit < 1e100)
              pointStress(diss$lower, diss$upper, sc$weights, d$lower,
                          d$upper) / unit^2
          else pointStress(scaledLower(sc), scaledUpper(sc), sc$weights,
                           d$lower / unit, d$upper / unit)
    stress <- finiteStress(ps[1L])
    spp <- if (stress > 0) 100 * ps[-1L] / (2 * stress) else rep(100 / n, n)
    names(spp) <- labels
    if (!is.null(W)) {
        diss$lower[out] <- diss$upper[out] <- NA
        dimnames(W) <- list(labels, labels)
    }

    fit <- list(conf = conf)
    fit[[shape(model)$sizeName]] <- namedSizes(model, size, labels,
                                               colnames(conf))
    fit <- c(fit, list(
        lowerDist = d$lower, upperDist = d$upper,
        lowerDiss = diss$lower, upperDiss = diss$upper,
        stress = stress1(stress / norm), stress.raw = unit^2 * stress,
        stress.norm = stress / norm,
        spp = spp, history = unit^2 * best$history, niter = best$niter,
        converged = best$converged, model = model, method = method,
        nstart = length(fits),
        starts = startsOut(run$table, unit, norm),
        startconf = alignedStarts(fits, conf, unit),
        scale = unit, weights = W, settings = settings,
        data = if (inherits(lower, "idiss")) lower,
        call = call, nobj = n, ndim = ndim), common)
    fit
}

## One start: list(conf, size, lowerDist, upperDist, stress, history, niter,
## converged) with unnamed matrices.
fitStart <- function(start, diss, ctl)
{
    switch(ctl$method,
           lbfgs = fitLbfgs(start, diss, ctl),
           bfgs = fitBfgs(start, diss, ctl),
           fitMajorization(start, diss, ctl))
}

## Every start's fitted centres (in the data's units) turned, reflected and
## moved onto the returned configuration, so that the local minima can be
## compared; NULL for a failed start, and for a single start.
alignedStarts <- function(fits, conf, unit)
{
    if (length(fits) < 2L)
        return(NULL)
    lapply(fits, function(f) {
        if (is.null(f$conf))
            return(NULL)
        procrustes_align(unit * f$conf, conf, scale = FALSE)$X
    })
}

## ---- the judging tools' verbs (see model.R) ---------------------------------

## The pairs' intervals moved by o, each pair's weight with its interval.
permutation.imds <- function(fit, args)
{
    n <- fit$nobj
    up <- upper.tri(matrix(0, n, n))
    lo <- unname(fit$lowerDiss)[up]
    hi <- unname(fit$upperDiss)[up]
    w <- if (!is.null(fit$weights)) unname(as.matrix(fit$weights))[up]
    function(o) {
        a <- args
        if (!is.null(w))
            a$weights <- fromUpper(w[o], up)
        list(data = list(lower = fromUpper(lo[o], up),
                         upper = fromUpper(hi[o], up)), args = a)
    }
}

## The data (with their boxes when they have some) and weights without
## object i.
leaveOut.imds <- function(fit, args, warm)
{
    data <- fitData(fit)
    W <- if (!is.null(fit$weights)) unname(as.matrix(fit$weights))
    function(i) {
        a <- args
        if (!is.null(W))
            a$weights <- W[-i, -i]
        if (warm)
            a$init <- warmStart(fit, i)
        list(data = dropObject(data, i), args = a)
    }
}
