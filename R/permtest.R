## Permutation test of a fit, and the helpers shared by the tools that judge
## a fit by refitting (permtest, randomstress, scree, jackknife): the
## arguments of the original call, one seed per refit, and the loop.

## The imds() arguments of the call that made `fit`, evaluated in `env`, for
## a refit of other data with the same settings: everything but the data and
## the console controls, with the fit's own model and ndim; then `extra`
## (named) on top. A start given as a list belongs to the fitted objects and
## is dropped.
refitArgs <- function(fit, env, extra = list())
{
    args <- list()
    call <- fit$call
    if (is.call(call)) {
        given <- as.list(call)[-1L]
        skip <- c("lower", "upper", "verbose", "print_every")
        for (a in setdiff(names(given), c(skip, ""))) {
            v <- tryCatch(eval(given[[a]], env), error = function(e) e)
            if (inherits(v, "error"))
                argError("fit", "was made with ", a, " = ",
                         deparse(given[[a]])[1L], ", which cannot be ",
                         "evaluated here; give '", a, "' in '...'")
            if (!is.null(v))
                args[[a]] <- v
        }
    }
    if (is.list(args$init))
        args$init <- NULL
    args$ndim <- fit$ndim
    args$model <- fit$model
    args$verbose <- FALSE
    utils::modifyList(args, extra)
}

## imds() on the matrices `lower` and `upper` with the argument list `args`;
## the call recorded in the fit names the matrices instead of spelling them.
## A refit's confidence message would repeat for every refit: it is muffled.
callImds <- function(lower, upper, args)
    withCallingHandlers(
        do.call("imds", c(list(quote(lower), quote(upper)), args)),
        tavrex_confidence_message = function(m) invokeRestart("muffleMessage"))

## Checks an "imds" object well enough for the refitting tools.
checkFit <- function(fit, arg = "fit")
{
    if (!inherits(fit, "imds"))
        argError(arg, "must be an \"imds\" object (a fit from imds())")
    need <- c("conf", "lowerDiss", "upperDiss", "model", "ndim", "nobj")
    miss <- setdiff(need, names(fit))
    if (length(miss))
        argError(arg, "lacks the element(s) ", paste(miss, collapse = ", "))
    fit
}

## Extra arguments for imds(): all named.
checkDots <- function(dots)
{
    if (length(dots) && (is.null(names(dots)) || any(names(dots) == "")))
        argError("...", "must be named arguments of imds()")
    dots
}

## Runs FUN(x) over the list X with one seed per element drawn here, in
## the calling process, so the results are the same under set.seed()
## whatever the plan: each element draws from its own stream started at its
## seed (with the caller's kind of generator), and the caller's stream
## advances only by the draw of the seeds. The elements run as the starts of
## a fit do (runStarts()): in parallel under a plan, else one after another
## with a text progress bar when `progress`.
judgeApply <- function(X, FUN, progress)
{
    seeds <- sample.int(.Machine$integer.max, length(X))
    kinds <- RNGkind()
    runStarts(seq_along(X), function(i) withSeed(seeds[i], kinds, FUN(X[[i]])),
              progress)
}

showProgress <- function(verbose) verbose || interactive()

