#' Methods for interval MDS solutions
#'
#' Printing, summaries, fitted distances and residuals of an [imds()] fit.
#'
#' @param x,object an object of class `"imds"` (or `"summary.imds"` for its
#'   print method).
#' @param digits number of significant digits printed.
#' @param ... ignored.
#'
#' @details The fit is reported on one scale: the normalized stress, the
#'   interval stress divided by the sum of the squared dissimilarities (so
#'   that it does not depend on the units of the data), and its square root
#'   Stress-1, the badness-of-fit figure smacof reports (the fit's `stress`,
#'   as in smacof). The raw stress (`stress.raw`), in squared units of the
#'   data, is printed labelled "raw". The count is of
#'   iterations for the majorization solvers and of gradient evaluations for
#'   the quasi-Newton methods. The summary prints each column of the table
#'   of objects in fixed notation, the coordinates and sizes with one
#'   number of decimals.
#'
#'   The Herfindahl index of the stress per point is the sum of the
#'   squared shares \eqn{s_i = \mathrm{spp}_i / 100}{s_i = spp_i / 100} of
#'   the objects in the stress, \eqn{H = \sum_i s_i^2}{H = sum_i s_i^2}. It
#'   says how evenly the misfit is spread: \eqn{1/n} when every object
#'   carries the same share, 1 when one object carries it all. Its inverse
#'   \eqn{1/H} is the number of objects that, sharing the stress evenly,
#'   would give the same index.
#'
#' @return `print` methods return their argument invisibly. `summary()`
#'   returns an object of class `"summary.imds"`: a list with `fit` (a
#'   one-row data frame: model, method, objects, dimensions, Stress-1
#'   `stress` (as `x$stress`), raw stress `stress.raw`, normalized stress
#'   `stress.norm`,
#'   iterations or evaluations `niter`, convergence, starts and
#'   `herfindahl`, the Herfindahl index of the stress per point) and
#'   `objects` (a data frame with one row per object: its centre, its radius
#'   or half-widths, `stress.norm`, its part of the normalized stress, and
#'   `spp`, its stress per point in percent, ordered as in the fit). `fitted()` returns a list of the `n x
#'   n` matrices `lower` and `upper` of fitted distances; `residuals()` the
#'   list of `lower` and `upper` dissimilarities minus distances.
#'
#' @examples
#' set.seed(3)
#' d <- sphere_dist(matrix(rnorm(16), 8), runif(8, 0, 0.3))
#' fit <- imds(d$lower, d$upper, model = "sphere")
#' fit
#' summary(fit)
#' str(fitted(fit))
#' max(abs(unlist(residuals(fit))))
#' @name imds-methods
NULL

#' @rdname imds-methods
#' @export
print.imds <- function(x, digits = max(3L, getOption("digits") - 3L), ...)
{
    cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
    cat("Model:", modelLine(x), "\n")
    cat("Number of objects:", x$nobj, "\n")
    cat("Dimensions:", x$ndim, "\n")
    printHead(x)
    printFitLines(x, digits)
    printTail(x, digits)
    cat("\n")
    invisible(x)
}

## What print() of a fit says of its kind: the model line, the lines after
## the sizes of the problem and those after the fit's (nothing for a fit
## of one matrix of intervals).
modelLine <- function(x) UseMethod("modelLine")
modelLine.imds <- function(x)
    paste(shape(x$model)$plural, paste0("(", methodLabel(x$method), ")"))
printHead <- function(x) UseMethod("printHead")
printHead.imds <- function(x)
{
    if (!is.null(x$landmarks))
        cat(sprintf("Landmarks: %d of %d objects fitted jointly, the others placed against them\n",
                    length(x$landmarks), x$nobj))
    invisible()
}
printTail <- function(x, digits) UseMethod("printTail")
printTail.imds <- function(x, digits) invisible()

## Stress-1, the square root of the normalized stress: the badness-of-fit
## figure smacof reports, on the scale of distances rather than squares.
stress1 <- function(stress.norm) sqrt(stress.norm)

#' @rdname imds-methods
#' @export
summary.imds <- function(object, ...)
{
    fit <- data.frame(model = object$model, method = object$method,
                      objects = object$nobj, ndim = object$ndim,
                      stress = stress1(object$stress.norm),
                      stress.raw = object$stress.raw,
                      stress.norm = object$stress.norm,
                      niter = object$niter, converged = object$converged,
                      nstart = object$nstart,
                      herfindahl = herfindahl(object$spp),
                      stringsAsFactors = FALSE)
    size <- if (!shape(object$model)$perDimension)
                data.frame(radius = object$radius)
            else {
                hw <- object$halfwidth
                colnames(hw) <- paste0("h", seq_len(ncol(hw)))
                as.data.frame(hw)
            }
    objects <- data.frame(as.data.frame(object$conf), size,
                          stress.norm = object$spp * object$stress.norm / 100,
                          spp = object$spp, check.names = FALSE)
    rownames(objects) <- rownames(object$conf)
    structure(list(fit = fit, objects = objects), class = "summary.imds")
}

#' @rdname imds-methods
#' @export
print.summary.imds <- function(x, digits = max(3L, getOption("digits") - 3L),
                               ...)
{
    f <- x$fit
    cat("Interval MDS:", shape(f$model)$plural,
        "fitted by", methodLabel(f$method), "\n")
    cat(f$objects, "objects in", f$ndim,
        if (f$ndim == 1L) "dimension" else "dimensions", "\n")
    summaryFitLines(f, digits)
    if (!is.null(f$herfindahl))
        cat("\nStress per point: Herfindahl index",
            format(f$herfindahl, digits = digits),
            sprintf("(%s if even, 1 if on one object)",
                    format(1 / f$objects, digits = digits)))
    cat("\n\nConfiguration and stress per object (stress.norm: part of the",
        "normalized stress; spp: percent):\n")
    print(formatObjects(x$objects, digits), quote = FALSE, right = TRUE)
    invisible(x)
}

