## Permutation test of a fit.

#' Permutation test of an interval MDS fit
#'
#' Compares the stress of a fit with the stresses of fits to the same
#' interval dissimilarities randomly reassigned to the pairs of objects: is
#' the structure the configuration shows better than what the same values in
#' a random arrangement would give?
#'
#' @param fit an `"imds"` object from [imds()], or a nested fit (of an
#'   [hdiss()] object), whose permutations move each pair's nested intervals
#'   together.
#' @param nrep number of permutations.
#' @param verbose `TRUE` to print a line per permuted fit (every `nrep / 20`
#'   fits when there are more than 40) with its normalized stress and the
#'   time elapsed, when the fits run one after another (under a plan of
#'   \pkg{future}, one line saying how many go to the workers). `FALSE`
#'   prints nothing. Progress is signalled through \pkg{progressr} either
#'   way, one step per permuted fit, and shown only when asked for (see the
#'   section Progress of [Tavrex-package]).
#' @param nstart number of starts of each permuted fit (see Details); `NULL`
#'   for the starts of `fit` itself (all the starts of the default strategy
#'   when `fit` was made with the defaults).
#' @param ... further arguments to [imds()] for the refits, overriding the
#'   settings of `fit` (for example `itmax` or `eps`).
#'
#' @details Each permutation shuffles the vector of intervals
#'   \eqn{[\delta^L_{ij}, \delta^U_{ij}]}{[lower_ij, upper_ij]}, \eqn{i < j},
#'   over the pairs, keeping each lower bound with its upper bound (and its
#'   weight, when `fit` has pair weights), and refits it with [imds()] with
#'   the settings `fit` keeps (`fit$settings`: method, start, relax,
#'   rescale, itmax, eps; its model, number of dimensions and weights),
#'   except for the number of starts. Nothing is read from the variables the
#'   fit was made from, so the test gives the same result wherever it is
#'   run. A start given as a list, or `init = "data"`, is replaced by the
#'   default start: permuted intervals have no boxes of their own.
#'
#'   The null hypothesis is that the dissimilarities carry no arrangement of
#'   the objects: under it the observed normalized stress is like any of the
#'   permuted ones. The p-value is \eqn{(1 + \#\{\sigma^*_b \le \sigma\}) /
#'   (B + 1)}{(1 + #{null stress <= observed}) / (nrep + 1)}, never below
#'   \eqn{1/(B+1)}{1 / (nrep + 1)}.
#'
#'   **What each permuted fit runs.** By default one start: with the
#'   default method that is the strategy of [imds()] cut to its first start,
#'   the classical scaling (Torgerson) start, fitted by L-BFGS-B; with
#'   another method, its own first start. Permuted intervals carry no
#'   structure and no boxes, so the structured starts that make the default
#'   fit worth its cost have nothing to find, and the first start is nearly
#'   as good as the best of all. Measured on six problems (the oils as boxes
#'   and as spheres, 30 objects of random intervals as boxes and as
#'   spheres, 50 and 200 objects of noisy boxes; 10 to 39 permutations
#'   each, the same permutations refitted both ways), the one-start null
#'   stresses were on average 0.3\% to 3\% above those of the full strategy
#'   (single permutations up to 26\% on the 8 oils, up to 6\% from 30
#'   objects on), and the 5\% quantile of the null distribution moved by at
#'   most 1.2\%. The p-value did not change where the fit has structure
#'   (the oils, the noisy boxes); on the random intervals, where the
#'   observed stress sits inside the null distribution, it went from 0.600
#'   to 0.500 and from 1.000 to 0.925. A null stress a little too high can
#'   only make the p-value a little smaller, and that matters only when
#'   the observed stress is among the permuted ones; for a p-value near the
#'   level of the test, `nstart = NULL` refits with every start of `fit`.
#'
#'   **Cost.** About `nrep` times the cost of one fit with `nstart` starts
#'   to data of the size of `fit`. For the default box fit in 2 dimensions
#'   at 200 objects, a permuted fit takes about 0.07 s of processor time
#'   (some 7 s for `nrep = 100` on an idle 2-core machine), and about 0.8 s
#'   with `nstart = NULL`; below 50 objects a few hundredths of a second.
#'
#'   **Parallel and distributed runs.** All permutations, and one seed per
#'   refit, are drawn before any fitting, so the result under [set.seed()]
#'   is the same whether the refits run one after another or in parallel:
#'   they run through \pkg{future.apply} when it is installed and a plan
#'   other than sequential has been chosen with [future::plan()], one future
#'   per permutation. Any plan will do: `multisession` on one machine,
#'   `cluster` on several (`future::plan(future::cluster, workers =
#'   c("node1", "node2"))`), or a job scheduler (Slurm, SGE, PBS, ...)
#'   through \pkg{future.batchtools}. Inside a worker the evaluation engine
#'   runs on one thread (see [imds_threads()]): the workers keep the cores
#'   busy.
#'
#' @return An object of class `"imds_permtest"`, a list with `stress` (the
#'   observed normalized stress), `null` (the `nrep` normalized stresses of
#'   the permuted fits), `pvalue`, `nrep`, `nstart` (as used; `NULL` for
#'   the fit's own starts), `model`, `ndim` and `call`. It has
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
imds_permtest <- function(fit, nrep = 100, verbose = FALSE, nstart = 1, ...)
{
    fit <- checkFit(fit)
    nrep <- checkCount(nrep, "nrep", 1L)
    nstart <- checkStarts(nstart)
    verbose <- checkFlag(verbose, "verbose")
    dots <- checkDots(list(...), c("lower", "upper", "ndim", "model",
                                   "weights"))
    ## nstart = NULL keeps the fit's own number of starts
    args <- refitArgs(fit, c(if (!is.null(nstart)) list(nstart = nstart), dots),
                      data = FALSE)
    permuted <- permutation(fit, args)
    n <- fit$nobj
    perms <- lapply(seq_len(nrep), function(b) sample.int(n * (n - 1) / 2))
    refit <- function(o) {
        r <- permuted(o)
        refitCall(fit, r$data, r$args)$stress.norm
    }
    null <- unlist(judgeApply(perms, refit, verbose, "permutation"))
    permtestResult(fit, null, args$nstart, match.call())
}

## The permutation test's result: the fit's normalized stress against the
## null distribution of the permuted fits' (a permuted fit at or below the
## observed stress counts against it, and so does the observed one).
permtestResult <- function(fit, null, nstart, call)
{
    obs <- fit$stress.norm
    structure(list(stress = obs, null = null,
                   pvalue = (1 + sum(null <= obs)) / (length(null) + 1),
                   nrep = length(null), nstart = nstart, model = fit$model,
                   ndim = fit$ndim, call = call, title = fitTitle(fit)),
              class = "imds_permtest")
}

#' @rdname imds_permtest
#' @param x an `"imds_permtest"` object.
#' @param digits significant digits printed.
#' @export
print.imds_permtest <- function(x, digits = 4, ...)
{
    title <- if (is.null(x$title)) "an interval MDS fit" else x$title
    cat("Permutation test of ", title, " (", x$model, ", ",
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
    ## the figures go in the top margin, where no bar can be
    graphics::mtext(sprintf("observed (red line) %.4g, p = %.3g",
                            x$stress, x$pvalue),
                    side = 3, line = 0.25, cex = 0.8, adj = 1)
    invisible(x)
}
