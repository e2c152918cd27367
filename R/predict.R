## Placing new objects in a fitted configuration: each new object's box or
## sphere minimises its own interval stress against the fitted shapes, which
## stay where they are. The minimisation runs in the engine (enginePlace(),
## src/engine/place.cpp); the one-object stress and the starts below are the
## same mathematics in R, which the tests and bench/place.R check it by.

## Stress of one new box (centre v[1:p], half-widths v[p + 1:p]^2) against
## the fixed boxes (X, H), and its gradient. With a_jk = |c_k - x_jk|,
## w_jk = h_k + H_jk, g_jk = max(a_jk - w_jk, 0):
##   dL_j = sqrt(sum_k g_jk^2), dU_j = sqrt(sum_k (a_jk + w_jk)^2),
##   d dL_j / d c_k =  g_jk sign(c_k - x_jk) / dL_j,  d dL_j / d h_k = -g_jk / dL_j,
##   d dU_j / d c_k = (a_jk + w_jk) sign(c_k - x_jk) / dU_j,
##   d dU_j / d h_k = (a_jk + w_jk) / dU_j,
## and d/ds_k = 2 s_k d/dh_k (with roots = FALSE, v holds the half-widths
## themselves and the gradient is d/dh_k). A zero lower distance is flat (no term). Each
## fitted object's terms are multiplied by its weight w_j (0 for a missing
## dissimilarity, whose l_j and u_j are then 0).
newBoxStress <- function(v, X, H, l, u, w = 1, grad = FALSE, roots = TRUE)
{
    p <- ncol(X)
    s <- v[p + seq_len(p)]
    D <- rep(v[seq_len(p)], each = nrow(X)) - X      # c_k - x_jk
    a <- abs(D)
    W <- H + rep(if (roots) s^2 else s, each = nrow(X))
    g <- pmax(a - W, 0)
    aw <- a + W
    dL <- sqrt(rowSums(g^2))
    dU <- sqrt(rowSums(aw^2))
    rl <- l - dL
    ru <- u - dU
    f <- sum(w * (rl^2 + ru^2))
    if (!grad)
        return(f)
    ## derivatives of f with respect to dL_j and dU_j, over the distances
    wl <- ifelse(dL > 0, -2 * w * rl / dL, 0)
    wu <- ifelse(dU > 0, -2 * w * ru / dU, 0)
    sg <- sign(D)
    gc <- colSums(wl * g * sg + wu * aw * sg)
    gh <- colSums(-wl * g + wu * aw)
    c(gc, if (roots) 2 * s * gh else gh)
}

## The same for a new sphere (centre v[1:p], radius v[p + 1]^2) against the
## fixed spheres (X, R) (the radius itself with roots = FALSE): with
## e_j = |c - x_j|,
##   dL_j = max(e_j - r - R_j, 0), dU_j = e_j + r + R_j,
##   d e_j / d c = (c - x_j) / e_j (taken as 0 where c = x_j).
newSphereStress <- function(v, X, R, l, u, w = 1, grad = FALSE, roots = TRUE)
{
    p <- ncol(X)
    s <- v[p + 1L]
    r <- if (roots) s^2 else s
    D <- rep(v[seq_len(p)], each = nrow(X)) - X
    e <- sqrt(rowSums(D^2))
    gap <- e - r - R
    dL <- pmax(gap, 0)
    dU <- e + r + R
    rl <- l - dL
    ru <- u - dU
    f <- sum(w * (rl^2 + ru^2))
    if (!grad)
        return(f)
    on <- gap > 0
    wl <- -2 * w * rl * on
    wu <- -2 * w * ru
    unitv <- D / ifelse(e > 0, e, Inf)
    gc <- colSums((wl + wu) * unitv)
    gr <- sum(-wl + wu)
    c(gc, if (roots) 2 * s * gr else gr)
}

