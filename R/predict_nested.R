## Placing new objects in a nested fit: each new object's centre and K
## nested sizes minimise its own nested stress against the fitted shapes,
## which stay where they are.

## Nested stress of one new object against the fixed shapes of every level
## and its gradient. v = c(centre, r_1, ..., r_K) with the sizes of level k
## S^k = r_1^2 + ... + r_k^2 (squared increments: nested by construction),
## level k's stress that of one interval object (newBoxStress() or
## newSphereStress() on the sizes themselves) times its level weight, and
## d/dr_l = 2 r_l sum_{k >= l} d/dS^k.
newNestedStress <- function(v, X, size, l, u, w, levelWeights, sphere,
                            grad = FALSE)
{
    p <- ncol(X)
    K <- length(size)
    m <- if (sphere) 1L else p
    x <- v[seq_len(p)]
    r <- matrix(v[-seq_len(p)], m, K)
    S <- t(apply(r^2, 1L, cumsum))
    if (m == 1L)
        S <- matrix(S, 1L)
    f <- if (sphere) newSphereStress else newBoxStress
    total <- 0
    gx <- numeric(p)
    gS <- matrix(0, m, K)
    for (k in seq_len(K)) {
        vk <- c(x, S[, k])
        total <- total + levelWeights[k] *
            f(vk, X, size[[k]], l[[k]], u[[k]], w[[k]], roots = FALSE)
        if (grad) {
            g <- levelWeights[k] *
                f(vk, X, size[[k]], l[[k]], u[[k]], w[[k]], grad = TRUE,
                  roots = FALSE)
            gx <- gx + g[seq_len(p)]
            gS[, k] <- g[-seq_len(p)]
        }
    }
    if (!grad)
        return(total)
    ## each increment moves its own level and every level outside it
    gD <- t(apply(gS, 1L, function(z) rev(cumsum(rev(z)))))
    if (m == 1L)
        gD <- matrix(gD, 1L)
    c(gx, 2 * r * gD)
}

