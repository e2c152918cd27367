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
#'   * a matrix or data frame whose column names pair up by a marker of
#'     the bounds, `min`/`max`, `minimum`/`maximum`, `lo`/`hi`, `low`/`high`,
#'     `lower`/`upper` or `inf`/`sup` (in any case), the names of a pair
#'     differing only there: as suffixes (`x_min`, `x_max`; `x.lo`, `x.hi`),
#'     as prefixes (`min_x`, `max_x`) or inside (`tmin_Jan`, `tmax_Jan`), such
#'     as [oils] and [faces]; columns in no pair are skipped with a message
#'     naming them.
#'   * a matrix or data frame whose first half of columns hold the lower and
#'     second half the upper bounds under the same names (the second ones
#'     perhaps made unique by R, as `x.1`).
#'   * with `lower_cols` and `upper_cols`, the columns they name.
#'   * a numeric matrix without column names: the pairs lower bound, upper
#'     bound of each variable in turn.
#'
#'   Column names that pair up in none of these ways are an error asking for
#'   `lower_cols` and `upper_cols`; the layout taken is said in a message.
#'   `NA` and `NaN` mark missing bounds (see Details).
#' @param upper numeric matrix or data frame of the upper bounds, of the same
#'   dimensions as `lower`, or `NULL`.
#' @param lower_cols,upper_cols with one table in `lower` (and `upper =
#'   NULL`), the columns of the lower and of the upper bounds, by name or
#'   number, in the same order: the pairing for names that do not pair up by
#'   themselves.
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
#'   Missing intervals: an interval with a missing bound is missing (one
#'   bound alone gives no box). Two objects are compared over the variables
#'   both have: with \eqn{S_{ij}} those variables and \eqn{q} the number of
#'   variables, the sums of squares above are taken over \eqn{S_{ij}} and
#'   multiplied by \eqn{q / |S_{ij}|}, so that a dissimilarity keeps the scale
#'   of one over all \eqn{q} variables. Two objects with no variable in common
#'   have missing dissimilarities (`NA`), which [imds()] leaves out of the fit.
#'   The ranges and standard deviations of the scaling are taken over the known
#'   intervals, and a variable with no complete interval is left out. Messages
#'   name the first objects and variables concerned, with counts. Infinite
#'   bounds are errors naming the argument, the object, the variable and the
#'   bound.
#'
#'   Object names: the row names, or in a data frame without row names its
#'   first column of character or factor values whose names are mostly
#'   distinct (more than half of the rows; a column of fewer distinct values
#'   is a category and is skipped). Duplicated names are made unique with
#'   [make.unique()] and a missing one becomes `"NA"`, with a message.
#'
#'   Two tables of bounds are paired by their row names (objects) and their
#'   column names (variables) by the rules of one table: names that carry
#'   the bound (`tmin_Jan` with `tmax_Jan`, `x_lo` with `x_hi`) or the same
#'   names on both sides.
#'
#' @return An object of class `"idiss"`: a list with the `n x n` matrices
#'   `lower` and `upper` (named by the objects), the object `labels`, the
#'   `scale` used, and the scaled boxes the dissimilarities were computed
#'   from: the `n x q` matrices `centre` (midpoints) and `halfwidth` (half
#'   the widths), named by the objects and the variables (the column names
#'   without their suffix, such as `"gravity"` for `gravity_lo` and
#'   `gravity_hi`; `V1`, `V2`, ... when there are none), without the
#'   variables left out. It can be given to [imds()] as its first argument,
#'   which can start from these boxes (`init = "data"`; not with missing
#'   intervals). It also holds `units`, the divisor of each variable (named by
#'   the variables), and `columns`, the columns given as `lower_cols` and
#'   `upper_cols` (or `NULL`): [predict.imds()] uses them to place new rows of
#'   the same table.
#'
#'   Beyond 5000 objects with every interval known, the object keeps the
#'   table without the two `n x n` matrices (which would take `16 n^2`
#'   bytes): `x$lower`, `x$upper`, `x[["lower"]]` and `as.matrix(x, "lower")`
#'   form the matrix read (each time it is read), when it fits in memory
#'   (else an error of class `"tavrex_memory_error"` gives the size), and
#'   [imds()] fits such an object on landmarks without forming them (see
#'   its argument `landmarks`). It then also holds `tableScale`, the power
#'   of two the boxes are divided by before their distances are taken (1
#'   unless the squares would under- or overflow). With missing intervals the
#'   matrices are formed at once, after the same check of the memory.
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
#' # monthly minima and maxima named tmin_Jan, ..., tmax_Jan, ...
#' temp <- data.frame(tmin_Jan = c(-2, 3, 8), tmin_Jul = c(12, 18, 22),
#'                    tmax_Jan = c(4, 9, 15), tmax_Jul = c(24, 29, 33),
#'                    row.names = c("north", "centre", "south"))
#' idiss(temp)$lower
#' # names that do not pair by themselves, paired explicitly
#' alt <- data.frame(a = c(1, 2, 4), b = c(2, 3, 5), c = c(0, 1, 1),
#'                   d = c(1, 3, 2))
#' idiss(alt, lower_cols = c("a", "c"), upper_cols = c("b", "d"))$upper
#' # a missing interval: the pairs of object 2 use the other variable
#' lo <- rbind(c(0, 0), c(4, NA), c(1, 5))
#' idiss(lo, lo + 2, scale = "none")$lower
#' @export
idiss <- function(lower, upper = NULL, scale = c("range", "sd", "none"),
                  lower_cols = NULL, upper_cols = NULL)
{
    scale <- checkChoice(scale, c("range", "sd", "none"), "scale")
    ## a list of the two tables, as imds() and predict() take it
    if (is.null(upper) && is.list(lower) && !is.data.frame(lower) &&
        setequal(names(lower), c("lower", "upper"))) {
        upper <- lower$upper
        lower <- lower$lower
    }
    columns <- checkColumns(lower_cols, upper_cols, upper)
    if (is.null(upper)) {
        b <- intervalTable(lower, columns)
    } else {
        lo <- boundMatrix(lower, "lower")
        hi <- boundMatrix(upper, "upper")
        if (!identical(dim(lo), dim(hi)))
            argError("upper", "must have the same dimensions as 'lower'")
        b <- c(matchBounds(lo, hi), list(arg = c("lower", "upper")))
    }
    lo <- b$lo
    hi <- b$hi
    if (ncol(lo) == 0L)
        argError("lower", "must have at least one variable")
    ## a table has no limit on its rows; its n x n matrices have one
    if (nrow(lo) < 2L)
        argError("lower", "must describe at least two objects")

    labels <- rownames(lo)
    if (is.null(labels))
        labels <- rownames(hi)
    labels <- objectLabels(labels, nrow(lo), "idiss")
    vars <- b$vars
    if (is.null(vars))
        vars <- paste0("V", seq_len(ncol(lo)))
    checkBoundValues(lo, hi, labels, vars, b$arg)

    ## an interval with a missing bound is a missing interval
    miss <- is.na(lo) | is.na(hi)
    lo[miss] <- hi[miss] <- NA
    bad <- !miss & lo > hi
    if (any(bad)) {
        ## the first by object, then by variable
        w <- which(t(bad), arr.ind = TRUE)[1L, ]
        argError(b$arg[1L], "has ", sum(bad), " reversed interval(s) (minimum ",
                 "above maximum), the first for object '", labels[w[2L]],
                 "' on variable '", vars[w[1L]], "'")
    }
    ## drops the variables flagged in `drop`, saying why; refuses the data
    ## when none would be left
    dropVariables <- function(drop, why, none) {
        if (!any(drop))
            return(invisible())
        if (all(drop))
            argError(b$arg[1L], none)
        idissMessage(sprintf("idiss: skipping variable(s) %s: %s",
                        paste0("'", vars[drop], "'", collapse = ", "), why))
        lo <<- lo[, !drop, drop = FALSE]
        hi <<- hi[, !drop, drop = FALSE]
        miss <<- miss[, !drop, drop = FALSE]
        vars <<- vars[!drop]
    }
    dropVariables(colSums(!miss) == 0L, "no interval has both bounds",
                  "has no interval with both bounds known")
    ## a variable whose every interval is one and the same point says
    ## nothing about the objects, and its range is zero
    flat <- vapply(seq_len(ncol(lo)), function(k) {
        v <- c(lo[, k], hi[, k])
        v <- v[!is.na(v)]
        all(v == v[1L])
    }, logical(1))
    dropVariables(flat, "every interval is the same point", paste0(
        "has no variable whose intervals differ: ",
        "every interval of every variable is the same point"))

    centre <- (lo + hi) / 2
    half <- (hi - lo) / 2
    unit <- switch(scale,
                   range = apply(hi, 2L, max, na.rm = TRUE) -
                       apply(lo, 2L, min, na.rm = TRUE),
                   sd = apply(centre, 2L, stats::sd, na.rm = TRUE),
                   none = rep(1, ncol(lo)))
    unit[!(unit > 0)] <- 1
    centre <- sweep(centre, 2L, unit, "/")
    half <- sweep(half, 2L, unit, "/")

    dv <- list(labels, vars)
    boxes <- list(labels = labels, scale = scale,
                  centre = structure(unname(centre), dimnames = dv),
                  halfwidth = structure(unname(half), dimnames = dv),
                  units = structure(unname(unit), names = vars),
                  columns = columns)
    n <- nrow(lo)
    ## many objects with every interval known: the table is kept and each
    ## pair's dissimilarities are computed from it when needed
    if (!any(miss) && n > idissTableNobj())
        return(structure(c(boxes, list(tableScale = tableScale(centre, half))),
                         class = "idiss"))
    checkNobj(n, "lower")
    if (n > idissTableNobj())
        checkMatrixMemory(n, SHARED_DIST_DOUBLES * 8 * as.numeric(n)^2,
                          "with missing intervals")
    d <- boxDissimilarities(centre, half, labels,
                            if (any(miss)) function(C, H)
                                sharedBoxDistances(C, H, labels, vars))
    dn <- list(labels, labels)
    if (!identical(dimnames(d$lower), dn))
        dimnames(d$lower) <- dimnames(d$upper) <- dn
    structure(c(list(lower = d$lower, upper = d$upper), boxes),
              class = "idiss")
}