## Starting centres for one new object with lower and upper dissimilarities
## l and u to the fitted centres X: the centroid of the nearest ndim + 1
## objects weighted by the inverse midpoint dissimilarity; the least-squares
## point whose centre distances match the midpoints (from |c - x_j|^2 = m_j^2
## minus its mean over j, a linear system in c); the nearest object's centre
## moved by a tenth of its midpoint; and the centroid of the configuration.
predictStarts <- function(X, l, u)
{
    n <- nrow(X)
    p <- ncol(X)
    mid <- (l + u) / 2
    o <- order(mid)
    near <- o[seq_len(min(n, p + 1L))]
    w <- 1 / (mid[near] + 1e-8 * max(mid, 1e-300))
    starts <- list(colSums(X[near, , drop = FALSE] * w) / sum(w))
    Xc <- sweep(X, 2L, colMeans(X))
    q <- rowSums(X^2) - mid^2
    rhs <- (q - mean(q)) / 2
    tri <- tryCatch(qr.solve(Xc, rhs), error = function(e) NULL)
    if (!is.null(tri) && all(is.finite(tri)))
        starts <- c(starts, list(tri))
    starts <- c(starts, list(X[o[1L], ] + c(0.1 * mid[o[1L]], rep(0, p - 1L)),
                             colMeans(X)))
    starts
}

