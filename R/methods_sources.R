## Methods for fits of several sources (class "imds_sources", from imds() on
## a list of sources): printing, summaries, plots, tables, and the fit as
## one source sees it.

#' One source's view of a fit of several sources
#'
#' The configuration of a fit of several sources as one source sees it: the
#' common centres and sizes stretched by the source's weights, with the
#' source's dissimilarities, fitted distances and stress. The result is an
#' ordinary `"imds"` object, so that every plot and table of a one-source
#' fit (Shepard diagram, residuals, stress per point) applies to it.
#'
#' @param fit an `"imds_sources"` object, from [imds()] on a list of
#'   sources.
#' @param source the source: its number or its name (`rownames(fit$cweights)`).
#' @return An object of class `"imds"` with the source's `conf` (the common
#'   centres times the source's weights), `halfwidth` or `radius`,
#'   `lowerDist`, `upperDist`, `lowerDiss`, `upperDiss` (`NA` for its
#'   missing pairs), `weights` (its pair weights, `NULL` when all 1),
#'   `stress` (Stress-1), `stress.raw` and `stress.norm` (its stress divided
#'   by the sum of its own squared dissimilarities), `spp` (each object's
#'   share of the source's stress), `source`, the source's name, and
#'   `measured`, `FALSE` for the objects the source lacks (every pair
#'   missing), whose places in the view are the model's. It has
#'   no `history` or `starts` of its own: those are the whole fit's.
#' @seealso [imds()], [plot.imds_sources()].
#' @examples
#' set.seed(1)
#' X <- matrix(rnorm(20), 10)
#' H <- matrix(runif(20, 0.05, 0.2), 10)
#' src <- list(a = box_dist(X, H), b = box_dist(X %*% diag(c(2, 1)),
#'                                              H %*% diag(c(2, 1))))
#' fit <- imds(src)
#' b <- imds_source(fit, "b")
#' b$stress.norm
#' plot(b, type = "shepard")
#' @export
imds_source <- function(fit, source)
{
    if (!inherits(fit, "imds_sources"))
        argError("fit", "must be a fit of several sources (class ",
                 "\"imds_sources\", from imds() on a list of sources)")
    k <- sourceIndex(fit, source)
    s <- fit$sources[[k]]
    out <- list(conf = s$conf)
    out[[shape(fit$model)$sizeName]] <- s$size
    out <- c(out, list(
        lowerDist = s$lowerDist, upperDist = s$upperDist,
        lowerDiss = s$lowerDiss, upperDiss = s$upperDiss,
        stress = s$stress, stress.raw = s$stress.raw,
        stress.norm = s$stress.norm, spp = s$spp, niter = fit$niter,
        converged = fit$converged, model = fit$model, method = fit$method,
        nstart = 1L, scale = fit$scale, weights = s$weights,
        source = names(fit$sources)[k], measured = s$measured,
        call = fit$call, nobj = fit$nobj,
        ndim = fit$ndim))
    class(out) <- "imds"
    out
}

## The number of a source given by number or name.
sourceIndex <- function(fit, source, arg = "source")
{
    nm <- names(fit$sources)
    if (is.character(source) && length(source) == 1L && source %in% nm)
        return(match(source, nm))
    if (is.numeric(source) && length(source) == 1L && !is.na(source) &&
        source == round(source) && source >= 1 && source <= length(nm))
        return(as.integer(source))
    argError(arg, "must be the number (1 to ", length(nm), ") or the name ",
             "of a source: ", quotedNames(nm))
}

## The common space as a one-source fit holds it, for the plots of the
## configuration, the stress per point, the history and the starts.
commonSpace <- function(x)
{
    keep <- setdiff(names(x), c("sources", "cweights", "stress.source"))
    out <- x[keep]
    class(out) <- "imds"
    out
}

