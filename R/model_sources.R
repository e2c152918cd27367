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
        result = function(run, common, call)
            sourcesResult(run, common, call, prob, settings),
        settings = settings)
}
