#' Jackknife stability of an interval MDS fit
#'
#' Leaves out each object in turn, refits the others as the full fit was
#' made, aligns every leave-one-out configuration to the full fit and
#' measures how far each object's centre moves.
#'
#' @param fit an `"imds"` object from [imds()] with at least `ndim + 2`
#'   objects, or a nested fit (of an [hdiss()] object), each object then
#'   left out of every level.
#' @param verbose `TRUE` to print a line per leave-one-out fit (every
#'   `n / 20` fits when there are more than 40) with its normalized stress
#'   and the time elapsed, when the fits run one after another (under a plan
#'   of \pkg{future}, one line saying how many go to the workers). `FALSE`
#'   prints nothing. Progress is signalled through \pkg{progressr} either
#'   way, one step per leave-one-out fit, and shown only when asked for (see
#'   the section Progress of [Tavrex-package]).
#' @param nstart `NULL` (the default) to start each leave-one-out fit from
#'   the full fit without the object left out; a number of starts to refit
#'   with the default strategy instead (as `imds(nstart = )`).
#' @param ... further arguments to [imds()] for the refits, overriding the
#'   settings of `fit` (for example `itmax`).
#'
#' @details By default the refit without object \eqn{i} starts from `fit`
#'   itself without object \eqn{i} (its centres and sizes), and is one fit
#'   of the method of `fit` (L-BFGS-B for the default strategy) with the
#'   other settings `fit` keeps (`fit$settings`: relax, rescale, itmax, eps;
#'   its model, number of dimensions and pair weights), on the data of `fit`
#'   without object \eqn{i}. The jackknife asks how far the solution moves
#'   when one object is left out, and that is the minimum nearest to the
#'   solution: a new search could land in another of the many minima of a
#'   rugged problem, and measure the search rather than the solution. With
#'   `nstart` (or `init` in `...`) each refit is instead a fit like `fit`
#'   with that number of starts, the default strategy's search included.
#'   When `fit` was made from an `"idiss"` object, object \eqn{i} then
#'   leaves its boxes too, so such a refit starts from the other objects'
#'   boxes as the full fit did from all of them. Nothing is read from the
#'   variables the fit was made from.
#'
#'   Each refit's centres are then
#'   aligned to those of the same objects in `fit` by a rigid Procrustes
#'   motion (rotation, reflection and translation, no scaling: the stress
#'   fixes the scale), see [procrustes_align()]. Object \eqn{j} thus has
#'   \eqn{n - 1} jackknife positions \eqn{x_j^{(i)}}{x_j^(i)}, \eqn{i \ne
#'   j}, with mean \eqn{\bar x_j}{xbar_j}, its jackknife centre. Its
#'   dispersion is the mean squared distance \eqn{\frac{1}{n-1}\sum_{i \ne j}
#'   \|x_j^{(i)} - \bar x_j\|^2}{sum_{i != j} ||x_j^(i) - xbar_j||^2 / (n -
#'   1)}, and the stability of the solution is \eqn{1 - \sum_j \sum_{i \ne
#'   j} \|x_j^{(i)} - \bar x_j\|^2 / \sum_j \sum_{i \ne j} \|x_j^{(i)} -
#'   \bar x\|^2}{1 - (within sum of squares) / (total sum of squares)}, with
#'   \eqn{\bar x}{xbar} the mean of all positions: 1 when every refit puts
#'   every object at the same place, near 0 when the positions of each object
#'   scatter as widely as the whole configuration.
#'
#'   **Cost.** By default `n` single fits started next to their minimum:
#'   about 0.1 s of processor time for a default box fit of 32 objects in
#'   2 dimensions (`bench/judge.R`). With `nstart`, `n` fits like `fit` to
#'   `n - 1` objects, about `n` times its cost.
#'
#'   **Parallel and distributed runs.** The refits run through
#'   \pkg{future.apply} when a plan other than sequential has been chosen
#'   with [future::plan()] and the refits are long enough to pay for sending
#'   them (the first refit, made in the calling process, says so), in a few
#'   chunks per worker (`multisession` on one machine, `cluster` on
#'   several, or a job scheduler through \pkg{future.batchtools}); inside a
#'   worker the evaluation engine runs on one thread. One seed per refit is
#'   drawn beforehand, so the result does not depend on the plan.
#'
#' @return An object of class `"imds_jackknife"`, a list with
#'   \item{stability}{the stability measure.}
#'   \item{dispersion}{each object's dispersion (named).}
#'   \item{conf}{the `n x ndim` matrix of jackknife centres.}
#'   \item{positions}{an `n x ndim x n` array: `positions[j, , i]` is the
#'     aligned centre of object `j` in the fit without object `i` (`NA` for
#'     `i == j`).}
#'   \item{stress}{the normalized stress of each leave-one-out fit.}
#'   \item{fit}{the full fit.}
#'   It has `print()` and `plot()` methods; the plot draws the fitted
#'   configuration with each object's jackknife positions joined to its
#'   fitted centre.
#'
#' @references J. de Leeuw and J. Meulman (1986). A special jackknife for
#'   multidimensional scaling. *Journal of Classification*, 3, 97--112.
#'
#' @seealso [procrustes_align()], [imds()].
#'
#' @examples
#' fit <- imds(idiss(oils), model = "sphere", method = "bfgs")
#' jk <- imds_jackknife(fit)
#' jk
#' plot(jk)
#' @export
imds_jackknife <- function(fit, verbose = FALSE, nstart = NULL, ...)
{
    fit <- checkFit(fit)
    n <- fit$nobj
    p <- fit$ndim
    if (n < p + 2L)
        argError("fit", "must have at least ndim + 2 = ", p + 2L,
                 " objects to leave one out")
    nstart <- checkStarts(nstart)
    verbose <- checkFlag(verbose, "verbose")
    dots <- checkDots(list(...), c("lower", "upper", "ndim", "model",
                                   "weights"))
    checkLeaveOne(fit)
    args <- refitArgs(fit, c(if (!is.null(nstart)) list(nstart = nstart), dots))
    ## by default a single fit from the full fit without the object
    warm <- is.null(nstart) && is.null(dots$init) && is.null(dots$method)
    if (warm)
        args <- warmArgs(fit, args)
    without <- leaveOut(fit, args, warm)
    conf <- unname(as.matrix(fit$conf))
    refit <- function(i) {
        r <- without(i)
        f <- refitCall(fit, r$data, r$args)
        al <- procrustesFit(unname(f$conf), conf[-i, , drop = FALSE],
                            scale = FALSE)
        c(list(conf = al$X, stress = f$stress.norm), refitRecord(fit, f))
    }
    fits <- judgeApply(as.list(seq_len(n)), refit, verbose, "leave-one-out fit",
                       function(r) r$stress)
    jackknifeResult(fit, fits, match.call(), refitExtras(fit, fits))
}