#' Several sources: the model and its fits
#'
#' Printing, summaries, fitted distances and residuals of an [imds()] fit of
#' several sources (class `"imds_sources"`).
#'
#' @param x,object an `"imds_sources"` object (or `"summary.imds_sources"`
#'   for its print method).
#' @param digits number of significant digits printed.
#' @param ... ignored.
#' @return `print` methods return their argument invisibly. `summary()`
#'   returns an object of class `"summary.imds_sources"`: a list with `fit`
#'   (a one-row data frame: model, constraint, objects, dimensions, sources,
#'   Stress-1 `stress`, `stress.raw`, `stress.norm`, `niter`, `converged`,
#'   `nstart`), `sources` (`x$stress.source`: each source's Stress-1, raw and
#'   normalized stress and `share`, its percent of the total stress),
#'   `cweights` (the source weights) and `objects` (each object's centre,
#'   sizes and stress per point in the common space, as for one source).
#'   `fitted()` and `residuals()` return a list with one element per source,
#'   each a list of the `n x n` matrices `lower` and `upper`.
#' @section The model of several sources:
#'   `lower` may be a list of \eqn{K} sources of
#'   interval dissimilarities for the same objects (judges, panels, years,
#'   replications), each an `"idiss"` object, a `list(lower = , upper = )`
#'   or an unnamed pair of `"dist"` objects (a list naming `lower` and
#'   `upper` is one source, not a list of them). The sources' names are the
#'   list's names (else `"S1"`, `"S2"`, ...). Named objects are matched to
#'   those of the first source by name, in any order; unnamed ones are taken
#'   in order. Named sources need not have the same objects: the fit is of
#'   the objects of all of them (in the order they first appear), and the
#'   objects a source does not have are objects it lacks (below); weight
#'   matrices are then over all the objects. `weights` is then `NULL`, one matrix for every source, a
#'   list of one per source, or a numeric vector of \eqn{K} source weights
#'   \eqn{v_k > 0} (every pair of source \eqn{k} weighs \eqn{v_k}); missing
#'   pairs are per source. The pair weights of all the sources are divided
#'   by one mean, over every source's pairs of positive weight, so that their
#'   totals are kept across sources: a source given ten times the weights
#'   counts ten times as much. With \eqn{w^k_{ij}} so divided, the stress is
#'   \deqn{\sigma = \sum_k \sum_{i<j} w^k_{ij} \left((\delta^{L,k}_{ij} -
#'   d^{L,k}_{ij})^2 + (\delta^{U,k}_{ij} - d^{U,k}_{ij})^2\right),}{sigma =
#'   sum_k sum_{i<j} w^k_ij ((lower^k_ij - dL^k_ij)^2 + (upper^k_ij -
#'   dU^k_ij)^2),} with \eqn{d^k} the distances of source \eqn{k}'s view,
#'   and `stress.norm` is \eqn{\sigma} divided by \eqn{\eta = \sum_k
#'   \eta_k}, \eqn{\eta_k = \sum_{i<j} w^k_{ij} ((\delta^{L,k}_{ij})^2 +
#'   (\delta^{U,k}_{ij})^2)}{eta = sum_k eta_k, eta_k = sum_{i<j} w^k_ij
#'   ((lower^k_ij)^2 + (upper^k_ij)^2)}: the mean of the sources' own
#'   normalized stresses weighted by \eqn{\eta_k / \eta}. The sources are
#'   compared in their units as given, on one scale: a source whose
#'   dissimilarities are much smaller than the others' (a root mean square
#'   under a tenth of theirs, say other units) makes a tiny part of
#'   \eqn{\eta} and barely enters the fit, and a message says so; put such
#'   a source in the others' units, or give it a larger weight. An object
#'   whose every pair is missing in a source (one the source lacks) is
#'   placed by the other sources; its place in that source's view is marked
#'   `FALSE` in the source's `measured`, and a message names it; along a
#'   dimension that the sources having it all weigh little (below a tenth of
#'   the largest weight) its coordinate is their view's divided by that weight,
#'   poorly determined, and a message says so. The model is
#'   three-way interval MDS (Groenen and Winsberg 2006): a common
#'   configuration of centres \eqn{X} and sizes \eqn{S} which source
#'   \eqn{k} sees stretched by its nonnegative weights, \eqn{X
#'   \mathrm{diag}(w_k)}{X diag(w_k)} and \eqn{S \mathrm{diag}(w_k)}{S
#'   diag(w_k)}, the stress being the sum of the sources' interval
#'   stresses. With `constraint = "indscal"` each source has a weight per
#'   dimension, which ties the dimensions to the axes; a sphere stretched
#'   differently along each axis is no longer a sphere, so spheres take
#'   `"isotropic"` (one weight per source, centres and radii stretched
#'   alike) or `"identity"`, and `"indscal"` is refused for them. The
#'   weights are identified by scaling each dimension's weights to a root
#'   mean square of 1 over the sources (the dimension's centres and sizes
#'   take the inverse factor, which changes no source's view); the centres
#'   are centred. All sources share one standard scale (see Units), so
#'   their weights compare. A list of one source is fitted as that source
#'   alone (its weights are absorbed by the configuration), in the result
#'   of several sources with the weights 1.
#'
#'   The fit is by L-BFGS-B on the centres, sizes and weights, the sizes
#'   and weights bounded below by zero, from these starts: the fit of the
#'   pooled data (at each pair the mean of the sources' bounds, fitted by
#'   `imds()` itself) with weights 1, classical scaling of the pooled
#'   midpoints, with weights per dimension the pooled fit turned by 10,
#'   20, ..., 80 degrees (eight random turns in three or more dimensions:
#'   the pooled fit does not see the axes the weights prefer), and random
#'   starts (10 up to 50 objects, 6 up to 100, 3 up to 200; beyond 200
#'   objects only the pooled and the classical scaling starts, each run 30
#'   iterations, and the better one finished). Up to 100 objects the
#'   starts and then the search run in one call into the engine as for one
#'   source (see The search): the moves are those of one source's
#'   configuration applied to the common one, the weights refitted by each
#'   move's fit, and the budget counts every source's pairs. `nstart` is the total
#'   number of these starts (the first ones of the list), and the pooled
#'   fit is then made with `nstart` starts too. `init` may be a list with `conf`, `halfwidth` or `radius`
#'   and `cweights` (as a fit returns them, in the data's units): the fit
#'   then runs from it alone. `method` must be `"auto"`. The result has
#'   class `c("imds_sources", "imds")` and holds the common space `conf`
#'   and `halfwidth` or `radius`, the weights `cweights` (a `K x ndim`
#'   matrix, rows named by the sources; the columns of one weight per source
#'   are equal), `constraint`, `stress`, `stress.raw`, `stress.norm` and
#'   `spp` over all sources (normalized by the sum of every source's
#'   squared dissimilarities), `stress.source` (a data frame: each source's
#'   Stress-1, raw and normalized stress, the latter by its own squared
#'   dissimilarities, and `share`, its percent of the stress), `sources`
#'   (for each source its view `conf` and `size`, distances,
#'   dissimilarities, pair weights, stresses, `spp` and `measured`, FALSE for
#'   the objects it lacks), `nsource`, and
#'   `history`, `niter`, `converged`, `nstart`, `starts`, `confidence`,
#'   `search`, `scale`,
#'   `settings`, `call`, `nobj` and `ndim` as for one source. See
#'   [imds_source()] for one source's view as a one-source fit and
#'   [plot.imds_sources()] for the plots.
#'
#' @examples
#' set.seed(1)
#' X <- matrix(rnorm(20), 10)
#' H <- matrix(runif(20, 0.05, 0.2), 10)
#' src <- list(a = box_dist(X, H), b = box_dist(X %*% diag(c(2, 1)),
#'                                              H %*% diag(c(2, 1))))
#' fit <- imds(src)
#' fit
#' summary(fit)
#' str(fitted(fit)$b)
#' @name imds_sources-methods
NULL

