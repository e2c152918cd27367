#' Interval dissimilarities of interval-valued data
#'
#' Turns a table of interval-valued variables into lower and upper
#' dissimilarities: each object is the box spanned by its intervals, and the
#' dissimilarities of two objects are the smallest and the largest Euclidean
#' distances between their boxes.
#'
#' @param lower numeric matrix or data frame (`n` objects by `q` variables)
#'   of the lower bounds; or, with `upper = NULL`, one table holding both
#'   bounds of every variable, in one of these forms:
#'   * a symbolic table (class `"symbolic_tbl"`, as made by the \pkg{RSDA}
#'     package) whose interval columns, of class `"symbolic_interval"`, store
#'     each interval as a complex number with the minimum as real and the
#'     maximum as imaginary part; its other columns are skipped with a
#'     message naming them. \pkg{RSDA} is not needed to read it.
#'   * a matrix or data frame whose column names pair up as
#'     `<name>_min`/`<name>_max`, `<name>.min`/`<name>.max`,
#'     `<name>_lo`/`<name>_hi` (or `lower`/`upper`; in any case and order),
#'     such as [oils] and [faces]; columns in no pair are skipped with a
#'     message naming them.
#'   * otherwise, a numeric matrix or data frame whose columns are the pairs
#'     lower bound, upper bound of each variable in turn.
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
#'   A reversed interval (a minimum above its maximum) is an error naming the
#'   first object and variable where it occurs and the number of reversed
#'   intervals. A variable whose intervals are all one and the same point
#'   carries no information about the objects (and has no range to scale by):
#'   it is left out, with a message.
#'
#' @return An object of class `"idiss"`: a list with the `n x n` matrices
#'   `lower` and `upper` (named by the objects), the object `labels`, the
#'   `scale` used, and the scaled boxes the dissimilarities were computed
#'   from: the `n x q` matrices `centre` (midpoints) and `halfwidth` (half
#'   the widths), named by the objects and the variables (the column names
#'   without their suffix, such as `"gravity"` for `gravity_lo` and
#'   `gravity_hi`; `V1`, `V2`, ... when there are none), without the
#'   variables left out. It can be given to [imds()] as its first argument,
#'   which can start from these boxes (`init = "data"`).
#'
#' @references H.-H. Bock and E. Diday (eds., 2000). *Analysis of Symbolic
#'   Data*. Springer, Berlin.
#'
#' @seealso [imds()], [oils], [faces].
#'
#' @examples
#' d <- idiss(oils)
#' d
#' # the same from two matrices of bounds, without scaling
#' lo <- as.matrix(oils[, c(TRUE, FALSE)])
#' hi <- as.matrix(oils[, c(FALSE, TRUE)])
#' idiss(lo, hi, scale = "none")$upper[1:3, 1:3]
#' # columns named <variable>_min and <variable>_max, in any order
#' tab <- data.frame(width_min = c(1, 2, 4), height_min = c(0, 1, 1),
#'                   width_max = c(2, 3, 5), height_max = c(1, 3, 2),
#'                   row.names = c("a", "b", "c"))
#' idiss(tab)$centre
#' # a symbolic table as made by RSDA: intervals as complex numbers
#' sym <- data.frame(name = c("a", "b", "c"))
#' sym$width <- structure(complex(real = c(1, 2, 4), imaginary = c(2, 3, 5)),
#'                        class = c("symbolic_interval", "vctrs_vctr"))
#' class(sym) <- c("symbolic_tbl", class(sym))
#' idiss(sym)$upper
#' @export
idiss <- function(lower, upper = NULL, scale = c("range", "sd", "none"))
{
    scale <- checkChoice(scale, c("range", "sd", "none"), "scale")
    if (is.null(upper)) {
        b <- intervalTable(lower)
    } else {
        lo <- checkRealMatrix(lower, "lower")
        hi <- checkRealMatrix(upper, "upper")
        if (!identical(dim(lo), dim(hi)))
            argError("upper", "must have the same dimensions as 'lower'")
        vars <- colnames(lo)
        if (!is.null(vars))
            vars <- stemNames(vars)
        b <- list(lo = lo, hi = hi, vars = vars)
    }
    lo <- b$lo
    hi <- b$hi
    if (ncol(lo) == 0L)
        argError("lower", "must have at least one variable")
    checkNobj(nrow(lo), "lower")

    labels <- rownames(lo)
    if (is.null(labels))
        labels <- rownames(hi)
    if (is.null(labels))
        labels <- as.character(seq_len(nrow(lo)))
    vars <- b$vars
    if (is.null(vars))
        vars <- paste0("V", seq_len(ncol(lo)))

    bad <- lo > hi
    if (any(bad)) {
        ## the first by object, then by variable
        w <- which(t(bad), arr.ind = TRUE)[1L, ]
        argError("lower", "has ", sum(bad), " reversed interval(s) (minimum ",
                 "above maximum), the first for object '", labels[w[2L]],
                 "' on variable '", vars[w[1L]], "'")
    }
    ## a variable whose every interval is one and the same point says
    ## nothing about the objects, and its range is zero
    flat <- vapply(seq_len(ncol(lo)), function(k)
        all(lo[, k] == lo[1L, k]) && all(hi[, k] == lo[1L, k]), logical(1))
    if (any(flat)) {
        if (all(flat))
            argError("lower", "has no variable whose intervals differ: ",
                     "every interval of every variable is the same point")
        message(sprintf("idiss: skipping variable(s) %s: every interval is the same point",
                        paste0("'", vars[flat], "'", collapse = ", ")))
        lo <- lo[, !flat, drop = FALSE]
        hi <- hi[, !flat, drop = FALSE]
        vars <- vars[!flat]
    }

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
    dv <- list(labels, vars)
    structure(list(lower = structure(d$lower, dimnames = dn),
                   upper = structure(d$upper, dimnames = dn),
                   labels = labels, scale = scale,
                   centre = structure(unname(centre), dimnames = dv),
                   halfwidth = structure(unname(half), dimnames = dv)),
              class = "idiss")
}