## The table of objects as text, each column in fixed notation with one
## number of decimals: the coordinates and sizes share theirs (they are in
## the same units), chosen so that the largest of them shows `digits`
## significant digits; the stress and the stress per point have their own.
formatObjects <- function(tab, digits)
{
    fixed <- function(v) {
        big <- max(abs(v), na.rm = TRUE)
        d <- if (is.finite(big) && big > 0)
                 max(0L, digits - 1L - floor(log10(big))) else 0L
        ## never more decimals than the doubles hold
        d <- min(d, 15L)
        out <- formatC(v, format = "f", digits = d)
        dim(out) <- dim(v)
        out
    }
    geo <- setdiff(names(tab), c("stress.norm", "spp"))
    out <- cbind(fixed(as.matrix(tab[geo])),
                 stress.norm = fixed(tab$stress.norm),
                 spp = fixed(tab$spp))
    colnames(out) <- names(tab)[c(seq_along(geo), length(geo) + 1:2)]
    rownames(out) <- rownames(tab)
    out
}

## What one step of a fit's history is: an iteration of the majorization
## solvers, a gradient evaluation of the quasi-Newton methods.
## The lines every print() of a fit shares: its stress three ways, how its
## fit ended, and from how many starts (by their fits or the search) the
## lowest stress was reached.
printFitLines <- function(x, digits)
{
    e <- x$stress.estimate
    if (!is.null(e)) {
        ## estimated from a sample of pairs, with its standard error
        cat("Stress (normalized): about", format(x$stress.norm, digits = digits),
            "\u00b1", format(e$se, digits = 1L), "from", pairCount(e$pairs),
            "pairs\n")
        cat("Stress-1: about", format(stress1(x$stress.norm), digits = digits),
            "\u00b1", format(e$se1, digits = 1L), "\n")
        cat("Stress (raw): about", format(x$stress.raw, digits = digits), "\n")
    } else {
        cat("Stress (normalized):", format(x$stress.norm, digits = digits), "\n")
        cat("Stress-1:", format(stress1(x$stress.norm), digits = digits), "\n")
        cat("Stress (raw):", format(x$stress.raw, digits = digits), "\n")
    }
    cat(historyUnit(x$method, plural = TRUE), ": ", x$niter, " ",
        if (x$converged) "(converged)" else "(not converged)", " \n", sep = "")
    if (x$nstart > 1L)
        cat("Best of", x$nstart, "starts\n")
    k <- x$confidence
    if (isTRUE(k$exact))
        cat("Exact fit\n")
    else if (!is.null(k) && k$nmove > 0L)
        cat(sprintf("Lowest stress reached from %d of %d starts (%d moves searched)\n",
                    k$nbest, k$nstart, k$nmove))
}

## The lines the print() of every summary shares: the stress three ways on
## one line, then how the fit ended (the line left open).
summaryFitLines <- function(f, digits)
{
    cat("Stress: normalized ", format(f$stress.norm, digits = digits),
        ", Stress-1 ", format(stress1(f$stress.norm), digits = digits),
        " (raw ", format(f$stress.raw, digits = digits), ")\n", sep = "")
    cat(historyUnit(f$method, plural = TRUE), ": ", f$niter, " ",
        if (f$converged) "(converged)" else "(not converged)", sep = "")
    if (f$nstart > 1L)
        cat(", best of", f$nstart, "starts")
}

historyUnit <- function(method, plural = FALSE)
{
    unit <- if (identical(method, "majorization")) "Iteration" else "Evaluation"
    if (plural) paste0(unit, "s") else unit
}

## Sum of the squared shares of the stress per point (given in percent,
## summing to 100 up to rounding).
herfindahl <- function(spp)
    sum((spp / sum(spp))^2)

#' @rdname imds-methods
#' @export
fitted.imds <- function(object, ...)
{
    if (!is.null(object$landmarks))
        return(fitDistances(object))
    byPart(object, function(s) list(lower = s$lowerDist, upper = s$upperDist))
}

#' @rdname imds-methods
#' @export
residuals.imds <- function(object, ...)
{
    if (!is.null(object$landmarks)) {
        ## a large landmark fit holds neither: formed here
        d <- fitDistances(object)
        s <- fitDissimilarities(object)
        return(list(lower = s$lower - d$lower, upper = s$upper - d$upper))
    }
    byPart(object, function(s) list(lower = s$lowerDiss - s$lowerDist,
                                    upper = s$upperDiss - s$upperDist))
}

## f of a fit's one set of distances and dissimilarities, or the list of f
## of each of its parts (the levels of a nested fit, the sources of
## several) named by the parts.
byPart <- function(x, f)
{
    parts <- fitParts(x)
    if (is.null(parts)) f(x) else lapply(parts, f)
}

## The parts of a fit that have their own distances and dissimilarities
## (lowerDist, upperDist, lowerDiss, upperDiss): NULL for a fit of one
## matrix of intervals.
fitParts <- function(x) UseMethod("fitParts")
fitParts.imds <- function(x) NULL

## The method as printed: the automatic strategy says what it ran.
methodLabel <- function(method)
{
    if (identical(method, "auto")) "auto: L-BFGS-B from several starts"
    else method
}
