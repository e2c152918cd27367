#' Stress by number of dimensions
#'
#' Fits interval MDS solutions in each of several numbers of dimensions and
#' reports the best normalized stress of each, for choosing the
#' dimensionality (look for the elbow of the curve).
#'
#' @param d the interval dissimilarities: an `"idiss"` object (from
#'   [idiss()]) or a list with elements `lower` and `upper`; or nested
#'   levels, an `"hdiss"` object (from [hdiss()]).
#' @param ndim the numbers of dimensions, distinct whole numbers between 1
#'   and the number of objects minus one.
#' @param model `"box"` or `"sphere"`.
#' @param verbose `TRUE` to print a line per fit with its normalized stress
#'   and the time elapsed, when the fits run one after another (under a plan
#'   of \pkg{future}, one line saying how many go to the workers). `FALSE`
#'   prints nothing. Progress is signalled through \pkg{progressr} either
#'   way, one step per number of dimensions, and shown only when asked for
#'   (see the section Progress of [Tavrex-package]).
#' @param ... further arguments to [imds()], such as `method` or `nstart`:
#'   the stress reported is that of the best of the starts [imds()] makes.
#'
#' @details Each number of dimensions is fitted by [imds()] on `d` as given,
#'   exactly as `imds(d, ndim = k, model = model, ...)` fits it: the same
#'   strategy and the same starts, among them, when `d` is an `"idiss"`
#'   object, the starts from the data's own boxes. The stress shown for a
#'   dimension is thus the stress of that fit.
#'
#'   **Cost.** The sum of the costs of the fits, the higher dimensions
#'   costing more: for default box fits with `ndim = 1:3`, about 3 s of
#'   processor time at 50 objects and at 200.
#'
#'   **Parallel and distributed runs.** The fits run through
#'   \pkg{future.apply} when a plan other than sequential has been chosen
#'   with [future::plan()], one future per number of dimensions (for
#'   example `multisession` on one machine, `cluster` on several, or a job
#'   scheduler through \pkg{future.batchtools}); inside a worker the
#'   evaluation engine runs on one thread. One seed per fit is drawn before
#'   any fitting, so random starts give the same result whatever the plan. A
#'   local minimum in a higher dimension can sit above the best fit in a
#'   lower one; more starts (`nstart`) make that less likely.
#'
#' @return An object of class `"imds_scree"`, a list with `ndim`, `stress`
#'   (the normalized stress for each entry of `ndim`), `fits` (the `"imds"`
#'   fits), `model` and `call`, with `print()` and `plot()` methods.
#'
#' @seealso [imds()], [imds_randomstress()].
#'
#' @examples
#' sc <- imds_scree(idiss(oils), ndim = 1:3, model = "sphere",
#'                  method = "bfgs")
#' sc
#' plot(sc)
#' @export
imds_scree <- function(d, ndim = 1:4, model = c("box", "sphere"),
                       verbose = FALSE, ...)
{
    if (!inherits(d, "idiss") && !inherits(d, "hdiss") &&
        !(is.list(d) && !is.data.frame(d) && all(c("lower", "upper") %in% names(d))))
        argError("d", "must be an \"idiss\" or \"hdiss\" object or a list ",
                 "with elements 'lower' and 'upper'")
    n <- if (inherits(d, "hdiss")) length(d$labels)
         else nrow(checkDissPair(d, NULL, missing = TRUE)$lower)
    if (!is.numeric(ndim) || length(ndim) < 1L)
        argError("ndim", "must be a vector of whole numbers")
    ndim <- vapply(ndim, checkCount, integer(1), "ndim", 1L, n - 1L)
    if (anyDuplicated(ndim))
        argError("ndim", "must not repeat a number of dimensions")
    ndim <- sort(ndim)
    model <- checkChoice(model, c("box", "sphere"), "model")
    verbose <- checkFlag(verbose, "verbose")
    dots <- checkDots(list(...), from = "the arguments of imds_scree()")

    ## the data as given: an "idiss" object brings the starts from its boxes
    data <- if (inherits(d, "idiss") || inherits(d, "hdiss")) d
            else list(lower = d$lower, upper = d$upper)
    one <- function(k)
        callImds(data, c(list(ndim = k, model = model, verbose = FALSE), dots))
    fits <- judgeApply(as.list(ndim), one, verbose, "fit",
                       function(f) f$stress.norm)
    structure(list(ndim = ndim,
                   stress = vapply(fits, `[[`, numeric(1), "stress.norm"),
                   fits = fits, model = model, call = match.call()),
              class = "imds_scree")
}

#' @rdname imds_scree
#' @param x an `"imds_scree"` object.
#' @param digits significant digits printed.
#' @export
print.imds_scree <- function(x, digits = 4, ...)
{
    cat("Normalized stress by number of dimensions (", x$model, ")\n",
        sep = "")
    print(data.frame(ndim = x$ndim, stress = signif(x$stress, digits)),
          row.names = FALSE)
    invisible(x)
}

#' @rdname imds_scree
#' @param col colour of the line and points.
#' @export
plot.imds_scree <- function(x, col = "#2B5C8A", ...)
{
    plotFrame(range(x$ndim), range(0, x$stress),
              list(xlab = "Number of dimensions", ylab = "Normalized stress",
                   main = sprintf("Scree plot (%s)", shape(x$model)$plural),
                   xaxt = "n"),
              ...)
    graphics::axis(1, at = x$ndim)
    graphics::lines(x$ndim, x$stress, col = col, lwd = 1.5)
    graphics::points(x$ndim, x$stress, pch = 16, col = col)
    invisible(x)
}