## print(): the sources and the constraint in the model line, then the
## source weights and each source's Stress-1.
modelLine.imds_sources <- function(x)
    paste(shape(x$model)$plural,
          sprintf("from %d sources, constraint \"%s\"", x$nsource,
                  x$constraint))
printTail.imds_sources <- function(x, digits)
{
    cat("\nSource weights:\n")
    print(x$cweights, digits = digits)
    cat("\nStress-1 by source:\n")
    print(structure(x$stress.source$stress, names = x$stress.source$source),
          digits = digits)
}

#' @rdname imds_sources-methods
#' @export
summary.imds_sources <- function(object, ...)
{
    one <- summary.imds(commonSpace(object))
    fit <- data.frame(model = object$model, constraint = object$constraint,
                      objects = object$nobj, ndim = object$ndim,
                      sources = object$nsource,
                      stress = object$stress, stress.raw = object$stress.raw,
                      stress.norm = object$stress.norm, niter = object$niter,
                      converged = object$converged, nstart = object$nstart,
                      nfitted = fittedOf(object), nmove = movesOf(object),
                      evaluations = evaluationsOf(object),
                      stringsAsFactors = FALSE)
    structure(list(fit = fit, sources = object$stress.source,
                   cweights = object$cweights, objects = one$objects),
              class = "summary.imds_sources")
}