#' Place new objects in a nested fit
#'
#' Places new objects in the configuration of a nested fit ([imds()] of an
#' [hdiss()] object): each new object gets the centre and the K nested
#' sizes whose distances to the fitted shapes, level by level, fit its
#' dissimilarities best; the fitted shapes stay where they are.
#'
#' @param object a nested fit (class `"imds_nested"`).
#' @param lower,upper lists of K matrices (inner level first) of the lower
#'   and upper dissimilarities of the new objects (rows) to the fitted ones
#'   (columns, matched by name when named), or of K vectors for one new
#'   object; `NA` marks a missing dissimilarity, left out.
#' @param newdata instead, micro-data rows of the new groups, with the
#'   grouping column and the variables of the micro-data the fit's
#'   `"hdiss"` object was made from: their nested intervals are made with
#'   the same coverages and divisors, and their dissimilarities to the
#'   fitted objects' boxes computed level by level.
#' @param ... ignored.
#' @details New object \eqn{i} minimises its nested stress
#'   \eqn{\sum_k v_k \sum_j [(\delta^L_{kij} - d^L_{kij})^2 +
#'   (\delta^U_{kij} - d^U_{kij})^2]}{sum_k v_k sum_j (lower_kij - dmin_kij)^2
#'   + (upper_kij - dmax_kij)^2} over its centre and its K sizes, the
#'   distances being those between its shape at level k and the fitted
#'   shapes of level k, \eqn{v_k} the fit's level weights. Its sizes are
#'   sums of non-negative increments, so that its shapes are nested. The
#'   new objects do not see each other: each is placed by the evaluation
#'   engine on its own (by L-BFGS, from the starts of [predict.imds()] and
#'   the centres of the nearest fitted objects, its sizes then reshaped
#'   while that lowers its stress), in milliseconds, and its result does
#'   not depend on the other new objects nor on the number of threads
#'   ([imds_threads()]).
#'
#'   The new levels must be nested as those of [hdiss()]: for every pair
#'   known at both levels, the lower dissimilarity of a level at least, and
#'   its upper at most, those of the level outside it, up to rounding of
#'   the data's size (crossings within it are closed); otherwise an error
#'   names the argument, the new and the fitted object and the levels.
#'   Every new object needs a known dissimilarity at every level.
#' @return An object of class `"imds_nested_predict"`, a list with `conf`
#'   (the new centres), `halfwidth` (`m x ndim x K`) or `radius` (`m x K`),
#'   and `stress.norm` (each new object's stress divided by its sum of
#'   squared dissimilarities, weighted by the level weights), `stress`
#'   (its square root) and `fit`, with `print()` and `plot()` methods.
#' @seealso [imds_nested] for the methods of nested fits.
#' @examples
#' h <- hdiss(computers[computers$vendor != "DEC", ], group = "vendor")
#' fit <- imds(h, nstart = 4)
#' pr <- predict(fit, newdata = computers[computers$vendor == "DEC", ])
#' pr
#' plot(pr)
#' @export
predict.imds_nested <- function(object, lower = NULL, upper = NULL,
                                newdata = NULL, ...)
{
    fit <- object
    if (!inherits(fit, "imds_nested") ||
        !all(c("conf", "nlevel", "levels", "model") %in% names(fit)))
        argError("object", "must be a nested fit (an \"imds_nested\" object ",
                 "from imds() of an \"hdiss\" object)")
    n <- fit$nobj
    K <- fit$nlevel
    labels <- rownames(fit$conf)
    levelNames <- fit$levels$level
    if (!is.null(newdata)) {
        if (!is.null(lower) || !is.null(upper))
            argError("newdata", "replaces 'lower' and 'upper': give either the ",
                     "dissimilarities or the micro-data of the new objects")
        d <- nestedNewDiss(fit, newdata)
        lower <- d$lower
        upper <- d$upper
    } else if (is.null(lower) || is.null(upper)) {
        argError(if (is.null(lower)) "lower" else "upper", "is missing: give ",
                 "the new objects' dissimilarities to the fitted ones, a list ",
                 "of one matrix per level, or their micro-data as 'newdata'")
    }
    for (arg in c("lower", "upper")) {
        x <- get(arg)
        if (!is.list(x) || is.data.frame(x) || length(x) != K)
            argError(arg, "must be a list of ", K, " matrices, one per level ",
                     "(inner level first)")
    }
    lower <- lapply(seq_len(K), function(k)
        atLevel(checkNewDiss(lower[[k]], "lower", n, labels), levelNames[k]))
    upper <- lapply(seq_len(K), function(k)
        atLevel(checkNewDiss(upper[[k]], "upper", n, labels), levelNames[k]))
    m <- nrow(lower[[1L]])
    for (arg in c("lower", "upper")) {
        rows <- vapply(get(arg), nrow, integer(1))
        if (any(rows != m))
            argError(arg, "must have as many new objects (rows) at every ",
                     "level: ", levelNames[which(rows != m)[1L]], " has ",
                     rows[rows != m][1L], ", ", levelNames[1L], " of 'lower' ",
                     m)
    }
    newLabels <- rownames(lower[[1L]])
    if (is.null(newLabels))
        newLabels <- rownames(upper[[1L]])
    newLabels <- if (is.null(newLabels)) paste0("new", seq_len(m))
                 else objectLabels(newLabels, m, "predict")
    for (k in seq_len(K)) {
        above <- !is.na(lower[[k]]) & !is.na(upper[[k]]) &
            lower[[k]] > upper[[k]]
        if (any(above)) {
            w <- which(above, arr.ind = TRUE)[1L, ]
            argError("lower", "must not exceed 'upper' (", levelNames[k],
                     ", new object '", newLabels[w[[1L]]], "', fitted object '",
                     labels[w[[2L]]], "')")
        }
    }
    nested <- checkNestedNew(lower, upper, newLabels, labels, levelNames)
    lower <- nested$lower
    upper <- nested$upper
    W <- lapply(seq_len(K), function(k) {
        w <- (!is.na(lower[[k]]) & !is.na(upper[[k]])) * 1
        lower[[k]][w == 0] <<- 0
        upper[[k]][w == 0] <<- 0
        w
    })
    for (k in seq_len(K)) {
        none <- rowSums(W[[k]]) == 0
        if (any(none))
            argError("lower", "leaves the new object '",
                     newLabels[which(none)[1L]], "' without any known ",
                     "dissimilarity at ", levelNames[k])
    }
    model <- fit$model
    sphere <- !shape(model)$perDimension
    X <- unname(as.matrix(fit$conf))
    p <- ncol(X)
    size <- lapply(seq_len(K), function(k)
        if (sphere) unname(fit$radius[, k])
        else matrix(fit$halfwidth[, , k], n, p))

    r <- engineNestedPlace(X, size, lower, upper, W, fit$levels$weight, model)
    conf <- r$conf
    dimnames(conf) <- list(newLabels, colnames(fit$conf))
    out <- list(conf = conf)
    if (sphere)
        out$radius <- matrix(unlist(r$size), m, K,
                             dimnames = list(newLabels, levelNames))
    else
        out$halfwidth <- array(unlist(r$size), c(m, p, K),
                               dimnames = list(newLabels, colnames(fit$conf),
                                               levelNames))
    stressNorm <- structure(ifelse(r$norm > 0, r$stress / r$norm, 0),
                            names = newLabels)
    out <- c(out, list(stress = stress1(stressNorm), stress.norm = stressNorm,
                       model = model, fit = fit))
    class(out) <- "imds_nested_predict"
    out
}