#' Place new objects in an interval MDS configuration
#'
#' Given the lower and upper dissimilarities of new objects to the objects
#' of a fit, places each new object's box or sphere so that its own interval
#' stress is smallest, with the fitted shapes held fixed.
#'
#' @param object an `"imds"` object from [imds()].
#' @param lower,upper lower and upper dissimilarities of the new objects to
#'   the fitted ones: `m x n` matrices (one row per new object, one column
#'   per fitted object), or vectors of length `n` for one new object. Named
#'   columns (or vector elements) are matched to the fitted objects by name,
#'   in any order, and a name that matches no fitted object is an error that
#'   lists the names of both sides; unnamed ones are taken in the order of
#'   `object$conf`, with a message. Row names name the new objects.
#'   `NA` marks a missing dissimilarity, left out of that object's stress
#'   (with a message). As in [imds()], `lower` may also be a list with
#'   elements `lower` and `upper` (and `upper = NULL`).
#' @param newdata in place of `lower` and `upper`, for a fit of an
#'   `"idiss"` object: rows of interval data in the form [idiss()] read (one
#'   table with both bounds, named as there, or a list with elements `lower`
#'   and `upper`), with the fitted data's variables among their columns (by
#'   name; by position, with a message, only when neither the new rows nor
#'   the fitted data name their variables). A column of distinct names
#'   names the new objects, as in [idiss()]. Their dissimilarities to the fitted
#'   objects are computed on the scale of the fitted data (see Details).
#' @param weights `NULL` (all 1), or non-negative weights of the new
#'   objects' pairs with the fitted ones: an `m x n` matrix, or a vector of
#'   length `n` for every new object, its columns matched to the fitted
#'   objects by name when named. Each row is divided by its mean over
#'   its positive weights; a new object needs one fitted object of positive
#'   weight and known dissimilarities.
#' @param ... none for `predict()` (an argument given there is an error
#'   naming it); graphical parameters for `plot()`.
#'
#' @details New object \eqn{k} minimises \eqn{\sum_j (\delta^L_{kj} -
#'   d^L_{kj})^2 + (\delta^U_{kj} - d^U_{kj})^2}{sum_j (lower_kj - dmin_kj)^2
#'   + (upper_kj - dmax_kj)^2} over its centre and size, the distances being
#'   those between its shape and the fitted shapes \eqn{j}. The new objects
#'   do not see each other. The minimisation is limited-memory BFGS in the
#'   package's native engine, with the analytic gradient over the centre and
#'   the size and the size bounded below by zero, from the two best (by their
#'   stress) of four starts: the centroid of the nearest `ndim + 1` fitted
#'   objects weighted by their inverse midpoint dissimilarity, the point
#'   whose distances to the fitted centres best match the midpoint
#'   dissimilarities (a linear least-squares problem), a point next to the
#'   nearest object, and the centroid of the configuration. The better of
#'   the two fits is kept. The starting size is the mean over the fitted
#'   objects of \eqn{(\delta^U - \delta^L)/2} less their size (for boxes
#'   divided by the mean \eqn{L_1} norm of a unit direction, as in the
#'   Torgerson start of [imds()]), raised to a small positive floor. Each new
#'   object is placed from its own dissimilarities alone, so that its place
#'   does not depend on the other new objects of the call nor on the number
#'   of threads ([imds_threads()]; the objects are shared among the threads
#'   only when the number is set).
#'
#'   With weights \eqn{w_{kj}} each pair's terms are multiplied by its
#'   weight, in the stress minimised and in `stress` and `stress.norm`; a
#'   missing dissimilarity has weight zero.
#'
#'   For `newdata`, the fit keeps what [idiss()] did to its data (`fit$data`):
#'   the new rows' intervals are divided by the same divisor of each variable
#'   (the range or standard deviation of the fitted data, not of the new
#'   rows), turned into boxes, and their lower and upper dissimilarities to
#'   the fitted objects' boxes are taken over the variables both have, as in
#'   [idiss()]. A row of the fitted data placed again lands where the fit put
#'   it (exactly so for data that the box model fits exactly).
#'
#' @return An object of class `"imds_predict"`, a list with `conf` (the `m x
#'   ndim` centres), `halfwidth` (`m x ndim`, boxes) or `radius` (length `m`,
#'   spheres), `stress` (each new object's Stress-1, the square root of its
#'   `stress.norm`, as for the fit), `stress.raw` (its interval stress),
#'   `stress.norm` (the interval stress divided by \eqn{\sum_j
#'   (\delta^L_{kj})^2 + (\delta^U_{kj})^2}), `lowerDist` and `upperDist`
#'   (the `m x n` fitted distances), `model` and `fit` (the fit). The new
#'   objects are named by the row names of `lower` (or `upper`, or of
#'   `newdata`); a single new object given as a vector held in a variable by
#'   the variable's name; otherwise `new1`, `new2`, .... `print()` shows the
#'   new objects' centres, sizes and stress; `plot()` draws the fitted
#'   configuration and the new objects over it, with dashed borders and
#'   hatched fills.
#'
#' @seealso [imds()], [plot.imds()].
#'
#' @examples
#' set.seed(3)
#' conf <- matrix(rnorm(20), 10, 2)
#' hw <- matrix(runif(20, 0.05, 0.3), 10, 2)
#' d <- box_dist(conf, hw)
#' fit <- imds(d$lower[-10, -10], d$upper[-10, -10], model = "box",
#'             method = "bfgs")
#' lo10 <- d$lower[10, -10]
#' hi10 <- d$upper[10, -10]
#' pred <- predict(fit, lo10, hi10)
#' pred
#' plot(pred)
#' # new rows of interval data, placed on the scale of the fitted data
#' fo <- imds(idiss(oils[-8, ]), model = "box")
#' predict(fo, newdata = oils[8, ])$conf
#' @export
predict.imds <- function(object, lower = NULL, upper = NULL, newdata = NULL,
                         weights = NULL, ...)
{
    fit <- checkFit(object, "object", sources = FALSE)
    unusedDots(list(...), "predict()")
    n <- fit$nobj
    labels <- rownames(fit$conf)
    ## a vector given by its name names the new object
    given <- if (!is.null(newdata)) substitute(newdata) else substitute(lower)
    given <- if (is.symbol(given)) as.character(given)
    ## both bounds in one list, as imds() takes them
    if (is.list(lower) && !is.data.frame(lower) &&
        setequal(names(lower), c("lower", "upper"))) {
        if (!is.null(upper))
            argError("upper", "must be NULL when 'lower' holds both bounds")
        upper <- lower$upper
        lower <- lower$lower
        given <- NULL
    }
    if (!is.null(newdata)) {
        if (!is.null(lower) || !is.null(upper))
            argError("newdata", "replaces 'lower' and 'upper': give either the ",
                     "dissimilarities or the interval data of the new objects")
        d <- newDataDiss(fit, newdata, given)
        lower <- d$lower
        upper <- d$upper
    } else if (is.null(lower)) {
        argError("lower", "is missing: give the dissimilarities of the new ",
                 "objects to the fitted ones, or their interval data as ",
                 "'newdata'")
    } else if (is.null(upper)) {
        argError("upper", "is missing: give the upper dissimilarities of the ",
                 "new objects to the fitted ones")
    }
    single <- is.null(dim(lower))
    lower <- checkNewDiss(lower, "lower", n, labels)
    upper <- checkNewDiss(upper, "upper", n, labels)
    if (!identical(dim(lower), dim(upper)))
        argError("upper", "must have the dimensions of 'lower' (", nrow(lower),
                 " x ", ncol(lower), "), not ", nrow(upper), " x ", ncol(upper))
    unnamed <- c("lower", "upper")[c(isTRUE(attr(lower, "byPosition")),
                                     isTRUE(attr(upper, "byPosition")))]
    if (length(unnamed))
        tavrexMessage(sprintf(paste0(
            "predict: the columns of %s have no names: taken as the fitted ",
            "objects in their order ('%s', '%s', ...)"),
            paste0("'", unnamed, "'", collapse = " and "), labels[1L],
            labels[2L]), class = "tavrex_predict_message")
    m <- nrow(lower)
    newLabels <- rownames(lower)
    if (is.null(newLabels))
        newLabels <- rownames(upper)
    if (is.null(newLabels) && m == 1L && single && !is.null(given))
        newLabels <- given
    newLabels <- if (is.null(newLabels)) paste0("new", seq_len(m))
                 else objectLabels(newLabels, m, "predict")
    above <- !is.na(lower) & !is.na(upper) & lower > upper
    if (any(above)) {
        k <- which(above, arr.ind = TRUE)[1L, ]
        argError("lower", "must not exceed 'upper' (new object '",
                 newLabels[k[[1L]]], "', fitted object '", labels[k[[2L]]], "')")
    }
    W <- newWeights(weights, lower, upper, newLabels, labels)
    lower[W == 0] <- 0
    upper[W == 0] <- 0
    sphere <- !shape(fit$model)$perDimension
    X <- unname(as.matrix(fit$conf))
    size <- if (sphere) unname(fit$radius) else unname(as.matrix(fit$halfwidth))
    placed <- enginePlace(if (sphere) "sphere" else "box", X, size, lower,
                          upper, W)
    conf <- placed$conf
    sz <- as.matrix(placed$size)
    dimnames(conf) <- list(newLabels, colnames(fit$conf))
    d <- newDistances(sphere, conf, sz, X, size)
    lowerDist <- structure(d$lower, dimnames = list(newLabels, labels))
    upperDist <- structure(d$upper, dimnames = list(newLabels, labels))
    stress <- rowSums(W * ((lower - lowerDist)^2 + (upper - upperDist)^2))
    norm <- rowSums(W * (lower^2 + upper^2))
    out <- list(conf = conf)
    if (sphere)
        out$radius <- structure(sz[, 1L], names = newLabels)
    else
        out$halfwidth <- structure(sz, dimnames = dimnames(conf))
    stressNorm <- structure(ifelse(norm > 0, stress / norm, 0),
                            names = newLabels)
    out <- c(out, list(stress = stress1(stressNorm),
                       stress.raw = structure(stress, names = newLabels),
                       stress.norm = stressNorm,
                       lowerDist = lowerDist, upperDist = upperDist,
                       model = fit$model, fit = fit))
    class(out) <- "imds_predict"
    out
}