#' @rdname imds_sources-methods
#' @export
print.summary.imds_sources <- function(x,
                                       digits = max(3L, getOption("digits") - 3L),
                                       ...)
{
    f <- x$fit
    cat("Interval MDS of", f$sources, "sources:",
        shape(f$model)$plural,
        sprintf("(constraint \"%s\")", f$constraint), "\n")
    cat(f$objects, "objects in", f$ndim,
        if (f$ndim == 1L) "dimension" else "dimensions", "\n")
    summaryFitLines(f, digits)
    cat("\n\nSources (stress: Stress-1 of the source; share: percent of ",
        "the stress):\n", sep = "")
    src <- x$sources
    src$stress <- format(src$stress, digits = digits)
    src$stress.raw <- format(src$stress.raw, digits = digits)
    src$stress.norm <- format(src$stress.norm, digits = digits)
    src$share <- formatC(src$share, format = "f", digits = 1L)
    print(src, row.names = FALSE)
    cat("\nSource weights:\n")
    print(x$cweights, digits = digits)
    cat("\nCommon space and stress per object (stress.norm: part of the",
        "normalized stress; spp: percent):\n")
    print(formatObjects(x$objects, digits), quote = FALSE, right = TRUE)
    invisible(x)
}

## The sources, each with its view's distances and dissimilarities.
fitParts.imds_sources <- function(x) x$sources

#' @rdname imds_sources-methods
#' @export
predict.imds_sources <- function(object, ...)
    argError("object", "is a fit of several sources: predict() places new ",
             "objects in a fit of one source (see imds_source() for one ",
             "source's view)")

#' Plot a fit of several sources
#'
#' Draws the common space, the source weights, one source's own space, or a
#' source's Shepard diagram, residuals or stress per point, of an [imds()]
#' fit of several sources.
#'
#' @param x an `"imds_sources"` object.
#' @param type which plot: `"config"` (the common space), `"weights"` (the
#'   source weights: one group of bars per source, one bar per dimension),
#'   `"source"` (the space as source `source` sees it), `"shepard"`,
#'   `"resplot"` (the Shepard diagram and the residuals of source
#'   `source`), `"bubble"` and `"stressplot"` (the stress per point over
#'   all sources, or of source `source` when it is given), `"history"` and
#'   `"starts"` (of the whole fit). \pkg{smacof}'s names are accepted as in
#'   [plot.imds()].
#' @param source the source of the plots of one source: its number or
#'   name; for `"shepard"`, `"resplot"` and `"source"` the first by default;
#'   for `"weights"` the weights of that source alone. The plots of one
#'   source carry its name in their titles.
#' @param col colours: for `"weights"` one per dimension; otherwise as in
#'   [plot.imds()].
#' @param ... further arguments to [plot.imds()] (`dims`, `labels`,
#'   `shapes`, graphical parameters such as `main`).
#' @return `x`, invisibly.
#' @seealso [imds_source()], [plot.imds()].
#' @examples
#' set.seed(1)
#' X <- matrix(rnorm(20), 10)
#' H <- matrix(runif(20, 0.05, 0.2), 10)
#' src <- list(a = box_dist(X, H), b = box_dist(X %*% diag(c(2, 1)),
#'                                              H %*% diag(c(2, 1))))
#' fit <- imds(src)
#' plot(fit)
#' plot(fit, type = "weights")
#' plot(fit, type = "source", source = "b")
#' plot(fit, type = "shepard", source = 2)
#' @export
plot.imds_sources <- function(x, type = c("config", "weights", "source",
                                          "shepard", "resplot", "bubble",
                                          "stressplot", "history", "starts"),
                              source = NULL, col = NULL, ...)
{
    types <- c("config", "weights", "source", "shepard", "resplot", "bubble",
               "stressplot", "history", "starts")
    type <- if (identical(type, types)) "config"
            else if (is.character(type) && length(type) == 1L &&
                     type %in% c("weights", "source")) type
            else plotTypeAlias(type, "type", c(PLOT_TYPES, "weights", "source"))
    if (type == "weights") {
        dots <- list(...)
        smacof <- c("hull.conf", "shepard.x", "sphere", "bubscale")
        do.call(smacofIgnored, dots[intersect(names(dots), smacof)])
        do.call(plotSourceWeights,
                c(list(x, col, source), dots[setdiff(names(dots), smacof)]))
        return(invisible(x))
    }
    one <- type %in% c("source", "shepard", "resplot")
    if (one && is.null(source))
        source <- 1L
    ## the history and the starts are the whole fit's
    if (type %in% c("history", "starts"))
        source <- NULL
    if (!is.null(source)) {
        view <- imds_source(x, source)
        plot.imds(view, type = if (type == "source") "config" else type,
                  col = col, ...)
    } else plot.imds(commonSpace(x), type = type, col = col, ...)
    invisible(x)
}

