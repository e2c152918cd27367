#' Stress of interval MDS fits to random interval dissimilarities
#'
#' Fits boxes or spheres to random interval dissimilarities of a given size,
#' to put the normalized stress of a real fit in context: a stress close to
#' the values for random data says the configuration shows little more than
#' noise.
#'
#' @param n number of objects, at least 3.
#' @param ndim number of dimensions, less than `n`.
#' @param model `"box"` or `"sphere"`.
#' @param nrep number of random data sets.
#' @param verbose `TRUE` to print a line per fit (every `nrep / 20` fits
#'   when there are more than 40) with its normalized stress and the time
#'   elapsed, when the fits run one after another (under a plan of
#'   \pkg{future}, one line saying how many go to the workers). `FALSE`
#'   prints nothing. Progress is signalled through \pkg{progressr} either
#'   way, one step per data set, and shown only when asked for (see the
#'   section Progress of [Tavrex-package]).
#' @param nstart number of starts of each fit (see Details); `NULL` for the
#'   default of [imds()] (with the default method, every start of its
#'   strategy).
#' @param levels number of nested levels of the random data: 1 for
#'   intervals; with K > 1, nested levels fitted by nested shapes (see
#'   [hdiss()]), to put the stress of a nested fit in context.
#' @param ... further arguments to [imds()], such as `method` or `itmax`.
#'
#' @details Each random data set draws, for every pair \eqn{i < j}, two
#'   independent uniform numbers on \eqn{(0, 1)} and takes the smaller as the
#'   lower and the larger as the upper dissimilarity: the intervals have
#'   uniformly spread midpoints and widths, with no structure shared between
#'   pairs. With K levels each pair draws 2K such numbers, and its level k
#'   (the inner first) runs from the (K + 1 - k)-th to the (K + k)-th
#'   smallest: nested intervals, uniformly spread as well.
#'
#'   **What each fit runs.** [imds()] with `nstart` starts, by default one:
#'   with the default method the strategy cut to its first start, the
#'   classical scaling start. Random intervals have no structure for the
#'   other starts to find; on permuted data (see [imds_permtest()]) the
#'   one-start stresses were on average 0.3\% to 3\% above those of all the
#'   starts, their 5\% quantile at most 1.2\% above. `nstart = NULL` fits
#'   with every start.
#'
#'   **Cost.** About `nrep` times one fit with `nstart` starts to `n`
#'   objects: with the defaults, a few hundredths of a second per data set
#'   below 50 objects and about 0.07 s of processor time at 200 (box model,
#'   2 dimensions).
#'
#'   **Parallel and distributed runs.** The data and one seed per fit are
#'   drawn before any fitting, so the values under [set.seed()] do not
#'   depend on whether the fits run one after another or in parallel,
#'   through \pkg{future.apply} when a plan other than sequential has been
#'   chosen with [future::plan()] (`multisession`, `cluster`, or a job
#'   scheduler through \pkg{future.batchtools}); inside a worker the
#'   evaluation engine runs on one thread.
#'
#' @return An object of class `"imds_randomstress"`, a list with `stress`
#'   (the `nrep` normalized stresses), `quantiles` (their 1, 5, 50, 95 and
#'   99\% quantiles), `n`, `ndim`, `model`, `nrep`, `nstart` and `call`, with
#'   `print()` and `plot()` methods; the plot shows the histogram of the
#'   stresses with their 5\% quantile and, when `stress` is given, the
#'   stress of a real fit against them.
#'
#' @references W. A. Spence and J. C. Ogilvie (1973). A table of expected
#'   stress values for random rankings in nonmetric multidimensional scaling.
#'   *Multivariate Behavioral Research*, 8, 511--517.
#'
#' @seealso [imds_permtest()], which keeps the observed intervals and
#'   permutes them.
#'
#' @examples
#' set.seed(1)
#' rs <- imds_randomstress(8, ndim = 2, model = "sphere", nrep = 10,
#'                         method = "bfgs")
#' rs
#' # the fit of the oils against these norms
#' fit <- imds(idiss(oils), model = "sphere", method = "bfgs")
#' fit$stress.norm
#' plot(rs, stress = fit)
#' @export
imds_randomstress <- function(n, ndim = 2, model = c("box", "sphere"),
                              nrep = 100, verbose = FALSE, nstart = 1,
                              levels = 1, ...)
{
    n <- checkCount(n, "n", 3L, MAX_NOBJ)
    ndim <- checkCount(ndim, "ndim", 1L, n - 1L)
    model <- checkChoice(model, c("box", "sphere"), "model")
    nrep <- checkCount(nrep, "nrep", 1L)
    nstart <- checkStarts(nstart)
    verbose <- checkFlag(verbose, "verbose")
    levels <- checkCount(levels, "levels", 1L, 100L)
    dots <- checkDots(list(...),
                      from = "the arguments of imds_randomstress()")
    args <- c(list(ndim = ndim, model = model, nstart = nstart,
                   verbose = FALSE), dots)

    m <- n * (n - 1L) / 2
    up <- upper.tri(diag(n))
    data <- if (levels > 1L) lapply(seq_len(nrep), function(b) {
        ## each pair's 2K numbers in order: level k from the (K + 1 - k)-th
        ## to the (K + k)-th
        a <- t(apply(matrix(stats::runif(2 * levels * m), m), 1L, sort))
        full <- function(x) fromUpper(x, up)
        newHdiss(lapply(seq_len(levels), function(k)
                     full(a[, levels + 1L - k])),
                 lapply(seq_len(levels), function(k)
                     full(a[, levels + k])),
                 as.character(seq_len(n)), NULL)
    }) else lapply(seq_len(nrep), function(b) {
        a <- matrix(stats::runif(2 * m), m, 2)
        L <- U <- matrix(0, n, n)
        L[up] <- pmin(a[, 1L], a[, 2L])
        U[up] <- pmax(a[, 1L], a[, 2L])
        list(lower = L + t(L), upper = U + t(U))
    })
    refit <- function(d) callImds(d, args)$stress.norm
    stress <- unlist(judgeApply(data, refit, verbose, "data set"))
    structure(list(stress = stress,
                   quantiles = stats::quantile(stress,
                                               c(0.01, 0.05, 0.5, 0.95, 0.99)),
                   n = n, ndim = ndim, model = model, nrep = nrep,
                   nstart = nstart, levels = levels, call = match.call()),
              class = "imds_randomstress")
}

