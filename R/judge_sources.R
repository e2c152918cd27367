## The judging tools on fits of several sources: the permutation test of the
## common space and the jackknife over objects, with each source's stress.

## The sources of a fit as imds() takes them (list(lower, upper) each, NA
## for the missing pairs), their pair weights (a list, NULL entries for
## weight 1), and the arguments of a refit with the fit's settings.
sourcesRefitData <- function(fit)
{
    src <- lapply(fit$sources, function(s)
        list(lower = unname(s$lowerDiss), upper = unname(s$upperDiss)))
    W <- lapply(fit$sources, function(s)
        if (!is.null(s$weights)) unname(as.matrix(s$weights)))
    list(sources = src, weights = if (!all(vapply(W, is.null, logical(1)))) W)
}

sourcesRefitArgs <- function(fit, extra = list())
{
    s <- fit$settings
    args <- list(ndim = fit$ndim, model = fit$model,
                 constraint = fit$constraint, itmax = s$itmax, eps = s$eps,
                 nstart = s$nstart, verbose = FALSE)
    for (a in names(extra))
        args[a] <- list(extra[[a]])
    args[!vapply(args, is.null, logical(1))]
}

## imd() on the sources `src` with pair weights W (or NULL) and `args`;
## the messages about missing pairs would repeat at every refit.
callSources <- function(src, W, args)
    suppressMessages(do.call("imds", c(list(src), args,
                                       if (!is.null(W)) list(weights = W))))

## imds_permtest() of a fit of several sources: the pairs are permuted alike
## in every source (each pair's weights travel with its intervals), which
## keeps what the sources share pair by pair and breaks the tie of the
## pairs to the objects; each permuted set of sources is refitted.
permtestSources <- function(fit, nrep, verbose, nstart, dots, call)
{
    args <- sourcesRefitArgs(fit, c(list(nstart = nstart), dots))
    data <- sourcesRefitData(fit)
    n <- fit$nobj
    up <- upper.tri(matrix(0, n, n))
    full <- function(x) fromUpper(x, up)
    perms <- lapply(seq_len(nrep), function(b) sample.int(sum(up)))
    refit <- function(o) {
        src <- lapply(data$sources, function(s)
            list(lower = full(s$lower[up][o]), upper = full(s$upper[up][o])))
        W <- if (!is.null(data$weights))
                 lapply(data$weights, function(w)
                     if (!is.null(w)) full(w[up][o]))
        callSources(src, W, args)$stress.norm
    }
    null <- unlist(judgeApply(perms, refit, verbose, "permutation"))
    permtestResult(fit, null, args$nstart, call)
}

## imds_jackknife() of a fit of several sources: each refit without object
## i starts, by default, from the fit without it (its common centres and
## sizes and the source weights) and is one L-BFGS-B fit; the common
## centres are aligned to the fit's, and each source's normalized stress
## is kept (stress.source, n x K).
jackknifeSources <- function(fit, verbose, nstart, dots, call)
{
    n <- fit$nobj
    p <- fit$ndim
    if (n < p + 2L)
        argError("fit", "must have at least ndim + 2 = ", p + 2L,
                 " objects to leave one out")
    args <- sourcesRefitArgs(fit, c(list(nstart = nstart), dots))
    warm <- is.null(nstart) && is.null(dots$init)
    if (warm)
        args$nstart <- NULL
    data <- sourcesRefitData(fit)
    conf <- unname(as.matrix(fit$conf))
    size <- unname(fit[[shape(fit$model)$sizeName]])
    refit <- function(i) {
        src <- lapply(data$sources, function(s)
            list(lower = s$lower[-i, -i], upper = s$upper[-i, -i]))
        W <- if (!is.null(data$weights))
                 lapply(data$weights, function(w) if (!is.null(w)) w[-i, -i])
        a <- args
        if (warm) {
            a$init <- list(conf = conf[-i, , drop = FALSE],
                           cweights = unname(fit$cweights))
            a$init[[shape(fit$model)$sizeName]] <- dropRows(size, i)
        }
        f <- callSources(src, W, a)
        al <- procrustesFit(unname(f$conf), conf[-i, , drop = FALSE],
                            scale = FALSE)
        list(conf = al$X, stress = f$stress.norm,
             bysource = f$stress.source$stress.norm)
    }
    fits <- judgeApply(as.list(seq_len(n)), refit, verbose,
                       "leave-one-out fit", function(r) r$stress)
    bysource <- do.call(rbind, lapply(fits, `[[`, "bysource"))
    dimnames(bysource) <- list(rownames(fit$conf), names(fit$sources))
    jackknifeResult(fit, fits, call, list(stress.source = bysource))
}
