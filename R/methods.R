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
#'   the quasi-Newton methods: print() gives the count of the whole fit
#'   (every start, the search's moves) and that of the best's own path (its
#'   `niter`, the steps of its `history`), with the number of starts and of
#'   moves. Stresses print with four significant digits, a normalized
#'   stress below 1e-12 (an exact fit) as `< 1e-12` and its Stress-1 as
#'   `< 1e-06`. The summary prints each column of the table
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
## The view of one source of a fit of several (imds_source()) names it; a
## fit on landmarks says how many.
printHead.imds <- function(x)
{
    if (!is.null(x[["source"]]))              # not x$source: x$sources
        cat("Source:", x[["source"]], "(its view of a fit of several sources)\n")
    if (!is.null(x[["landmarks"]]))
        cat(sprintf("Landmarks: %d of %d objects fitted jointly, the others placed against them\n",
                    length(x[["landmarks"]]), x$nobj))
    if (!is.null(x[["refined"]]))
        cat(sprintf("Refined: %d iteration(s) over every pair (normalized stress %s before)\n",
                    x$refined$iterations,
                    format(x$refined$stress.before, digits = 4L)))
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
                      nfitted = fittedOf(object), nmove = movesOf(object),
                      evaluations = evaluationsOf(object),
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
    ## a stress per object in fixed notation while its largest is at
    ## least 1e-4, else with STRESS_DIGITS significant digits; zero for an
    ## exact fit, whose shares are rounding
    small <- function(v) {
        if (!(sum(v, na.rm = TRUE) > SEARCH_EXACT))
            return(ifelse(is.na(v), "NA", "0"))
        if (max(abs(v), na.rm = TRUE) >= 1e-4)
            return(fixed(v))
        format(signif(v, STRESS_DIGITS - 1L), digits = STRESS_DIGITS - 1L)
    }
    geo <- setdiff(names(tab), c("stress.norm", "spp"))
    out <- cbind(fixed(as.matrix(tab[geo])),
                 stress.norm = small(tab$stress.norm),
                 spp = fixed(tab$spp))
    colnames(out) <- names(tab)[c(seq_along(geo), length(geo) + 1:2)]
    rownames(out) <- rownames(tab)
    out
}

## The lines every print() of a fit shares: its stress three ways, what
## the fit did (its starts, the search's moves, the evaluations of the
## whole strategy and of the best's own path, how that path ended), and
## from how many starts (by their fits or the search) the lowest stress
## was reached.
printFitLines <- function(x, digits)
{
    e <- x$stress.estimate
    if (!is.null(e)) {
        ## estimated from a sample of pairs, with its standard error
        cat("Stress (normalized): about", format(x$stress.norm, digits = 4L),
            plusMinus(), format(e$se, digits = 1L), "from", pairCount(e$pairs),
            "pairs\n")
        cat("Stress-1: about", format(stress1(x$stress.norm), digits = 4L),
            plusMinus(), format(e$se1, digits = 1L), "\n")
        cat("Stress (raw): about", format(x$stress.raw, digits = 4L), "\n")
    } else {
        cat("Stress (normalized):", formatStress(x$stress.norm, "norm"), "\n")
        cat("Stress-1:", formatStress(stress1(x$stress.norm), "stress1"), "\n")
        cat("Stress (raw):", formatStress(x$stress.raw), "\n")
    }
    starts <- startsLine(x)
    if (!is.null(starts))
        cat("Starts: ", starts, "\n", sep = "")
    cat(historyUnit(x$method, plural = TRUE), ": ", evaluationsLine(x),
        "\n", sep = "")
    k <- x$confidence
    if (isTRUE(k$exact))
        cat("Exact fit\n")
    else if (!is.null(k) && k$nstart > 1L)
        cat(sprintf("Lowest stress reached from %d of %d starts\n",
                    k$nbest, k$nstart))
}

## A stress as people read it: STRESS_DIGITS significant digits; a
## normalized stress (or its root, Stress-1) below what the fit tells from
## zero (SEARCH_EXACT, an exact fit) as that bound.
STRESS_DIGITS <- 4L
formatStress <- function(s, kind = c("raw", "norm", "stress1"))
{
    kind <- match.arg(kind)
    floor <- switch(kind, raw = 0, norm = SEARCH_EXACT,
                    stress1 = sqrt(SEARCH_EXACT))
    if (is.finite(s) && s < floor)
        return(paste("<", format(floor, digits = 1L)))
    format(signif(s, STRESS_DIGITS), digits = STRESS_DIGITS)
}

## "32, then 60 moves of the search", or NULL for one start and no search;
## x a fit or the one-row table of its summary. Starts not fitted (an
## exact fit ends the strategy) are said so.
startsLine <- function(x)
{
    moves <- movesOf(x)
    fitted <- fittedOf(x)
    if (x$nstart <= 1L && moves == 0L)
        return(NULL)
    paste0(x$nstart,
           if (fitted < x$nstart)
               sprintf(" (%d fitted: an exact fit ends the strategy)", fitted),
           if (moves > 0L) sprintf(", then %d moves of the search", moves))
}

## The search's moves and the starts fitted, of a fit or of the table of
## its summary.
movesOf <- function(x)
{
    m <- if (!is.null(x$nmove)) x$nmove else x$confidence$nmove
    if (is.null(m) || is.na(m)) 0L else as.integer(m)
}
fittedOf <- function(x)
{
    m <- if (!is.null(x$nfitted)) x$nfitted else x$confidence$nstart
    if (is.null(m) || is.na(m)) as.integer(x$nstart) else as.integer(m)
}

## "7784 in all, 153 on the best's path (converged)", or for one fit of one
## start "153 (converged)".
evaluationsLine <- function(x)
{
    ended <- if (x$converged) "(converged)" else "(not converged)"
    all <- evaluationsOf(x)
    if (is.na(all) || is.null(startsLine(x)))
        return(paste(x$niter, ended))
    sprintf("%.0f in all, %d on the best's path %s", all, x$niter, ended)
}

## The lines the print() of every summary shares: the stress three ways on
## one line, then what the fit did (the line left open).
summaryFitLines <- function(f, digits)
{
    cat("Stress: normalized ", formatStress(f$stress.norm, "norm"),
        ", Stress-1 ", formatStress(stress1(f$stress.norm), "stress1"),
        " (raw ", formatStress(f$stress.raw), ")\n", sep = "")
    cat(historyUnit(f$method, plural = TRUE), ": ", evaluationsLine(f),
        sep = "")
    starts <- startsLine(f)
    if (!is.null(starts))
        cat(";", sub("^([0-9]+)", "\\1 starts", starts))
}

historyUnit <- function(method, plural = FALSE)
{
    unit <- if (identical(method, "majorization")) "Iteration" else "Evaluation"
    if (plural) paste0(unit, "s") else unit
}

## The evaluations of the whole strategy (NA for a fit made before they
## were counted).
evaluationsOf <- function(x)
    if (is.null(x$evaluations)) NA_real_ else as.double(x$evaluations)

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