## Beyond this many objects idiss() keeps the table (centres and
## half-widths) rather than the two n x n matrices, when no interval is
## missing: at 5000 objects the matrices take 400 MB, and beyond it the
## default fit takes the landmark route, which reads the table.
IDISS_TABLE_NOBJ <- 5000L
idissTableNobj <- function() getOption("Tavrex.idissTableNobj", IDISS_TABLE_NOBJ)

## Doubles per pair the dissimilarities of a table with missing intervals
## take while they are formed (crossBoxDistances() and the two results).
SHARED_DIST_DOUBLES <- 12

## The power of two the boxes are divided by before their distances are
## taken (and the distances multiplied by after): 1, unless the boxes are so
## small or large that the squares would under- or overflow.
tableScale <- function(centre, half)
{
    big <- max(abs(centre) + half, na.rm = TRUE)
    if (big > 1e-100 && big < 1e100) 1 else 2^round(log2(big))
}

## TRUE for an "idiss" object that keeps its table without the matrices.
isTableIdiss <- function(d)
    inherits(d, "idiss") && is.null(.subset2(d, "lower"))

## The box dissimilarities of the rows `i` of the table of an "idiss" object
## to its rows `j`, list(lower, upper) unnamed, as idiss() computes them.
tableDiss <- function(d, i, j)
{
    C <- unname(.subset2(d, "centre"))
    H <- unname(.subset2(d, "halfwidth"))
    p2 <- .subset2(d, "tableScale")
    if (is.null(p2))
        p2 <- 1
    r <- engineCrossDiss(C[i, , drop = FALSE] / p2, H[i, , drop = FALSE] / p2,
                         C[j, , drop = FALSE] / p2, H[j, , drop = FALSE] / p2)
    if (p2 != 1) {
        r$lower <- r$lower * p2
        r$upper <- r$upper * p2
    }
    r
}

