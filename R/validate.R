## Argument checks shared by the exported functions. Every check stops with a
## message that names the offending argument, before any native call, so the
## native routines only ever see finite doubles and vectors of exactly the
## lengths they expect.

## Largest number of objects: n * n must stay an addressable 32-bit index.
MAX_NOBJ <- 46340L

argError <- function(arg, ...)
    stop(sprintf("'%s' %s", arg, paste0(...)), call. = FALSE)

## A message of class "tavrex_message" and `class`: a function of the
## package that calls another muffles by class the messages its user did
## not ask for (the layout idiss() read, when predict() reads new rows).
tavrexMessage <- function(..., class = NULL)
    message(structure(list(message = paste0(..., "\n"), call = NULL),
                      class = c(class, "tavrex_message", "message",
                                "condition")))

## Evaluates `expr` with the messages of class `class` muffled.
muffled <- function(expr, class)
    withCallingHandlers(expr, message = function(m)
        if (inherits(m, class)) invokeRestart("muffleMessage"))

## Names quoted and joined, the first `most` of them: "'a', 'b', ...".
quotedNames <- function(x, most = 8L)
    paste0(paste0("'", utils::head(x, most), "'", collapse = ", "),
           if (length(x) > most) sprintf(", ... (%d in all)", length(x)))

## Where the names `given` (of `arg`, as `what`) do not match the names
## `want` (of `other`) one for one: an error listing the names of each side
## that the other lacks.
nameMismatch <- function(arg, what, given, want, other)
{
    extra <- setdiff(given, want)
    lack <- setdiff(want, given)
    dup <- unique(given[duplicated(given)])
    argError(arg, "has ", what, " names that do not match those of ", other,
             ": ", paste(c(
                 if (length(extra)) paste0("not in ", other, ": ", quotedNames(extra)),
                 if (length(lack)) paste0("missing from '", arg, "': ", quotedNames(lack)),
                 if (length(dup)) paste0("given twice: ", quotedNames(dup))),
                 collapse = "; "))
}

## A whole number in [lower, upper], returned as an integer.
checkCount <- function(x, arg, lower = 1, upper = .Machine$integer.max)
{
    if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x))
        argError(arg, "must be a single finite number")
    if (x != round(x))
        argError(arg, "must be a whole number")
    if (x < lower)
        argError(arg, "must be at least ", format(lower))
    if (x > upper)
        argError(arg, "must be at most ", format(upper))
    as.integer(x)
}

## One of the choices (the first by default; partial names allowed), like
## match.arg() but naming the argument in its message.
checkChoice <- function(x, choices, arg)
{
    if (identical(x, choices))
        return(choices[1L])
    i <- if (is.character(x) && length(x) == 1L) pmatch(x, choices) else NA
    if (is.na(i))
        argError(arg, "must be one of ",
                 paste0("\"", choices, "\"", collapse = ", "))
    choices[i]
}

checkFlag <- function(x, arg)
{
    if (!is.logical(x) || length(x) != 1L || is.na(x))
        argError(arg, "must be TRUE or FALSE")
    x
}

checkEps <- function(x, arg = "eps")
{
    if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x))
        argError(arg, "must be a single finite number")
    if (x < 0)
        argError(arg, "must be non-negative")
    as.double(x)
}

checkNobj <- function(n, arg)
{
    if (n < 2L)
        argError(arg, "must describe at least two objects")
    if (n > MAX_NOBJ)
        argError(arg, "describes ", n, " objects; at most ", MAX_NOBJ,
                 " are supported")
    invisible(n)
}

## A real matrix without missing or infinite values; data frames are
## accepted when every column is numeric.
checkRealMatrix <- function(x, arg)
{
    if (is.data.frame(x)) {
        if (!all(vapply(x, is.numeric, logical(1))))
            argError(arg, "must have numeric columns only")
        x <- as.matrix(x)
    }
    if (!is.numeric(x) || !is.matrix(x))
        argError(arg, "must be a numeric matrix")
    if (anyNA(x))
        argError(arg, "must not contain missing or NaN values")
    if (any(!is.finite(x)))
        argError(arg, "must not contain infinite values")
    storage.mode(x) <- "double"
    x
}