## The distances of the m placed objects (centres C, sizes S: m x p
## half-widths or an m x 1 matrix of radii) to the n fitted ones (X, size),
## as m x n matrices: the smallest and largest distance between two boxes,
## or max(e - r_i - r_j, 0) and e + r_i + r_j for spheres whose centres are
## e apart.
newDistances <- function(sphere, C, S, X, size)
{
    if (!sphere)
        return(engineCrossDiss(C, S, X, size))
    e2 <- matrix(0, nrow(C), nrow(X))
    for (k in seq_len(ncol(C)))
        e2 <- e2 + outer(C[, k], X[, k], "-")^2
    e <- sqrt(e2)
    r <- outer(S[, 1L], size, "+")
    list(lower = pmax(e - r, 0), upper = e + r)
}

## Dissimilarities of new objects to the n fitted ones: a vector of length n
## (one object) or an m x n matrix, non-negative, NA for a missing one.
## Named columns are matched to the fitted objects by name, in any order (a
## name without its match is an error listing both sides); unnamed ones are
## taken in the fit's order, and the result then has the attribute
## "byPosition".
checkNewDiss <- function(x, arg, n, labels)
{
    if ((is.numeric(x) || is.logical(x)) && is.null(dim(x)))
        x <- matrix(x, nrow = 1L, dimnames = list(NULL, names(x)))
    if (is.logical(x) && all(is.na(x)))
        storage.mode(x) <- "double"
    x <- boundMatrix(x, arg)
    cn <- colnames(x)
    if (!is.null(cn)) {
        if (!identical(cn, labels)) {
            if (anyDuplicated(cn) || !setequal(cn, labels))
                nameMismatch(arg, "column", cn, labels, "the fitted objects")
            x <- x[, labels, drop = FALSE]
        }
    } else if (ncol(x) != n) {
        argError(arg, "must have ", n, " columns (one per fitted object), not ",
                 ncol(x))
    }
    if (nrow(x) < 1L)
        argError(arg, "must have at least one row")
    x[is.nan(x)] <- NA
    if (any(is.infinite(x)))
        argError(arg, "must not contain infinite values")
    if (any(x < 0, na.rm = TRUE))
        argError(arg, "must not contain negative dissimilarities")
    if (is.null(cn))
        attr(x, "byPosition") <- TRUE
    x
}