## The two n x n matrices of an "idiss" object, named by the objects: those
## it holds, or formed from its table (in blocks of rows) when they fit in
## memory.
idissMatrices <- function(d)
{
    if (!isTableIdiss(d))
        return(list(lower = .subset2(d, "lower"), upper = .subset2(d, "upper")))
    labels <- .subset2(d, "labels")
    n <- length(labels)
    if (n > MAX_NOBJ)
        stop(errorCondition(sprintf(paste(
            "the %d x %d dissimilarity matrices of %d objects are beyond the",
            "%d objects they can have: fit on landmarks (imds(...,",
            "landmarks = TRUE) reads the table without them)"), n, n, n,
            MAX_NOBJ), class = "tavrex_memory_error", call = NULL))
    checkMatrixMemory(n, 2 * 8 * as.numeric(n)^2)
    L <- U <- matrix(0, n, n, dimnames = list(labels, labels))
    step <- max(1L, floor(1e6 / n))
    for (a in seq(1L, n, by = step)) {
        rows <- a:min(n, a + step - 1L)
        r <- tableDiss(d, rows, seq_len(n))
        L[rows, ] <- r$lower
        U[rows, ] <- r$upper
    }
    diag(L) <- diag(U) <- 0
    list(lower = L, upper = U)
}

