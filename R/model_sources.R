## The model of several sources (see model.R): K sources of interval
## dissimilarities of the same objects, one common configuration that
## source k sees stretched by its own weights. Its parameters are
## c(centres, sizes, source weights), its engine entry
## tavrex_search_sources, its fits L-BFGS-B's with the sizes and weights
## bounded at zero (fit_sources.R).

## The model of imds()'s arguments for a list of sources, checked.
sourcesModel <- function(lower, ndim, model, constraint, weights, init,
                         nstart, itmax, eps, verbose, print_every)
{
    if (!is.null(init) && !is.list(init))
        argError("init", "must be NULL or, for a list of sources, a list ",
                 "with elements conf, halfwidth (boxes) or radius (spheres) ",
                 "and cweights")
    if (!is.null(nstart))
        nstart <- checkCount(nstart, "nstart", 1L)
    itmax <- checkCount(itmax, "itmax", 1L, .Machine$integer.max - 1L)
    eps <- checkEps(eps)
    prob <- sourcesProblem(lower, ndim, model, constraint, weights, itmax, eps)
    a <- checkFitArgs(prob$n, ndim, nstart, itmax, eps, verbose, print_every)
    checkMemory(fitMemoryLevels(prob$n, a$ndim, prob$K, !is.null(prob$weights)),
                prob$n)
    if (is.list(init))
        init <- sourcesUserStart(init, prob)
    ctl <- list(model = model, method = "lbfgs", itmax = itmax, eps = eps,
                norm = prob$norm, verbose = a$verbose,
                print_every = a$print_every)
    settings <- list(method = "auto", constraint = prob$constraint,
                     nstart = nstart, itmax = itmax, eps = eps)
    batch <- sourcesSearchProblem(prob)
    newModel(
        kind = "sources", class = c("imds_sources", "imds"), n = prob$n,
        p = prob$p, shape = model, labels = prob$chk$labels, method = "auto",
        factor = prob$unit, norm = prob$norm, ctl = ctl,
        pack = batch$pack, unpack = batch$unpack, call = batch$call,
        kinds = batch$kinds, work = batch$work,
        ## a start of the user's own is fitted alone
        starts = function(init, nstart)
            if (is.null(init)) strategyStarts(sourcesStarts(prob, nstart), TRUE)
            else strategyStarts(list(init), FALSE, 1L),
        init = init, nstart = nstart,
        fitStart = function(start, ctl)
            fitSourceStart(start, prob, ctl$itmax),
        startAsFit = function(start) {
            par <- sourcesClipped(start)
            fit <- sourcesUnpack(par, prob)
            fit$par <- par
            fit$init <- start$init
            fit$stress <- sourcesStress(par, prob, gradient = FALSE)[1L]
            fit$history <- fit$stress
            fit$niter <- 0L
            fit$converged <- FALSE
            fit
        },
        traces = FALSE, polish = NULL,
        ## the weights' scale fixed before the axes are ordered by the
        ## spread of the centres
        orient = function(fit) {
            z <- normaliseSources(fit, prob)
            fit$conf <- z$conf
            fit$size <- z$size
            fit$cw <- z$cw[, seq_len(prob$q), drop = FALSE]
            fit
        },
        result = function(run, common, call)
            sourcesResult(run, common, call, prob, settings),
        settings = settings)
}

## ---- the judging tools' verbs (see model.R) ---------------------------------

## The pairs are permuted alike in every source (each pair's weights travel
## with its intervals), which keeps what the sources share pair by pair and
## breaks the tie of the pairs to the objects.
permutation.imds_sources <- function(fit, args)
{
    data <- sourcesRefitData(fit)
    n <- fit$nobj
    up <- upper.tri(matrix(0, n, n))
    full <- function(x) fromUpper(x, up)
    function(o) {
        a <- args
        a$weights <- if (!is.null(data$weights))
                         lapply(data$weights, function(w)
                             if (!is.null(w)) full(w[up][o]))
        list(data = lapply(data$sources, function(s)
                 list(lower = full(s$lower[up][o]),
                      upper = full(s$upper[up][o]))),
             args = a)
    }
}

## Every source and its weights without object i; a warm refit starts from
## the common centres and sizes without it and the fit's source weights.
leaveOut.imds_sources <- function(fit, args, warm)
{
    data <- sourcesRefitData(fit)
    function(i) {
        a <- args
        a$weights <- if (!is.null(data$weights))
                         lapply(data$weights, function(w)
                             if (!is.null(w)) w[-i, -i])
        if (warm) {
            a$init <- warmStart(fit, i)
            a$init$cweights <- unname(fit$cweights)
        }
        list(data = lapply(data$sources, function(s)
                 list(lower = s$lower[-i, -i], upper = s$upper[-i, -i])),
             args = a)
    }
}

## Sources take the default strategy only: a warm refit is the strategy
## on its one start.
warmArgs.imds_sources <- function(fit, args)
{
    args$nstart <- NULL
    args
}

## The messages about missing pairs would repeat at every refit.
refitCall.imds_sources <- function(fit, data, args)
    suppressMessages(do.call("imds", c(list(data), args)))

## Each refit's normalized stress by source, and their n x K table.
refitRecord.imds_sources <- function(fit, refit)
    list(bysource = refit$stress.source$stress.norm)
refitExtras.imds_sources <- function(fit, rows)
{
    bysource <- do.call(rbind, lapply(rows, `[[`, "bysource"))
    dimnames(bysource) <- list(rownames(fit$conf), names(fit$sources))
    list(stress.source = bysource)
}

fitTitle.imds_sources <- function(fit) "an interval MDS fit of several sources"