## The first pair (i < j) where `mask` is TRUE, by the objects' names:
## "('a', 'b')". The pairs run column by column through the upper triangle.
firstPair <- function(mask, labels = NULL)
{
    mask[lower.tri(mask, diag = TRUE)] <- FALSE
    k <- which(mask, arr.ind = TRUE)
    k <- k[order(k[, 2L], k[, 1L]), , drop = FALSE][1L, ]
    if (is.null(labels))
        labels <- as.character(seq_len(nrow(mask)))
    sprintf("('%s', '%s')", labels[k[[1L]]], labels[k[[2L]]])
}

## Object names: row names (else column names) of a matrix, or 1..n.
## Duplicated names would make rows of the results indistinguishable, so
## they are made unique with make.unique(), with a message.
objectLabels <- function(labels, n, what)
{
    if (is.null(labels))
        return(as.character(seq_len(n)))
    labels <- as.character(labels)
    labels[is.na(labels)] <- "NA"
    if (anyDuplicated(labels)) {
        new <- make.unique(labels)
        changed <- which(new != labels)
        tavrexMessage(sprintf("%s: duplicated object name(s) made unique: %s%s",
                        what, paste0("'", labels[utils::head(changed, 3L)],
                                     "' -> '", new[utils::head(changed, 3L)],
                                     "'", collapse = ", "),
                        if (length(changed) > 3L)
                            sprintf(" and %d more", length(changed) - 3L)
                        else ""), class = paste0("tavrex_", what, "_message"))
        labels <- new
    }
    labels
}

## A dissimilarity matrix: a "dist" object or a square symmetric numeric
## matrix of finite non-negative values. Returned as a full symmetric double
## matrix with a zero diagonal: the matrix given itself when it is one
## already (nothing of size n x n is copied), else a symmetrised copy with
## the upper triangle copied to the lower. With `missing = TRUE`, NA and NaN
## are accepted (as NA, on both sides of the diagonal): missing pairs.
## Errors name the first pair at fault.
checkDissMatrix <- function(x, arg, missing = FALSE)
{
    if (inherits(x, "dist")) {
        if (!is.numeric(x))
            argError(arg, "must be a numeric \"dist\" object or matrix")
        named <- !is.null(attr(x, "Labels"))
        x <- as.matrix(x)
        ## as.matrix() numbers the objects of a "dist" without labels
        if (!named)
            dimnames(x) <- NULL
    } else if (is.data.frame(x)) {
        if (!all(vapply(x, is.numeric, logical(1))))
            argError(arg, "must have numeric columns only")
        ## the row numbers of a table read without row names name nothing
        automatic <- .row_names_info(x) < 0L
        x <- as.matrix(x)
        if (automatic)
            rownames(x) <- NULL
    }
    if (!is.numeric(x) || !is.matrix(x))
        argError(arg, "must be a numeric matrix or a \"dist\" object")
    if (nrow(x) != ncol(x))
        argError(arg, "must be a square matrix")
    ## row i and column i are one object: full names that differ leave it
    ## unknown which of them the matrix is ordered by (the partial names of
    ## rbind() and cbind() name nothing)
    rn <- rownames(x)
    cn <- colnames(x)
    full <- function(nm) !is.null(nm) && !anyNA(nm) && all(nzchar(nm))
    if (full(rn) && full(cn) && !identical(rn, cn)) {
        k <- which(rn != cn)[1L]
        argError(arg, "has row names that differ from its column names (row ",
                 k, " '", rn[k], "', column ", k, " '", cn[k], "'): name ",
                 "the objects alike, in the same order, on both sides")
    }
    checkNobj(nrow(x), arg)
    if (!is.double(x))
        storage.mode(x) <- "double"
    labels <- rownames(x)
    if (is.null(labels))
        labels <- colnames(x)
    pair <- function(ij) {
        ij <- sort(ij)
        lab <- if (is.null(labels)) as.character(ij) else labels[ij]
        sprintf("('%s', '%s')", lab[1L], lab[2L])
    }
    ## isSymmetric()'s tolerance, entry by entry
    s <- scanMatrix(x, 100 * sqrt(.Machine$double.eps))
    if (s$nonFinite > 0) {
        na <- is.na(x)
        diag(na) <- FALSE
        inf <- !na & !is.finite(x)
        diag(inf) <- FALSE
        if (any(inf))
            argError(arg, "has an infinite value for the pair ",
                     firstPair(inf | t(inf), labels))
        if (!missing)
            argError(arg, "has a missing or NaN value for the pair ",
                     firstPair(na | t(na), labels))
        if (any(na != t(na)))
            argError(arg, "must be a symmetric matrix (it is not for the ",
                     "pair ", firstPair(na != t(na), labels), ")")
        x[is.nan(x)] <- NA
    }
    if (s$negative > 0)
        argError(arg, "has a negative dissimilarity for the pair ",
                 pair(s$firstNegative))
    if (s$asymmetric > 0)
        argError(arg, "must be a symmetric matrix (it is not for the pair ",
                 pair(s$firstAsymmetric), ")")
    if (scanMatrix(x, 0)$asymmetric > 0) {
        low <- lower.tri(x)
        x[low] <- t(x)[low]
    }
    if (s$diagonal > 0)
        diag(x) <- 0
    x
}