## The weights of the new objects' pairs with the fitted ones (m x n): the
## given weights (an m x n matrix, or one vector of n for every new object;
## NULL for all 1), zero where a dissimilarity is missing, each row divided
## by its mean over its positive weights. A new object needs at least one
## fitted object with a positive weight.
newWeights <- function(weights, lower, upper, newLabels, labels)
{
    m <- nrow(lower)
    n <- ncol(lower)
    if (is.null(weights)) {
        W <- matrix(1, m, n)
    } else {
        if (is.numeric(weights) && is.null(dim(weights)))
            weights <- matrix(weights, m, length(weights), byrow = TRUE,
                              dimnames = list(NULL, names(weights)))
        if (is.data.frame(weights))
            weights <- boundMatrix(weights, "weights")
        if (!is.numeric(weights) || !is.matrix(weights))
            argError("weights", "must be a numeric matrix or vector")
        cn <- colnames(weights)
        if (!is.null(cn) && !identical(cn, labels)) {
            if (anyDuplicated(cn) || !setequal(cn, labels))
                nameMismatch("weights", "column", cn, labels,
                             "the fitted objects")
            weights <- weights[, labels, drop = FALSE]
        }
        if (ncol(weights) != n || nrow(weights) != m)
            argError("weights", "must be ", m, " x ", n, " (one row per new ",
                     "object, one column per fitted object) or a vector of ",
                     n, ", not ", nrow(weights), " x ", ncol(weights))
        if (anyNA(weights))
            argError("weights", "must not contain missing or NaN values")
        if (any(!is.finite(weights)))
            argError("weights", "must not contain infinite values")
        if (any(weights < 0))
            argError("weights", "must not be negative")
        W <- weights
        storage.mode(W) <- "double"
        dimnames(W) <- NULL
    }
    miss <- is.na(lower) | is.na(upper)
    W[miss] <- 0
    if (any(miss))
        message(sprintf(paste0("predict: %d missing dissimilarit%s of new ",
                               "objects to fitted ones left out (the first ",
                               "between '%s' and '%s')"),
                        sum(miss), if (sum(miss) > 1L) "ies" else "y",
                        newLabels[which(miss, arr.ind = TRUE)[1L, 1L]],
                        labels[which(miss, arr.ind = TRUE)[1L, 2L]]))
    none <- rowSums(W > 0) == 0L
    if (any(none))
        argError(if (is.null(weights)) "lower" else "weights",
                 "leaves the new object '", newLabels[which(none)[1L]],
                 "' without any fitted object of positive weight and known ",
                 "dissimilarities")
    W / apply(W, 1L, function(w) mean(w[w > 0]))
}