## An "idiss" object that keeps its table forms its matrices when they are
## read (each reading forms the one read: keep it, or take both with
## as.matrix()).
#' @export
`$.idiss` <- function(x, name)
{
    if ((name == "lower" || name == "upper") && isTableIdiss(x))
        return(idissMatrices(x)[[name]])
    unclass(x)[[name, exact = FALSE]]
}
#' @export
`[[.idiss` <- function(x, i, ...)
{
    if (is.character(i) && length(i) == 1L && i %in% c("lower", "upper") &&
        isTableIdiss(x))
        return(idissMatrices(x)[[i]])
    unclass(x)[[i, ...]]
}

#' @rdname idiss
#' @param bound which matrix: `"lower"` or `"upper"`.
#' @export
as.matrix.idiss <- function(x, bound = c("lower", "upper"), ...)
{
    bound <- checkChoice(bound, c("lower", "upper"), "bound")
    idissMatrices(x)[[bound]]
}

## The box dissimilarities of scaled boxes (n x q centres and half-widths),
## named by `labels` where they are made (no n x n copy for the names), by
## the engine or, for missing intervals, by `shared(C, H)`. The distances
## square their terms: boxes so small or large that the squares would
## under- or overflow are measured on a scale moved by a power of two
## (exact) and the distances moved back.
boxDissimilarities <- function(centre, half, labels, shared = NULL)
{
    p2 <- tableScale(centre, half)
    d <- if (!is.null(shared)) shared(centre / p2, half / p2)
         else engineDistances(unname(centre) / p2, unname(half) / p2, "box",
                              labels)
    if (p2 != 1) {
        d$lower <- d$lower * p2
        d$upper <- d$upper * p2
    }
    d
}

## Box dissimilarities when some intervals are missing. Two objects are
## compared on the variables both have: with S_ij those variables and q
## the number of variables, the sums of squares over S_ij are multiplied by
## q / |S_ij|, so that a dissimilarity keeps the scale of one over all
## variables (the mean square per variable times q). Two objects with no
## variable in common have a missing dissimilarity (NA). Says which objects
## and variables are missing, the first few of each with counts.
sharedBoxDistances <- function(centre, half, labels, vars)
{
    q <- ncol(centre)
    d <- crossBoxDistances(centre, half, centre, half)
    L <- d$lower
    U <- d$upper
    diag(L) <- diag(U) <- 0
    none <- is.na(L)

    miss <- is.na(centre)
    cells <- which(t(miss), arr.ind = TRUE)
    shown <- utils::head(cells, 3L)
    idissMessage(sprintf(paste0("idiss: %d missing interval(s) in %d object(s) (%s%s): ",
                           "each dissimilarity is taken over the variables both ",
                           "objects have, its squares scaled by %d / (variables ",
                           "shared)"),
                    nrow(cells), sum(rowSums(miss) > 0),
                    paste0("'", labels[shown[, 2L]], "' on '", vars[shown[, 1L]],
                           "'", collapse = ", "),
                    if (nrow(cells) > 3L) ", ..." else "", q))
    none[lower.tri(none, diag = TRUE)] <- FALSE
    if (any(none)) {
        k <- which(none, arr.ind = TRUE)
        k <- k[order(k[, 1L], k[, 2L]), , drop = FALSE]
        sh <- utils::head(k, 3L)
        idissMessage(sprintf("idiss: %d pair(s) of objects share no variable (%s%s): their dissimilarities are missing (NA)",
                        nrow(k), paste0("'", labels[sh[, 1L]], "' and '",
                                        labels[sh[, 2L]], "'", collapse = ", "),
                        if (nrow(k) > 3L) ", ..." else ""))
    }
    list(lower = L, upper = U)
}