## Lower and upper dissimilarities (or, in `lower`, one "idiss" object or a
## list with elements lower and upper), with labels. Both are checked, then
## compared. The matrices keep the dimnames they came with unless those
## disagree with the labels (so that no matrix is copied for its names).
## With `missing = TRUE` NA marks a missing bound, and `known` is the
## logical matrix of the pairs whose two bounds are both there (NULL when
## none is missing).
checkDissPair <- function(lower, upper, missing = FALSE)
{
    if (inherits(lower, "idiss") || is.list(lower) && !is.data.frame(lower) &&
        all(c("lower", "upper") %in% names(lower))) {
        if (!is.null(upper))
            argError("upper", "must be NULL when 'lower' holds both bounds")
        upper <- lower$upper
        lower <- lower$lower
    } else if (is.null(upper)) {
        argError("upper", "is missing: give the upper dissimilarities or an ",
                 "\"idiss\" object as 'lower'")
    }
    L <- checkDissMatrix(lower, "lower", missing)
    U <- checkDissMatrix(upper, "upper", missing)
    if (nrow(L) != nrow(U))
        argError("upper", "must have the same number of objects as 'lower'")
    ## named on both sides, the objects of 'upper' are matched to those of
    ## 'lower' by name, in any order
    nl <- objectNames(L)
    nu <- objectNames(U)
    if (!is.null(nl) && !is.null(nu) && !identical(nl, nu)) {
        if (anyDuplicated(nl) || anyDuplicated(nu) || !setequal(nl, nu))
            nameMismatch("upper", "object", nu, nl, "'lower'")
        o <- match(nl, nu)
        U <- U[o, o]
    }
    labels <- if (is.null(nl)) nu else nl
    hasNames <- !is.null(labels)
    labels <- objectLabels(labels, nrow(L), "imds")
    rev <- scanPair(L, U)
    if (rev$reversed > 0)
        argError("lower", "must not exceed 'upper' (lower above upper for ",
                 rev$reversed, " pair(s), the first ('",
                 labels[rev$firstReversed[1L]], "', '",
                 labels[rev$firstReversed[2L]], "'))")
    known <- if (missing && (anyNA(L) || anyNA(U))) !is.na(L) & !is.na(U)
    named <- function(M) {
        dn <- dimnames(M)
        if (!is.null(dn) && !identical(unname(dn), list(labels, labels)))
            dimnames(M) <- list(labels, labels)
        M
    }
    list(lower = named(L), upper = named(U), labels = labels, known = known,
         named = hasNames)
}

## The names of the objects of a square matrix: its row names, else its
## column names, else NULL.
objectNames <- function(x)
{
    nm <- rownames(x)
    if (is.null(nm)) colnames(x) else nm
}