## One group of bars per source (or the bars of one source), one bar per
## dimension, with the even weight 1 marked.
plotSourceWeights <- function(x, col, source = NULL, ...)
{
    W <- t(x$cweights)
    main <- "Source weights"
    if (!is.null(source)) {
        k <- sourceIndex(x, source)
        W <- W[, k, drop = FALSE]
        main <- sprintf("Weights of source %s", colnames(W))
    }
    if (is.null(col))
        col <- c("#2B5C8A", "#C0392B", "#1B7837", "#8E44AD", "#D35400",
                 "#7F8C8D")
    col <- rep_len(col, nrow(W))
    dots <- list(...)
    defaults <- list(main = main, ylab = "Weight",
                     ylim = c(0, max(W, 1) * 1.15))
    args <- c(list(height = W, beside = TRUE, col = col, border = NA,
                   legend.text = rownames(W),
                   args.legend = list(bty = "n", x = "topright", horiz = TRUE)),
              utils::modifyList(defaults, dots))
    do.call(graphics::barplot, args)
    graphics::abline(h = 1, lty = 2, col = "grey50")
}

#' The common space of a fit of several sources as a table
#'
#' As [as.data.frame.imds()], for the common space of a fit of several
#' sources or, with `source`, for the space one source sees.
#'
#' @param x an `"imds_sources"` object.
#' @param row.names,optional ignored.
#' @param ... ignored.
#' @param centres as in [as.data.frame.imds()].
#' @param source `NULL` for the common space, or the number or name of a
#'   source for its view.
#' @return A data frame as from [as.data.frame.imds()].
#' @examples
#' set.seed(1)
#' X <- matrix(rnorm(20), 10)
#' H <- matrix(runif(20, 0.05, 0.2), 10)
#' src <- list(a = box_dist(X, H), b = box_dist(X %*% diag(c(2, 1)),
#'                                              H %*% diag(c(2, 1))))
#' fit <- imds(src)
#' head(as.data.frame(fit))
#' head(as.data.frame(fit, source = "b"))
#' @export
as.data.frame.imds_sources <- function(x, row.names = NULL, optional = FALSE,
                                       ..., centres = TRUE, source = NULL)
{
    as.data.frame.imds(if (is.null(source)) commonSpace(x)
                       else imds_source(x, source), centres = centres)
}

#' ggplot2 plots of a fit of several sources
#'
#' `autoplot()` draws, with \pkg{ggplot2}, the plots of
#' [plot.imds_sources()]: the common space (`"config"`, `"bubble"`,
#' `"stressplot"`, `"history"`, `"starts"`, as for one source), the source
#' weights (`"weights"`: one group of bars per source, in the sources'
#' order), the Shepard diagrams or residuals of all sources (`"shepard"`,
#' `"resplot"`: one panel each, in the sources' order), and with `source`
#' the plot of that source alone (its weights, its space `"source"`, its
#' Shepard diagram ...), titled with its name. `fortify()` gives the table
#' behind: the common space's shapes, or the pairs of every source with a
#' column `source`, or the weights in long form (`type = "weights"`).
#'
#' @param object,model an `"imds_sources"` object.
#' @param data ignored.
#' @param type the plot or table; \pkg{smacof}'s names of the plots are
#'   accepted as in [plot.imds()].
#' @param source `NULL`, or the number or name of one source.
#' @param col colours: for `"weights"` one per dimension; otherwise as in
#'   [autoplot.imds()].
#' @param ... further arguments to [autoplot.imds()] (`dims`, `labels`,
#'   `shapes`).
#' @return A `ggplot` object, or a data frame.
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   set.seed(1)
#'   X <- matrix(rnorm(20), 10)
#'   H <- matrix(runif(20, 0.05, 0.2), 10)
#'   src <- list(a = box_dist(X, H), b = box_dist(X %*% diag(c(2, 1)),
#'                                                H %*% diag(c(2, 1))))
#'   fit <- imds(src)
#'   print(ggplot2::autoplot(fit))
#'   print(ggplot2::autoplot(fit, type = "weights"))
#'   print(ggplot2::autoplot(fit, type = "weights", source = "b"))
#'   print(ggplot2::autoplot(fit, type = "shepard"))
#'   print(ggplot2::autoplot(fit, type = "source", source = "b"))
#' }
#' @name autoplot.imds_sources
NULL