## Suffixes that mark the lower and the upper bound of a variable in a
## column name, each after "_" or ".", in any case.
BOUND_SUFFIXES <- list(c("min", "max"), c("lo", "hi"), c("lower", "upper"))

## The name of a variable without its lower-bound suffix ("gravity_lo" ->
## "gravity"); names without one are kept.
stemNames <- function(x)
{
    low <- vapply(BOUND_SUFFIXES, `[`, "", 1L)
    pat <- paste0("[._](", paste(low, collapse = "|"), ")$")
    stem <- sub(pat, "", x, ignore.case = TRUE)
    ifelse(nzchar(stem), stem, x)
}

## Lower and upper bounds, n x q each, and the variable names, from one
## table: a symbolic table of complex-coded intervals, a table whose column
## names pair up by their suffixes, or columns alternating lower and upper.
intervalTable <- function(x)
{
    if (is.data.frame(x) &&
        (inherits(x, "symbolic_tbl") ||
         any(vapply(x, inherits, logical(1), "symbolic_interval"))))
        return(symbolicTable(x))
    nm <- colnames(x)
    pairs <- if (!is.null(nm)) boundPairs(nm) else NULL
    if (!is.null(pairs)) {
        other <- setdiff(seq_along(nm), c(pairs$lower, pairs$upper))
        if (length(other))
            message(sprintf("idiss: skipping column(s) %s: not in a pair of lower and upper bounds",
                            paste0("'", nm[other], "'", collapse = ", ")))
        lo <- checkRealMatrix(x[, pairs$lower, drop = FALSE], "lower")
        hi <- checkRealMatrix(x[, pairs$upper, drop = FALSE], "lower")
        return(list(lo = lo, hi = hi, vars = pairs$stem))
    }
    m <- checkRealMatrix(x, "lower")
    if (ncol(m) %% 2L != 0L || ncol(m) == 0L)
        argError("lower", "must have an even number of columns (pairs of ",
                 "lower and upper bounds) when 'upper' is NULL")
    lo <- m[, c(TRUE, FALSE), drop = FALSE]
    list(lo = lo, hi = m[, c(FALSE, TRUE), drop = FALSE],
         vars = if (!is.null(colnames(lo))) colnames(lo))
}

## Column pairs <stem><sep><low>, <stem><sep><high> for the suffixes above,
## in the order of the lower columns; NULL when there is none.
boundPairs <- function(nm)
{
    lower <- upper <- integer()
    stem <- character()
    for (s in BOUND_SUFFIXES) for (sep in c("_", ".")) {
        lo <- paste0(sep, s[1L])
        hi <- paste0(sep, s[2L])
        isLo <- endsWithI(nm, lo)
        for (i in which(isLo)) {
            st <- substr(nm[i], 1L, nchar(nm[i]) - nchar(lo))
            j <- which(tolower(nm) == tolower(paste0(st, hi)))
            if (nzchar(st) && length(j) == 1L && !(i %in% lower)) {
                lower <- c(lower, i)
                upper <- c(upper, j)
                stem <- c(stem, st)
            }
        }
    }
    if (!length(lower))
        return(NULL)
    o <- order(lower)
    list(lower = lower[o], upper = upper[o], stem = stem[o])
}

endsWithI <- function(x, suffix)
    nchar(x) > nchar(suffix) & endsWith(tolower(x), suffix)

## A symbolic table: every column of class "symbolic_interval" holds
## complex numbers, the minimum as real and the maximum as imaginary part.
symbolicTable <- function(x)
{
    isInt <- vapply(x, inherits, logical(1), "symbolic_interval")
    nm <- names(x)
    if (!any(isInt))
        argError("lower", "is a symbolic table without interval columns")
    if (any(!isInt))
        message(sprintf("idiss: skipping column(s) %s: not interval-valued",
                        paste0("'", nm[!isInt], "'", collapse = ", ")))
    z <- lapply(which(isInt), function(k) as.complex(unclass(x[[k]])))
    labels <- rownames(x)
    if (.row_names_info(x) <= 0L)
        labels <- NULL
    bound <- function(f) {
        m <- matrix(unlist(lapply(z, f), use.names = FALSE),
                    nrow = nrow(x), dimnames = list(labels, nm[isInt]))
        checkRealMatrix(m, "lower")
    }
    list(lo = bound(Re), hi = bound(Im), vars = nm[isInt])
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