## The jackknife's result from the n leave-one-out refits (each aligned to
## the fit, with its `conf` of the other n - 1 objects and its normalized
## `stress`): every object's positions in the refits without it, their
## centre, and the stability, one less the positions' spread about their
## centres over their spread about the grand mean; `extra` elements go
## after the refits' stresses.
jackknifeResult <- function(fit, fits, call, extra = list())
{
    n <- nrow(fit$conf)
    p <- ncol(fit$conf)
    pos <- array(NA_real_, c(n, p, n))
    for (i in seq_len(n))
        pos[-i, , i] <- fits[[i]]$conf
    centre <- apply(pos, c(1L, 2L), mean, na.rm = TRUE)
    dim(centre) <- c(n, p)
    within <- vapply(seq_len(n), function(j)
        sum((pos[j, , -j, drop = FALSE] - centre[j, ])^2), numeric(1))
    grand <- apply(pos, 2L, mean, na.rm = TRUE)
    total <- sum((pos - rep(grand, each = n))^2, na.rm = TRUE)
    labels <- rownames(fit$conf)
    dimnames(centre) <- dimnames(fit$conf)
    dimnames(pos) <- list(labels, colnames(fit$conf), labels)
    structure(c(list(stability = if (total > 0) 1 - sum(within) / total
                                 else 1,
                     dispersion = structure(within / (n - 1), names = labels),
                     conf = centre, positions = pos,
                     stress = structure(vapply(fits, `[[`, numeric(1),
                                               "stress"), names = labels)),
                extra, list(fit = fit, call = call)),
              class = "imds_jackknife")
}