utils::globalVariables(c("weight", "dimension", "source"))

#' @rdname autoplot.imds_sources
#' @exportS3Method ggplot2::fortify
fortify.imds_sources <- function(model, data,
                                 type = c("shapes", "pairs", "weights"),
                                 source = NULL, ...)
{
    type <- checkChoice(type, c("shapes", "pairs", "weights"), "type")
    if (type == "weights") {
        W <- model$cweights
        if (!is.null(source))
            W <- W[sourceIndex(model, source), , drop = FALSE]
        return(data.frame(source = rep(rownames(W), ncol(W)),
                          dimension = rep(colnames(W), each = nrow(W)),
                          weight = as.vector(W), stringsAsFactors = FALSE))
    }
    if (type == "shapes")
        return(fortify.imds(if (is.null(source)) commonSpace(model)
                            else imds_source(model, source), type = "shapes"))
    ks <- if (is.null(source)) seq_along(model$sources)
          else sourceIndex(model, source)
    do.call(rbind, lapply(ks, function(k) {
        tab <- fortify.imds(imds_source(model, k), type = "pairs")
        tab <- tab[!is.na(tab$dissimilarity), , drop = FALSE]
        data.frame(source = names(model$sources)[k], tab,
                   stringsAsFactors = FALSE)
    }))
}

#' @rdname autoplot.imds_sources
#' @exportS3Method ggplot2::autoplot
autoplot.imds_sources <- function(object,
                                  type = c("config", "weights", "source",
                                           "shepard", "resplot", "bubble",
                                           "stressplot", "history", "starts"),
                                  source = NULL, col = NULL, ...)
{
    needGgplot()
    types <- c("config", "weights", "source", "shepard", "resplot", "bubble",
               "stressplot", "history", "starts")
    type <- if (missing(type)) "config"
            else if (is.character(type) && length(type) == 1L &&
                     type %in% c("weights", "source")) type
            else plotTypeAlias(type, "type", c(PLOT_TYPES, "weights", "source"))
    a <- ggplot2::aes
    order <- names(object$sources)
    if (type == "weights") {
        w <- fortify.imds_sources(object, type = "weights", source = source)
        w$source <- factor(w$source, levels = order[order %in% w$source])
        w$dimension <- factor(w$dimension, levels = colnames(object$cweights))
        p <- ggplot2::ggplot(w, a(source, weight, fill = dimension)) +
            ggplot2::geom_col(position = "dodge") +
            ggplot2::geom_hline(yintercept = 1, linetype = 2, colour = "grey50") +
            ggplot2::labs(x = "Source", y = "Weight", fill = NULL,
                          title = if (is.null(source)) "Source weights"
                                  else sprintf("Weights of source %s",
                                               levels(w$source)))
        if (!is.null(col))
            p <- p + ggplot2::scale_fill_manual(values = rep_len(col, ncol(object$cweights)))
        return(p)
    }
    if (type %in% c("shepard", "resplot") && is.null(source)) {
        pr <- fortify.imds_sources(object, type = "pairs")
        pr$source <- factor(pr$source, levels = order)
        resid <- type == "resplot"
        return(ggPairs(pr, resid, col,
                       if (resid) "Residuals by source" else "Shepard diagrams by source",
                       ggStressNote(object), facet = "source"))
    }
    if (type == "source" && is.null(source))
        source <- 1L
    ## the history and the starts are the whole fit's
    if (type %in% c("history", "starts"))
        source <- NULL
    autoplot.imds(if (is.null(source)) commonSpace(object)
                  else imds_source(object, source),
                  type = if (type == "source") "config" else type,
                  col = col, ...)
}
