#' Interval dissimilarities of interval-valued data
#'
#' Turns a table of interval-valued variables into lower and upper
#' dissimilarities: each object is the box spanned by its intervals, and the
#' dissimilarities of two objects are the smallest and the largest Euclidean
#' distances between their boxes.
#'
#' @param lower numeric matrix or data frame (`n` objects by `q` variables)
#'   of the lower bounds; or, with `upper = NULL`, one data frame or matrix
#'   whose columns are the pairs lower bound, upper bound of each variable in
#'   turn (such as [oils]).
#' @param upper numeric matrix or data frame of the upper bounds, of the same
#'   dimensions as `lower`, or `NULL`.
#' @param scale how the variables are put on a common scale before the boxes
#'   are formed: `"range"` divides each variable by its overall range
#'   \eqn{\max_i \mathrm{upper}_i - \min_i \mathrm{lower}_i}{max(upper) -
#'   min(lower)}, `"sd"` by the standard deviation of the midpoints of its
#'   intervals, `"none"` leaves the values as they are. A variable whose
#'   range or standard deviation is zero is left unscaled.
#'
#' @details With centre \eqn{c_{ik}} (the midpoint) and half-width
#'   \eqn{h_{ik}} (half the width) of the scaled interval of object \eqn{i} on
#'   variable \eqn{k}, \eqn{a_k = |c_{ik} - c_{jk}|} and \eqn{w_k = h_{ik} +
#'   h_{jk}}, the lower dissimilarity is \eqn{\sqrt{\sum_k \max(a_k - w_k,
#'   0)^2}}{sqrt(sum_k max(a_k - w_k, 0)^2)} and the upper dissimilarity
#'   \eqn{\sqrt{\sum_k (a_k + w_k)^2}}{sqrt(sum_k (a_k + w_k)^2)}, as computed
#'   by [box_dist()]. The diagonals are zero.
#'
#' @return An object of class `"idiss"`: a list with the `n x n` matrices
#'   `lower` and `upper` (named by the objects), the object `labels`, the
#'   `scale` used, and the scaled boxes the dissimilarities were computed
#'   from: the `n x q` matrices `centre` (midpoints) and `halfwidth` (half
#'   the widths). [imds()] can start from these boxes (`init = "data"`). It can be given to [imds()] as its first argument.
#'
#' @references H.-H. Bock and E. Diday (eds., 2000). *Analysis of Symbolic
#'   Data*. Springer, Berlin.
#'
#' @seealso [imds()], [oils].
#'
#' @examples
#' d <- idiss(oils)
#' d
#' # the same from two matrices of bounds, without scaling
#' lo <- as.matrix(oils[, c(TRUE, FALSE)])
#' hi <- as.matrix(oils[, c(FALSE, TRUE)])
#' idiss(lo, hi, scale = "none")$upper[1:3, 1:3]
#' @export
idiss <- function(lower, upper = NULL, scale = c("range", "sd", "none"))
{
    scale <- checkChoice(scale, c("range", "sd", "none"), "scale")
    if (is.null(upper)) {
        x <- checkRealMatrix(lower, "lower")
        if (ncol(x) %% 2L != 0L || ncol(x) == 0L)
            argError("lower", "must have an even number of columns (pairs of ",
                     "lower and upper bounds) when 'upper' is NULL")
        lo <- x[, c(TRUE, FALSE), drop = FALSE]
        hi <- x[, c(FALSE, TRUE), drop = FALSE]
    } else {
        lo <- checkRealMatrix(lower, "lower")
        hi <- checkRealMatrix(upper, "upper")
        if (!identical(dim(lo), dim(hi)))
            argError("upper", "must have the same dimensions as 'lower'")
    }
    if (ncol(lo) == 0L)
        argError("lower", "must have at least one variable")
    checkNobj(nrow(lo), "lower")
    if (any(lo > hi))
        argError("lower", "must not exceed 'upper' (", sum(lo > hi),
                 " interval(s) with lower above upper)")

    labels <- rownames(lo)
    if (is.null(labels))
        labels <- rownames(hi)
    if (is.null(labels))
        labels <- as.character(seq_len(nrow(lo)))

    centre <- (lo + hi) / 2
    half <- (hi - lo) / 2
    unit <- switch(scale,
                   range = apply(hi, 2L, max) - apply(lo, 2L, min),
                   sd = apply(centre, 2L, stats::sd),
                   none = rep(1, ncol(lo)))
    unit[!(unit > 0)] <- 1
    centre <- sweep(centre, 2L, unit, "/")
    half <- sweep(half, 2L, unit, "/")

    d <- boxDistances(unname(centre), unname(half))
    dn <- list(labels, labels)
    vars <- colnames(lo)
    if (is.null(vars))
        vars <- paste0("V", seq_len(ncol(lo)))
    dv <- list(labels, vars)
    structure(list(lower = structure(d$lower, dimnames = dn),
                   upper = structure(d$upper, dimnames = dn),
                   labels = labels, scale = scale,
                   centre = structure(unname(centre), dimnames = dv),
                   halfwidth = structure(unname(half), dimnames = dv)),
              class = "idiss")
}

#' @rdname idiss
#' @param x an `"idiss"` object.
#' @param digits number of significant digits shown.
#' @param ... ignored.
#' @export
print.idiss <- function(x, digits = 3L, ...)
{
    n <- length(x$labels)
    cat(sprintf("Interval dissimilarities between %d objects (scale: %s)\n",
                n, x$scale))
    if (n > 12L) {
        up <- upper.tri(x$lower)
        cat("lower: ", paste(format(range(x$lower[up]), digits = digits),
                             collapse = " to "), "\n", sep = "")
        cat("upper: ", paste(format(range(x$upper[up]), digits = digits),
                             collapse = " to "), "\n", sep = "")
        return(invisible(x))
    }
    cell <- matrix("", n, n, dimnames = list(x$labels, x$labels))
    low <- lower.tri(cell)
    vals <- format(c(x$lower[low], x$upper[low]), digits = digits)
    k <- sum(low)
    cell[low] <- paste0("[", vals[seq_len(k)], ", ", vals[k + seq_len(k)], "]")
    print(cell[-1L, -n, drop = FALSE], quote = FALSE, right = TRUE)
    invisible(x)
}