#' @rdname imds_jackknife
#' @param x an `"imds_jackknife"` object.
#' @param digits significant digits printed.
#' @export
print.imds_jackknife <- function(x, digits = 4, ...)
{
    cat("Jackknife of ", fitTitle(x$fit), " (", x$fit$model, ", ", x$fit$nobj,
        " objects)\n", sep = "")
    cat("Stability:", format(x$stability, digits = digits), "\n")
    cat("Dispersion by object (mean squared distance to the jackknife centre):\n")
    print(signif(x$dispersion, digits))
    invisible(x)
}

#' @rdname imds_jackknife
#' @param dims,labels as for [plot.imds()].
#' @param col colour of the jackknife positions and their segments.
#' @export
plot.imds_jackknife <- function(x, dims = c(1, 2), labels = TRUE,
                                col = "#C0392B", ...)
{
    fit <- x$fit
    n <- fit$nobj
    p <- fit$ndim
    dims <- plotDims(dims, p, missing(dims))
    pos <- x$positions
    ## frame wide enough for the positions as well as the shapes
    ext <- plotOuterExtent(fit)
    lim <- function(k) range(fit$conf[, k] - ext[, k], fit$conf[, k] + ext[, k],
                             pos[, k, ], na.rm = TRUE)
    col <- grDevices::adjustcolor(col, alpha.f = 0.7)
    ## the fit's own configuration plot (nested levels, the common space of
    ## several sources, or one set of shapes)
    if (length(dims) == 1L) {
        graphics::plot(fit, type = "config", dims = 1L, labels = labels,
                       xlim = lim(1L), ...)
        row <- integer(n)
        row[order(fit$conf[, 1L])] <- seq_len(n)
        for (j in seq_len(n))
            graphics::points(pos[j, 1L, -j], rep(row[j] + 0.25, n - 1L),
                             pch = 16, cex = 0.5, col = col)
    } else {
        graphics::plot(fit, type = "config", dims = dims, labels = labels,
                       xlim = lim(dims[1L]), ylim = lim(dims[2L]), ...)
        for (j in seq_len(n)) {
            xy <- pos[j, dims, -j, drop = TRUE]
            graphics::segments(fit$conf[j, dims[1L]], fit$conf[j, dims[2L]],
                               xy[1L, ], xy[2L, ], col = col, lwd = 0.7)
            graphics::points(xy[1L, ], xy[2L, ], pch = 16, cex = 0.5, col = col)
        }
    }
    graphics::legend("bottomright", bty = "n", inset = 0.01, cex = 0.8,
                     legend = sprintf("jackknife stability %.4g", x$stability),
                     pch = 16, col = col)
    invisible(x)
}

## The data without object i: the dissimilarity matrices without its row and
## column and, for an "idiss" object, the boxes without its row, so that a
## refit can start from the other objects' boxes as the fit did from all.
dropObject <- function(d, i) UseMethod("dropObject")

dropObject.default <- function(d, i)
{
    d$lower <- d$lower[-i, -i, drop = FALSE]
    d$upper <- d$upper[-i, -i, drop = FALSE]
    d
}