## A configuration with n rows, returned as a double matrix.
checkConf <- function(x, arg, n = NULL, p = NULL)
{
    if (is.numeric(x) && is.null(dim(x)) && identical(p, 1L))
        x <- matrix(x, ncol = 1L)
    x <- checkRealMatrix(x, arg)
    if (!is.null(n) && nrow(x) != n)
        argError(arg, "must have ", n, " rows (one per object), not ", nrow(x))
    if (!is.null(p) && ncol(x) != p)
        argError(arg, "must have ", p, " columns (one per dimension), not ",
                 ncol(x))
    x
}

## Sizes: half-widths (n x p) or radii (length n); non-negative unless they
## are square roots, which may take either sign.
checkSizes <- function(x, arg, n, p = NULL, roots = FALSE)
{
    if (is.null(p)) {
        if (!is.numeric(x) || !is.null(dim(x)) && length(dim(x)) > 1L &&
            ncol(x) != 1L)
            argError(arg, "must be a numeric vector")
        x <- as.vector(x)
        if (length(x) != n)
            argError(arg, "must have length ", n, " (one per object), not ",
                     length(x))
        if (anyNA(x))
            argError(arg, "must not contain missing or NaN values")
        if (any(!is.finite(x)))
            argError(arg, "must not contain infinite values")
        x <- as.double(x)
    } else {
        x <- checkConf(x, arg, n, p)
    }
    if (!roots && any(x < 0))
        argError(arg, "must not be negative")
    x
}

## Pair weights: NULL, or a "dist" object or square symmetric matrix of
## finite non-negative values for n objects, not all zero. With `named`
## (the objects have names of their own) weights whose rows (or columns)
## are named are matched to the objects by name, in any order; otherwise
## they are taken in the objects' order. Returned as a
## full symmetric double matrix with a zero diagonal.
checkWeights <- function(w, n, labels = NULL, arg = "weights", named = FALSE)
{
    if (is.null(w))
        return(NULL)
    if (inherits(w, "dist") || is.data.frame(w)) {
        if (!all(vapply(as.data.frame(as.matrix(w)), is.numeric, logical(1))))
            argError(arg, "must be numeric")
        unlabelled <- inherits(w, "dist") && is.null(attr(w, "Labels"))
        w <- as.matrix(w)
        if (unlabelled)
            dimnames(w) <- NULL
    }
    if (!is.numeric(w) || !is.matrix(w))
        argError(arg, "must be a numeric matrix or a \"dist\" object")
    ## named weights of named objects are matched to them by name
    nw <- objectNames(w)
    if (named && !is.null(nw) && !identical(nw, labels)) {
        if (anyDuplicated(nw) || !setequal(nw, labels))
            nameMismatch(arg, "object", nw, labels, "the dissimilarities")
        if (nrow(w) == ncol(w)) {
            o <- match(labels, nw)
            w <- w[o, o, drop = FALSE]
        }
    }
    if (nrow(w) != n || ncol(w) != n)
        argError(arg, "must be ", n, " x ", n, " (one row and one column per ",
                 "object), not ", nrow(w), " x ", ncol(w))
    storage.mode(w) <- "double"
    diag(w) <- 0
    bad <- function(mask, what)
        argError(arg, "has ", what, " for the pair ", firstPair(mask | t(mask),
                                                              labels))
    if (anyNA(w))
        bad(is.na(w), "a missing or NaN weight")
    if (any(!is.finite(w)))
        bad(!is.finite(w), "an infinite weight")
    if (any(w < 0))
        bad(w < 0, "a negative weight")
    if (!isSymmetric(unname(w)))
        bad(abs(w - t(w)) > 1.5e-8 * pmax(abs(w), abs(t(w))),
            "different weights above and below the diagonal")
    low <- lower.tri(w)
    w[low] <- t(w)[low]
    if (!any(w > 0))
        argError(arg, "must not be zero for every pair")
    dimnames(w) <- NULL
    w
}