## Lower and upper box dissimilarities of the rows of (C1, H1) to those of
## (C2, H2), centres and half-widths with NA for missing intervals, over
## the variables both rows have, the sums of squares scaled by q / (number
## shared); NA where no variable is shared.
crossBoxDistances <- function(C1, H1, C2, H2)
{
    q <- ncol(C1)
    sumL <- sumU <- shared <- matrix(0, nrow(C1), nrow(C2))
    for (k in seq_len(q)) {
        ok1 <- !is.na(C1[, k]) & !is.na(H1[, k])
        ok2 <- !is.na(C2[, k]) & !is.na(H2[, k])
        both <- outer(ok1, ok2, "&")
        a <- abs(outer(ifelse(ok1, C1[, k], 0), ifelse(ok2, C2[, k], 0), "-"))
        w <- outer(ifelse(ok1, H1[, k], 0), ifelse(ok2, H2[, k], 0), "+")
        sumL <- sumL + both * pmax(a - w, 0)^2
        sumU <- sumU + both * (a + w)^2
        shared <- shared + both
    }
    L <- sqrt(sumL * q / shared)
    U <- sqrt(sumU * q / shared)
    L[shared == 0] <- U[shared == 0] <- NA
    list(lower = unname(L), upper = unname(U))
}

## The tables of lower and upper bounds of idiss(lower, upper) paired:
## list(lo, hi, vars) with the upper bounds put in the order of the lower
## ones. Named on both sides, the objects are matched by their row names
## and the variables by their column names without the markers of the
## bounds ("gravity_lo" with "gravity_hi", "jun" with "jun"), in any order;
## a name without its match is an error listing both sides. Where either
## table lacks column names the variables are paired by position, which a
## message says (and the same for the objects when only one table has row
## names).
matchBounds <- function(lo, hi)
{
    byPosition <- character()
    rl <- rownames(lo)
    rh <- rownames(hi)
    if (!is.null(rl) && !is.null(rh)) {
        if (!identical(rl, rh)) {
            if (anyDuplicated(rl) || anyDuplicated(rh) || !setequal(rl, rh))
                nameMismatch("upper", "row", rh, rl, "'lower'")
            hi <- hi[rl, , drop = FALSE]
        }
    } else if (!is.null(rl) || !is.null(rh)) {
        byPosition <- "objects"
    }
    cl <- colnames(lo)
    ch <- colnames(hi)
    vars <- NULL
    if (!is.null(cl) && !is.null(ch)) {
        sl <- stemNames(cl)
        sh <- stemNames(ch, upper = TRUE)
        ## names that carry the bound ("tmin_Jan" with "tmax_Jan") pair by the
        ## rules of one table, every lower column with an upper one
        q <- length(cl)
        bp <- boundPairs(c(cl, ch))
        if (!is.null(bp) && length(bp$lower) == q && all(bp$lower <= q) &&
            all(bp$upper > q)) {
            hi <- hi[, bp$upper[order(bp$lower)] - q, drop = FALSE]
            vars <- bp$stem[order(bp$lower)]
        } else {
            key <- if (!anyDuplicated(sl) && !anyDuplicated(sh) && setequal(sl, sh))
                       list(sl, sh)
                   else if (!anyDuplicated(cl) && !anyDuplicated(ch) &&
                            setequal(cl, ch))
                       list(cl, ch)
            if (is.null(key))
                nameMismatch("upper", "column", sh, sl, "'lower'")
            hi <- hi[, match(key[[1L]], key[[2L]]), drop = FALSE]
            vars <- sl
        }
    } else {
        byPosition <- c(byPosition, "variables")
        if (!is.null(cl)) vars <- stemNames(cl)
        else if (!is.null(ch)) vars <- stemNames(ch, upper = TRUE)
    }
    if (length(byPosition)) {
        lacks <- function(a, b, what)
            if (is.null(a) && is.null(b)) paste("neither table has", what)
            else sprintf("'%s' has no %s", if (is.null(a)) "lower" else "upper",
                         what)
        why <- c(if ("objects" %in% byPosition) lacks(rl, rh, "row names"),
                 if ("variables" %in% byPosition) lacks(cl, ch, "column names"))
        idissMessage(sprintf(
            "idiss: %s of 'lower' and 'upper' paired by position (%s)",
            paste(byPosition, collapse = " and "), paste(why, collapse = ", ")))
    }
    list(lo = lo, hi = hi, vars = vars)
}

## A message of idiss() (class "tavrex_idiss_message"), which functions that
## read interval data for their own purposes muffle.
idissMessage <- function(...)
    tavrexMessage(..., class = "tavrex_idiss_message")