#' Permutation test of an interval MDS fit
#'
#' Compares the stress of a fit with the stresses of fits to the same
#' interval dissimilarities randomly reassigned to the pairs of objects: is
#' the structure the configuration shows better than what the same values in
#' a random arrangement would give?
#'
#' @param fit an `"imds"` object from [imds()].
#' @param nrep number of permutations.
#' @param verbose `TRUE` to show a progress bar (shown anyway in interactive
#'   sessions when the fits run one after another).
#' @param ... further arguments to [imds()] for the refits, overriding those
#'   of the call that made `fit` (for example `nstart` or `itmax`).
#'
#' @details Each permutation shuffles the vector of intervals
#'   \eqn{[\delta^L_{ij}, \delta^U_{ij}]}{[lower_ij, upper_ij]}, \eqn{i < j},
#'   over the pairs, keeping each lower bound with its upper bound, and
#'   refits it with the settings of `fit` (the arguments of its call, with
#'   its model and number of dimensions; a start given as a list is replaced
#'   by the default start). The null hypothesis is that the dissimilarities
#'   carry no arrangement of the objects: under it the observed normalized
#'   stress is like any of the permuted ones. The p-value is \eqn{(1 +
#'   \#\{\sigma^*_b \le \sigma\}) / (B + 1)}{(1 + #{null stress <= observed})
#'   / (nrep + 1)}, never below \eqn{1/(B+1)}{1 / (nrep + 1)}.
#'
#'   All permutations, and one seed per refit, are drawn before any fitting,
#'   so the result under [set.seed()] is the same whether the refits run one
#'   after another or in parallel: they run through \pkg{future.apply} when
#'   it is installed and a parallel plan has been chosen with
#'   [future::plan()].
#'
#' @return An object of class `"imds_permtest"`, a list with `stress` (the
#'   observed normalized stress), `null` (the `nrep` normalized stresses of
#'   the permuted fits), `pvalue`, `nrep`, `model`, `ndim` and `call`. It has
#'   `print()` and `plot()` methods; the plot shows the null distribution
#'   as a histogram with the observed stress marked.
#'
#' @references P. Mair, I. Borg and T. Rusch (2016). Goodness-of-fit
#'   assessment in multidimensional scaling and unfolding. *Multivariate
#'   Behavioral Research*, 51, 772--789.
#'
#' @seealso [imds_randomstress()] for stress norms of random data,
#'   [imds_scree()] for the choice of the number of dimensions.
#'
#' @examples
#' set.seed(1)
#' fit <- imds(idiss(oils), model = "sphere", method = "bfgs")
#' pt <- imds_permtest(fit, nrep = 19)
#' pt
#' plot(pt)
#' @export
imds_permtest <- function(fit, nrep = 100, verbose = FALSE, ...)
{
    fit <- checkFit(fit)
    nrep <- checkCount(nrep, "nrep", 1L)
    verbose <- checkFlag(verbose, "verbose")
    dots <- checkDots(list(...))
    args <- refitArgs(fit, parent.frame(), dots)

    L <- unname(fit$lowerDiss)
    U <- unname(fit$upperDiss)
    up <- upper.tri(L)
    lo <- L[up]
    hi <- U[up]
    perms <- lapply(seq_len(nrep), function(b) sample.int(length(lo)))
    refit <- function(o) {
        Lp <- Up <- matrix(0, nrow(L), ncol(L))
        Lp[up] <- lo[o]
        Up[up] <- hi[o]
        Lp <- Lp + t(Lp)
        Up <- Up + t(Up)
        callImds(Lp, Up, args)$stress.norm
    }
    null <- unlist(judgeApply(perms, refit, showProgress(verbose)))
    obs <- fit$stress.norm
    structure(list(stress = obs, null = null,
                   pvalue = (1 + sum(null <= obs)) / (nrep + 1),
                   nrep = nrep, model = fit$model, ndim = fit$ndim,
                   call = match.call()),
              class = "imds_permtest")
}

#' @rdname imds_permtest
#' @param x an `"imds_permtest"` object.
#' @param digits significant digits printed.
#' @export
print.imds_permtest <- function(x, digits = 4, ...)
{
    cat("Permutation test of an interval MDS fit (", x$model, ", ",
        x$ndim, " dimension", if (x$ndim > 1L) "s", ")\n", sep = "")
    cat("Normalized stress:", format(x$stress, digits = digits), "\n")
    q <- stats::quantile(x$null, c(0.05, 0.5))
    cat("Permuted fits: ", x$nrep, " (5% quantile ",
        format(q[[1L]], digits = digits), ", median ",
        format(q[[2L]], digits = digits), ")\n", sep = "")
    cat("p-value:", format(x$pvalue, digits = digits), "\n")
    invisible(x)
}

#' @rdname imds_permtest
#' @param col colour of the histogram bars.
#' @export
plot.imds_permtest <- function(x, col = "grey80", ...)
{
    breaks <- pretty(range(x$null, x$stress), n = max(10L, ceiling(sqrt(x$nrep))))
    h <- graphics::hist(x$null, breaks = breaks, plot = FALSE)
    plotFrame(range(breaks), c(0, max(h$counts)),
              list(xlab = "Normalized stress", ylab = "Permuted fits",
                   main = "Permutation test"),
              ...)
    graphics::rect(h$breaks[-length(h$breaks)], 0, h$breaks[-1L], h$counts,
                   col = col, border = "white")
    graphics::abline(v = x$stress, col = "#C0392B", lwd = 2)
    graphics::legend("topright", bty = "n", inset = 0.02,
                     legend = c(sprintf("observed %.4g", x$stress),
                                sprintf("p = %.3g", x$pvalue)),
                     col = c("#C0392B", NA), lwd = c(2, NA))
    invisible(x)
}