dropObject.idiss <- function(d, i)
{
    d <- NextMethod()
    d$labels <- d$labels[-i]
    d$centre <- d$centre[-i, , drop = FALSE]
    d$halfwidth <- d$halfwidth[-i, , drop = FALSE]
    d
}

## Every level without the object.
dropObject.hdiss <- function(d, i)
{
    d$lower <- lapply(d$lower, function(M) M[-i, -i, drop = FALSE])
    d$upper <- lapply(d$upper, function(M) M[-i, -i, drop = FALSE])
    d$labels <- d$labels[-i]
    if (!is.null(d$centre)) {
        d$centre <- lapply(d$centre, function(M) M[-i, , drop = FALSE])
        d$halfwidth <- lapply(d$halfwidth, function(M) M[-i, , drop = FALSE])
    }
    d
}

## The pairs of positive weight of a fit (over its levels or sources), or
## NULL when every pair of some level or source weighs: the graph that
## joins its objects.
fitWeightGraph <- function(fit)
{
    W <- if (inherits(fit, "imds_sources")) lapply(fit$sources, `[[`, "weights")
         else if (is.list(fit$weights)) fit$weights
         else list(fit$weights)
    if (!length(W) || any(vapply(W, is.null, logical(1))))
        return(NULL)
    Reduce(`+`, lapply(W, function(M) unname(as.matrix(M)) > 0))
}

## Every leave-one-out refit needs the other objects joined by pairs of
## positive weight: an object that alone links groups of the others is
## named before any refit.
checkLeaveOne <- function(fit)
{
    G <- fitWeightGraph(fit)
    if (is.null(G))
        return(invisible())
    labels <- rownames(fit$conf)
    for (i in cutObjects(G)[1L]) {
        if (is.na(i))
            break
        group <- weightGroups(G[-i, -i, drop = FALSE])
        k <- max(group)
        if (k > 1L) {
            others <- labels[-i]
            argError("fit", "cannot be jackknifed: without object '",
                     labels[i], "' the other objects fall into ", k,
                     " groups with no pair of positive weight and known ",
                     "dissimilarities between them (groups of ",
                     paste0(tabulate(group, k), " (first '",
                            others[match(seq_len(k), group)], "')",
                            collapse = ", "),
                     "), which have no joint configuration: '", labels[i],
                     "' is their only link")
        }
    }
    invisible()
}

## The objects whose removal splits a connected graph (its articulation
## points), in increasing order: one depth-first search (Tarjan's), each
## object's lowest discovery time reachable through one back edge below it
## compared with its parent's discovery time. O(n^2) with the adjacency
## matrix G (TRUE off the diagonal for the pairs that join).
cutObjects <- function(G)
{
    n <- nrow(G)
    adj <- lapply(seq_len(n), function(i) which(G[i, ] > 0))
    disc <- low <- parent <- integer(n)
    next_ <- rep(1L, n)
    cut <- logical(n)
    time <- 0L
    for (root in seq_len(n)) {
        if (disc[root] > 0L)
            next
        time <- time + 1L
        disc[root] <- low[root] <- time
        stack <- root
        children <- 0L
        while (length(stack)) {
            v <- stack[length(stack)]
            if (next_[v] <= length(adj[[v]])) {
                w <- adj[[v]][next_[v]]
                next_[v] <- next_[v] + 1L
                if (disc[w] == 0L) {
                    parent[w] <- v
                    time <- time + 1L
                    disc[w] <- low[w] <- time
                    stack <- c(stack, w)
                    if (v == root)
                        children <- children + 1L
                } else if (w != parent[v]) {
                    low[v] <- min(low[v], disc[w])
                }
            } else {
                stack <- stack[-length(stack)]
                u <- parent[v]
                if (u > 0L) {
                    low[u] <- min(low[u], low[v])
                    if (u != root && low[v] >= disc[u])
                        cut[u] <- TRUE
                }
            }
        }
        if (children > 1L)
            cut[root] <- TRUE
    }
    which(cut)
}