#' @rdname imds_randomstress
#' @param x an `"imds_randomstress"` object.
#' @param digits significant digits printed.
#' @export
print.imds_randomstress <- function(x, digits = 4, ...)
{
    cat("Normalized stress of ", x$nrep, " fits (", x$model, ", ", x$ndim,
        " dimension", if (x$ndim > 1L) "s", ") to random ",
        if (isTRUE(x$levels > 1L)) sprintf("nested (%d levels) ", x$levels),
        "interval dissimilarities of ", x$n, " objects\n", sep = "")
    cat("Mean:", format(mean(x$stress), digits = digits), "\n")
    cat("Quantiles:\n")
    print(x$quantiles, digits = digits)
    invisible(x)
}

#' @rdname imds_randomstress
#' @param stress `NULL`, or the normalized stress of a real fit to mark
#'   among the random ones: a number, or the fit itself (its
#'   `stress.norm`).
#' @param col colour of the histogram bars.
#' @export
plot.imds_randomstress <- function(x, stress = NULL, col = "grey80", ...)
{
    if (inherits(stress, "imds"))
        stress <- stress$stress.norm
    if (!is.null(stress) && (!is.numeric(stress) || length(stress) != 1L ||
                             !is.finite(stress) || stress < 0))
        argError("stress", "must be NULL, a fit, or a single non-negative ",
                 "normalized stress")
    q5 <- x$quantiles[["5%"]]
    breaks <- pretty(range(x$stress, stress), n = max(10L, ceiling(sqrt(x$nrep))))
    h <- graphics::hist(x$stress, breaks = breaks, plot = FALSE)
    plotFrame(range(breaks), c(0, max(h$counts)),
              list(xlab = "Normalized stress", ylab = "Random data sets",
                   main = sprintf("Stress of random data (%d objects, %d dimension%s)",
                                  x$n, x$ndim, if (x$ndim > 1L) "s" else "")),
              ...)
    graphics::rect(h$breaks[-length(h$breaks)], 0, h$breaks[-1L], h$counts,
                   col = col, border = "white")
    graphics::abline(v = q5, col = "grey30", lty = 2)
    note <- sprintf("5%% quantile (dashed) %.4g", q5)
    if (!is.null(stress)) {
        graphics::abline(v = stress, col = "#C0392B", lwd = 2)
        note <- sprintf("%s; the fit (red line) %.4g", note, stress)
    }
    ## the figures go in the top margin, where no bar can be
    graphics::mtext(note, side = 3, line = 0.25, cex = 0.8, adj = 1)
    invisible(x)
}
