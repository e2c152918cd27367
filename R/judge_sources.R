## What the judging tools refit a fit of several sources with (their verbs
## are in model_sources.R).

## The sources of a fit as imds() takes them (list(lower, upper) each, NA
## for the missing pairs), their pair weights (a list, NULL entries for
## weight 1); and the arguments of a refit with the fit's settings.
sourcesRefitData <- function(fit)
{
    src <- lapply(fit$sources, function(s)
        list(lower = unname(s$lowerDiss), upper = unname(s$upperDiss)))
    W <- lapply(fit$sources, function(s)
        if (!is.null(s$weights)) unname(as.matrix(s$weights)))
    list(sources = src, weights = if (!all(vapply(W, is.null, logical(1)))) W)
}

refitArgs.imds_sources <- function(fit, extra = list(), data = TRUE)
{
    s <- fit$settings
    args <- list(ndim = fit$ndim, model = fit$model,
                 constraint = fit$constraint, itmax = s$itmax, eps = s$eps,
                 nstart = s$nstart, verbose = FALSE)
    for (a in names(extra))
        args[a] <- list(extra[[a]])
    args[!vapply(args, is.null, logical(1))]
}