## The new objects' levels nested for every pair known at both levels, as
## hdiss() has them: level k's lower dissimilarity at least, and its upper
## at most, level k + 1's, up to rounding of the data's size
## (nestingTolerance()). The first pair at fault is named with its new and
## fitted object, the levels and the bound; crossings within rounding are
## closed (the inner value set to the outer one). Returns list(lower,
## upper).
checkNestedNew <- function(L, U, newLabels, labels, levelNames)
{
    K <- length(L)
    tol <- nestingTolerance(U[[K]])
    for (k in rev(seq_len(K - 1L))) {
        for (b in c("lower", "upper")) {
            inner <- if (b == "lower") L[[k]] else U[[k]]
            outer <- if (b == "lower") L[[k + 1L]] else U[[k + 1L]]
            cross <- !is.na(inner) & !is.na(outer) &
                (if (b == "lower") inner < outer else inner > outer)
            bad <- cross & abs(inner - outer) > tol
            if (any(bad)) {
                w <- which(bad, arr.ind = TRUE)[1L, ]
                argError(b, "has levels that are not nested: for the new ",
                         "object '", newLabels[w[[1L]]], "' and the fitted ",
                         "object '", labels[w[[2L]]], "' the ", b,
                         " dissimilarity of ", levelNames[k], " (",
                         format(inner[w[[1L]], w[[2L]]], digits = 4), ") is ",
                         if (b == "lower") "below" else "above", " that of ",
                         levelNames[k + 1L], " (",
                         format(outer[w[[1L]], w[[2L]]], digits = 4), "), ",
                         sum(bad), " pair(s) in all")
            }
            if (any(cross)) {
                inner[cross] <- outer[cross]
                if (b == "lower") L[[k]] <- inner else U[[k]] <- inner
            }
        }
    }
    list(lower = L, upper = U)
}

## The nested dissimilarities of new groups of micro-data to the fitted
## objects: their central intervals with the fit's coverages, divided by
## its divisors, and the box distances level by level.
nestedNewDiss <- function(fit, newdata)
{
    h <- fit$data
    if (is.null(h$group) || is.null(h$centre))
        argError("newdata", "needs a fit of micro-data (an \"hdiss\" object ",
                 "made with 'group'): give the dissimilarities as 'lower' ",
                 "and 'upper'")
    if (!is.data.frame(newdata))
        argError("newdata", "must be a data frame of micro-data")
    miss <- setdiff(c(h$group, h$vars), names(newdata))
    if (length(miss))
        argError("newdata", "lacks the column(s) ", quotedNames(miss))
    if (!nrow(newdata))
        argError("newdata", "has no rows")
    g <- newdata[[h$group]]
    if (all(is.na(g)))
        argError("newdata", "has no group: its column '", h$group,
                 "' is all NA")
    for (v in h$vars) {
        x <- newdata[[v]]
        if (!is.numeric(x) || is.factor(x))
            argError("newdata", "column '", v, "' must be numeric, as the ",
                     "fit's variable is, not ",
                     if (is.factor(x)) "a factor" else paste0("of class '",
                                                              class(x)[1L], "'"),
                     if (is.factor(x)) " (convert its labels to numbers: ",
                     if (is.factor(x)) "as.numeric(as.character(x)))")
        if (any(is.infinite(x)))
            argError("newdata", "has an infinite value in column '", v, "'")
    }
    rows <- newdata[c(h$group, h$vars)]
    new <- muffled(hdissMicroBounds(rows, 1L, h$coverage),
                   "tavrex_hdiss_message")
    K <- length(h$coverage)
    d <- lapply(seq_len(K), function(k) {
        C <- sweep((new$lo[[k]] + new$hi[[k]]) / 2, 2L, h$units, "/")
        H <- sweep((new$hi[[k]] - new$lo[[k]]) / 2, 2L, h$units, "/")
        crossBoxDistances(C, H, unname(h$centre[[k]]),
                          unname(h$halfwidth[[k]]))
    })
    name <- function(M) {
        dimnames(M) <- list(new$labels, h$labels)
        M
    }
    list(lower = lapply(d, function(x) name(x$lower)),
         upper = lapply(d, function(x) name(x$upper)))
}

#' @rdname predict.imds_nested
#' @param x the result of `predict()`.
#' @param digits number of significant digits shown.
#' @export
print.imds_nested_predict <- function(x, digits = max(3L, getOption("digits") - 3L),
                                      ...)
{
    cat("New objects placed in a nested fit (",
        shape(x$model)$plural, "):\n", sep = "")
    print(data.frame(x$conf, stress.norm = x$stress.norm, check.names = FALSE),
          digits = digits)
    invisible(x)
}