## A table of bounds as a double matrix: a numeric matrix or a data frame of
## numeric columns. Missing values are kept (missing intervals).
boundMatrix <- function(x, arg)
{
    if (is.data.frame(x)) {
        ## a column of NA alone is logical: missing bounds, not a type
        num <- vapply(x, function(v) is.numeric(v) ||
                          is.logical(v) && all(is.na(v)), logical(1))
        if (!all(num))
            argError(arg, "must have numeric columns only (not '",
                     names(x)[!num][1L], "')")
        x <- as.matrix(x)
    }
    if (!is.numeric(x) && !(is.logical(x) && all(is.na(x))) || !is.matrix(x))
        argError(arg, "must be a numeric matrix or data frame")
    if (!nrow(x))
        argError(arg, "has no rows: a table of intervals needs a row for ",
                 "each object")
    storage.mode(x) <- "double"
    x
}

## Infinite bounds are errors naming the argument, the object, the variable
## and the bound.
checkBoundValues <- function(lo, hi, labels, vars, arg)
{
    for (b in 1:2) {
        x <- if (b == 1L) lo else hi
        inf <- is.infinite(x)
        if (any(inf)) {
            w <- which(t(inf), arr.ind = TRUE)[1L, ]
            argError(arg[b], "has an infinite ", c("lower", "upper")[b],
                     " bound for object '", labels[w[2L]], "' on variable '",
                     vars[w[1L]], "'")
        }
    }
}

## lower_cols and upper_cols: both NULL, or two vectors of the same length
## of column names or numbers, for one table holding both bounds.
checkColumns <- function(lower_cols, upper_cols, upper)
{
    if (is.null(lower_cols) && is.null(upper_cols))
        return(NULL)
    if (!is.null(upper))
        argError(if (is.null(lower_cols)) "upper_cols" else "lower_cols",
                 "names columns of one table holding both bounds: leave it ",
                 "NULL when 'upper' is given")
    for (a in c("lower_cols", "upper_cols")) {
        x <- get(a)
        if (is.null(x))
            argError(a, "is missing: give the columns of both bounds")
        if (!(is.character(x) || is.numeric(x)) || !length(x) || anyNA(x))
            argError(a, "must be column names or numbers")
        if (anyDuplicated(x))
            argError(a, "must not name a column twice")
    }
    if (length(lower_cols) != length(upper_cols))
        argError("upper_cols", "must name as many columns as 'lower_cols' (",
                 length(lower_cols), "), not ", length(upper_cols))
    list(lower = lower_cols, upper = upper_cols)
}

## Markers of the lower and the upper bound in a column name, in any case.
BOUND_TOKENS <- list(c("min", "max"), c("minimum", "maximum"), c("lo", "hi"),
                     c("low", "high"), c("lower", "upper"), c("inf", "sup"))

## The name of a variable without its lower-bound suffix ("gravity_lo" ->
## "gravity"), or its upper-bound one with `upper = TRUE`; names without one
## are kept.
stemNames <- function(x, upper = FALSE)
{
    low <- vapply(BOUND_TOKENS, `[`, "", if (upper) 2L else 1L)
    pat <- paste0("[._](", paste(low, collapse = "|"), ")$")
    stem <- sub(pat, "", x, ignore.case = TRUE)
    ifelse(nzchar(stem), stem, x)
}