## The dissimilarities of new rows of interval data to the fitted objects,
## on the scale of the data the fit was made from: the new rows are read as
## idiss() reads a table (the same columns when they were named), the
## variables of the fit taken by name, divided by the same divisors, and the
## box dissimilarities to the fitted objects' boxes taken over the variables
## both have, as in idiss().
## A variable that newdata seems to lack because its bound columns are
## not numbers (a factor read from a file, say; the table reader skips
## such columns) is named with its columns and their class.
nonNumericBounds <- function(newdata, lacking)
{
    if (!is.data.frame(newdata))
        return(invisible())
    cols <- names(newdata)[!vapply(newdata, is.numeric, logical(1))]
    of <- vapply(cols, function(cn)
        any(vapply(lacking, grepl, logical(1), x = cn, fixed = TRUE)),
        logical(1))
    if (!any(of))
        return(invisible())
    cols <- cols[of]
    vars <- lacking[vapply(lacking, function(v)
        any(grepl(v, cols, fixed = TRUE)), logical(1))]
    argError("newdata", "has the bound column(s) ", quotedNames(cols),
             " of variable(s) ", quotedNames(vars), " as ",
             class(newdata[[cols[1L]]])[1L], ", not numbers: convert ",
             if (length(cols) > 1L) "them" else "it",
             " (as.numeric(as.character(x)) for a factor of numbers)")
}