## Lower and upper bounds, n x q each, the variable names and the arguments
## to name in errors about either bound, from one table: a symbolic table of
## complex-coded intervals; a table with the columns named in `columns`;
## one whose column names pair up by a marker of the bounds or in two
## blocks of the same names; or, without column names, columns alternating
## lower and upper. Says which layout it took; names it cannot pair are an
## error that asks for the columns, never a guess.
intervalTable <- function(x, columns = NULL)
{
    arg <- c("lower", "lower")
    ids <- idColumn(x, columns)
    if (!is.null(ids)) {
        labels <- as.character(x[[ids]])
        distinct <- length(unique(labels[!is.na(labels)]))
        idissMessage(sprintf(paste0("idiss: column '%s' (%d distinct names%s) ",
                                    "taken as the object names"),
                             names(x)[ids], distinct,
                             if (anyNA(labels)) sprintf(", %d missing",
                                                        sum(is.na(labels)))
                             else ""))
        x <- x[-ids]
        b <- intervalTable(x, columns)
        rownames(b$lo) <- rownames(b$hi) <- labels
        return(b)
    }
    if (is.null(columns) && is.data.frame(x) &&
        (inherits(x, "symbolic_tbl") ||
         any(vapply(x, inherits, logical(1), "symbolic_interval"))))
        return(c(symbolicTable(x), list(arg = arg)))
    if (!is.data.frame(x) && !(is.numeric(x) && is.matrix(x)))
        argError("lower", "must be a numeric matrix or data frame")
    nm <- colnames(x)
    if (!is.null(columns)) {
        pairs <- namedColumns(x, columns)
    } else if (is.null(nm)) {
        m <- boundMatrix(x, "lower")
        if (ncol(m) %% 2L != 0L || ncol(m) == 0L)
            argError("lower", "must have an even number of columns (pairs of ",
                     "lower and upper bounds) when 'upper' is NULL")
        idissMessage("idiss: columns without names taken as lower and upper ",
                     "bounds in turn (1 and 2, 3 and 4, ...)")
        return(list(lo = m[, c(TRUE, FALSE), drop = FALSE],
                    hi = m[, c(FALSE, TRUE), drop = FALSE], vars = NULL,
                    arg = arg))
    } else {
        pairs <- boundPairs(nm)
        if (is.null(pairs))
            pairs <- blockPairs(nm)
        if (is.null(pairs))
            argError("lower", "has column names that do not pair up as lower ",
                     "and upper bounds (",
                     paste0("'", utils::head(nm, 4L), "'", collapse = ", "),
                     if (length(nm) > 4L) ", ...", "): name the columns with ",
                     "lower_cols = c(...) and upper_cols = c(...)")
        idissMessage("idiss: ", pairs$layout)
    }
    other <- setdiff(seq_len(ncol(x)), c(pairs$lower, pairs$upper))
    if (length(other))
        idissMessage(sprintf("idiss: skipping column(s) %s: not in a pair of lower and upper bounds",
                        paste0("'", nm[other], "'", collapse = ", ")))
    lo <- boundMatrix(x[, pairs$lower, drop = FALSE], "lower")
    hi <- boundMatrix(x[, pairs$upper, drop = FALSE], "lower")
    list(lo = lo, hi = hi, vars = pairs$stem, arg = arg)
}

## The column of a data frame that names its objects, or NULL: the first
## column of character or factor values, in a table without row names of
## its own (row numbers are none), not named by lower_cols / upper_cols (nor
## when they give column numbers, which count the column). Its values must
## be mostly distinct: a column with more than half of its rows repeating
## or missing a name is a category, not a name (skipped as any other
## column); a few duplicated or missing names are made unique later, with a
## message, as duplicated row names are.
idColumn <- function(x, columns = NULL)
{
    if (!is.data.frame(x) || is.character(attr(x, "row.names")) ||
        is.numeric(unlist(columns)))
        return(NULL)
    for (k in seq_along(x)) {
        v <- x[[k]]
        if ((is.character(v) || is.factor(v)) &&
            !(names(x)[k] %in% unlist(columns)) &&
            2L * length(unique(v[!is.na(v)])) > length(v))
            return(k)
    }
    NULL
}

## The columns given by lower_cols and upper_cols, by name or number.
namedColumns <- function(x, columns)
{
    nm <- colnames(x)
    find <- function(cols, arg) {
        if (is.character(cols)) {
            i <- match(cols, nm)
            if (anyNA(i))
                argError(arg, "names column(s) not in 'lower': ",
                         paste0("'", cols[is.na(i)], "'", collapse = ", "))
            return(i)
        }
        if (any(cols != round(cols)) || any(cols < 1) || any(cols > ncol(x)))
            argError(arg, "must be column numbers from 1 to ", ncol(x))
        as.integer(cols)
    }
    lower <- find(columns$lower, "lower_cols")
    upper <- find(columns$upper, "upper_cols")
    if (any(lower %in% upper))
        argError("upper_cols", "must not name a column of 'lower_cols'")
    stem <- if (is.null(nm)) NULL else stemNames(nm[lower])
    list(lower = lower, upper = upper, stem = stem)
}