newDataDiss <- function(fit, newdata, given = NULL)
{
    data <- fit$data
    if (is.null(data$units) || is.null(data$centre) || is.null(data$halfwidth))
        argError("newdata", "needs a fit made from interval data: give ",
                 "imds() an \"idiss\" object, or give predict() the ",
                 "dissimilarities as 'lower' and 'upper'")
    b <- if (is.list(newdata) && !is.data.frame(newdata) &&
             all(c("lower", "upper") %in% names(newdata))) {
             lo <- boundMatrix(newdata$lower, "newdata$lower")
             hi <- boundMatrix(newdata$upper, "newdata$upper")
             if (!identical(dim(lo), dim(hi)))
                 argError("newdata$upper", "must have the dimensions of ",
                          "'newdata$lower'")
             tryCatch(muffled(matchBounds(lo, hi), "tavrex_idiss_message"),
                      error = function(e) argError("newdata$upper", sub(
                          "^'upper' ", "", sub("'lower'", "'newdata$lower'",
                                               conditionMessage(e)))))
         } else {
             if (is.numeric(newdata) && is.null(dim(newdata)))
                 newdata <- matrix(newdata, nrow = 1L,
                                   dimnames = list(NULL, names(newdata)))
             ## how idiss() reads the table is the user's to hear when the
             ## user calls it, not here
             tryCatch(muffled(intervalTable(newdata, data$columns),
                              "tavrex_idiss_message"),
                      error = function(e)
                          argError("newdata", sub("^'lower' ", "",
                                                  conditionMessage(e))))
         }
    vars <- names(data$units)
    have <- b$vars
    generic <- function(v) identical(v, paste0("V", seq_along(v)))
    if (is.null(have) && generic(vars) && ncol(b$lo) == length(vars)) {
        tavrexMessage("predict: the variables of 'newdata' have no names: ",
                      "taken as the fitted data's in their order",
                      class = "tavrex_predict_message")
        have <- vars
    }
    if (is.null(have))
        argError("newdata", "has no variable names to match those of the ",
                 "fitted data (", quotedNames(vars), ")")
    idx <- match(vars, have)
    if (anyNA(idx))
        nonNumericBounds(newdata, vars[is.na(idx)])
    if (anyNA(idx))
        argError("newdata", "lacks the variable(s) ",
                 quotedNames(vars[is.na(idx)]), " of the fitted data (its ",
                 "variables: ", quotedNames(have), ")")
    lo <- b$lo[, idx, drop = FALSE]
    hi <- b$hi[, idx, drop = FALSE]
    m <- nrow(lo)
    newLabels <- rownames(lo)
    if (is.null(newLabels))
        newLabels <- if (m == 1L && !is.null(given)) given
                     else paste0("new", seq_len(m))
    checkBoundValues(lo, hi, newLabels, vars, c("newdata", "newdata"))
    miss <- is.na(lo) | is.na(hi)
    lo[miss] <- hi[miss] <- NA
    bad <- !miss & lo > hi
    if (any(bad)) {
        w <- which(t(bad), arr.ind = TRUE)[1L, ]
        argError("newdata", "has ", sum(bad), " reversed interval(s) (minimum ",
                 "above maximum), the first for object '", newLabels[w[2L]],
                 "' on variable '", vars[w[1L]], "'")
    }
    centre <- sweep((lo + hi) / 2, 2L, data$units, "/")
    half <- sweep((hi - lo) / 2, 2L, data$units, "/")
    d <- crossBoxDistances(centre, half, unname(as.matrix(data$centre)),
                           unname(as.matrix(data$halfwidth)))
    dn <- list(newLabels, rownames(fit$conf))
    list(lower = structure(d$lower, dimnames = dn),
         upper = structure(d$upper, dimnames = dn))
}

#' @rdname predict.imds
#' @param digits number of significant digits printed.
#' @export
print.imds_predict <- function(x, digits = max(3L, getOption("digits") - 3L),
                               ...)
{
    m <- nrow(x$conf)
    fit <- x$fit
    cat(sprintf("%d new object%s placed in a fit of %d %s in %d dimension%s\n\n",
                m, if (m == 1L) "" else "s", fit$nobj,
                shape(x$model)$plural,
                fit$ndim, if (fit$ndim == 1L) "" else "s"))
    size <- if (shape(x$model)$perDimension) {
                hw <- x$halfwidth
                colnames(hw) <- paste0("h", seq_len(ncol(hw)))
                hw
            } else cbind(radius = x$radius)
    tab <- data.frame(x$conf, size, check.names = FALSE)
    out <- cbind(formatObjects(cbind(tab, stress.norm = x$stress.norm,
                                     spp = 0), digits)[, seq_len(ncol(tab)),
                                                       drop = FALSE],
                 "Stress-1" = format(x$stress, digits = digits),
                 stress.norm = format(x$stress.norm, digits = digits))
    rownames(out) <- rownames(x$conf)
    print(out, quote = FALSE, right = TRUE)
    invisible(x)
}

#' @rdname predict.imds
#' @param x an `"imds_predict"` object.
#' @param dims,labels as for [plot.imds()]; `labels` applies to the fitted
#'   objects, the new ones are always named.
#' @param col colour of the new objects, drawn hatched and dashed over the
#'   fitted ones and told apart from them in a legend.
#' @export
plot.imds_predict <- function(x, dims = c(1, 2), labels = TRUE,
                              col = "#C0392B", ...)
{
    plotPredicted(x$fit, x$conf, plotOuterExtent(x), x$model, dims,
                  missing(dims), if (!missing(labels)) labels, col, ...)
    invisible(x)
}