## Column pairs whose names differ only in a marker of the bounds, where
## it stands: a suffix (x_min, x_max), a prefix (min_x, max_x) or inside
## (tmin_Jan, tmax_Jan), for the markers of BOUND_TOKENS in any case. The
## variable is the name without the word holding the marker ("tmin_Jan" ->
## "Jan", "gravity_lo" -> "gravity"). Pairs are kept in the order of the
## lower columns; NULL when there is none.
boundPairs <- function(nm)
{
    low <- tolower(nm)
    lower <- upper <- integer()
    stem <- where <- token <- character()
    for (tk in BOUND_TOKENS) for (i in seq_along(nm)) {
        if (i %in% c(lower, upper))
            next
        at <- gregexpr(tk[1L], low[i], fixed = TRUE)[[1L]]
        for (s in at[at > 0L]) {
            e <- s + nchar(tk[1L])
            ## the marker must not run on into a longer word ("lower" is not
            ## "lo" + "wer"): what follows is a separator, a digit, an upper
            ## case letter or the end
            after <- substr(nm[i], e, e)
            if (nzchar(after) && grepl("[a-z]", after))
                next
            partner <- paste0(substr(low[i], 1L, s - 1L), tk[2L],
                              substring(low[i], e))
            j <- which(low == partner)
            if (length(j) != 1L || j %in% c(lower, upper))
                next
            lower <- c(lower, i)
            upper <- c(upper, j)
            stem <- c(stem, markerStem(nm[i], s, e))
            where <- c(where, if (s == 1L) "prefixes"
                              else if (e > nchar(nm[i])) "suffixes"
                              else "markers")
            token <- c(token, paste(tk, collapse = "/"))
            break
        }
    }
    if (!length(lower))
        return(NULL)
    o <- order(lower)
    kinds <- unique(paste(where, token))
    list(lower = lower[o], upper = upper[o], stem = stem[o],
         layout = sprintf("%d variable(s) paired by the %s in their column names (%s)",
                          length(lower), paste(kinds, collapse = ", "),
                          paste0("'", nm[lower[o][1L]], "' with '",
                                 nm[upper[o][1L]], "'",
                                 if (length(lower) > 1L) ", ...")))
}

## The variable of a column name whose marker runs from s to e - 1: the
## name without the word (between separators) that holds the marker, or
## without the marker alone when nothing else is left.
markerStem <- function(name, s, e)
{
    sep <- "[._ -]"
    chars <- strsplit(name, "")[[1L]]
    isSep <- grepl(sep, chars)
    from <- s
    while (from > 1L && !isSep[from - 1L]) from <- from - 1L
    to <- e - 1L
    while (to < length(chars) && !isSep[to + 1L]) to <- to + 1L
    rest <- paste0(substr(name, 1L, from - 1L), substring(name, to + 1L))
    rest <- gsub(paste0("^", sep, "+|", sep, "+$"), "", rest)
    if (!nzchar(rest))
        rest <- paste0(substr(name, 1L, s - 1L), substring(name, e))
    if (!nzchar(rest)) name else rest
}

## A block of lower bounds followed by a block of upper bounds under the
## same names (those of the second block perhaps made unique by R, as
## "x.1"); NULL otherwise.
blockPairs <- function(nm)
{
    q <- length(nm) %/% 2L
    if (q == 0L || length(nm) != 2L * q)
        return(NULL)
    first <- nm[seq_len(q)]
    second <- nm[q + seq_len(q)]
    same <- second == first | second == paste0(first, ".1")
    if (!all(same) || anyDuplicated(first))
        return(NULL)
    list(lower = seq_len(q), upper = q + seq_len(q), stem = first,
         layout = sprintf(paste0("the first %d columns taken as the lower ",
                                 "bounds and the last %d, of the same names, ",
                                 "as the upper bounds"), q, q))
}

## A symbolic table: every column of class "symbolic_interval" holds
## complex numbers, the minimum as real and the maximum as imaginary part.
symbolicTable <- function(x)
{
    isInt <- vapply(x, inherits, logical(1), "symbolic_interval")
    nm <- names(x)
    if (!any(isInt))
        argError("lower", "is a symbolic table without interval columns")
    if (any(!isInt))
        idissMessage(sprintf("idiss: skipping column(s) %s: not interval-valued",
                        paste0("'", nm[!isInt], "'", collapse = ", ")))
    z <- lapply(which(isInt), function(k) as.complex(unclass(x[[k]])))
    labels <- rownames(x)
    if (.row_names_info(x) <= 0L)
        labels <- NULL
    bound <- function(f) {
        m <- matrix(unlist(lapply(z, f), use.names = FALSE),
                    nrow = nrow(x), dimnames = list(labels, nm[isInt]))
        boundMatrix(m, "lower")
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
    if (isTableIdiss(x)) {
        cat(sprintf(paste0("kept as the table of %d interval variable(s): ",
                           "each pair's dissimilarities are computed when ",
                           "needed (the two %d x %d matrices would take %s)\n"),
                    ncol(x$centre), n, n, memorySize(16 * as.numeric(n)^2)))
        return(invisible(x))
    }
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
