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
    n <- fit$nobj
    K <- fit$nlevel
    labels <- rownames(fit$conf)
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
        atLevel(checkNewDiss(lower[[k]], "lower", n, labels),
                fit$levels$level[k]))
    upper <- lapply(seq_len(K), function(k)
        atLevel(checkNewDiss(upper[[k]], "upper", n, labels),
                fit$levels$level[k]))
    m <- nrow(lower[[1L]])
    if (any(vapply(c(lower, upper), nrow, integer(1)) != m))
        argError("upper", "must have as many new objects at every level")
    newLabels <- rownames(lower[[1L]])
    newLabels <- if (is.null(newLabels)) paste0("new", seq_len(m))
                 else objectLabels(newLabels, m, "predict")
    W <- lapply(seq_len(K), function(k) {
        w <- (!is.na(lower[[k]]) & !is.na(upper[[k]])) * 1
        lower[[k]][w == 0] <<- 0
        upper[[k]][w == 0] <<- 0
        w
    })
    sphere <- !shape(fit$model)$perDimension
    X <- unname(as.matrix(fit$conf))
    p <- ncol(X)
    size <- lapply(seq_len(K), function(k)
        if (sphere) unname(fit$radius[, k])
        else matrix(fit$halfwidth[, , k], n, p))
    lw <- fit$levels$weight
    msz <- if (sphere) 1L else p

    res <- lapply(seq_len(m), function(i) {
        l <- lapply(lower, function(M) M[i, ])
        u <- lapply(upper, function(M) M[i, ])
        w <- lapply(W, function(M) M[i, ])
        on <- w[[K]] > 0
        ## each level's size from its half-ranges, as for one interval object
        s0 <- vapply(seq_len(K), function(k) {
            half <- ((u[[k]] - l[[k]]) / 2)[w[[k]] > 0]
            fs <- if (sphere) size[[k]] else rowMeans(size[[k]])
            s <- if (sphere) mean(half - fs[w[[k]] > 0])
                 else mean(half / meanL1Norm(p) - fs[w[[k]] > 0])
            max(s, 0.01 * mean(half), 1e-10)
        }, numeric(1))
        inc <- diff(c(0, cummax(s0)))
        root0 <- rep(sqrt(pmax(inc, 1e-10)), each = msz)
        best <- NULL
        for (c0 in predictStarts(X[on, , drop = FALSE], l[[K]][on], u[[K]][on])) {
            o <- stats::optim(c(c0, root0), newNestedStress,
                              function(v, ...) newNestedStress(v, ...,
                                                               grad = TRUE),
                              X, size, l, u, w, lw, sphere, method = "BFGS",
                              control = list(maxit = 2000, reltol = 1e-16))
            if (is.null(best) || o$value < best$value)
                best <- o
        }
        norm <- sum(vapply(seq_len(K), function(k)
            lw[k] * sum(w[[k]] * (l[[k]]^2 + u[[k]]^2)), numeric(1)))
        list(par = best$par, stress = best$value,
             norm = norm)
    })
    conf <- do.call(rbind, lapply(res, function(r) r$par[seq_len(p)]))
    dimnames(conf) <- list(newLabels, colnames(fit$conf))
    sizes <- lapply(res, function(r)
        t(apply(matrix(r$par[-seq_len(p)], msz, K)^2, 1L, cumsum)))
    stress <- vapply(res, `[[`, numeric(1), "stress")
    norm <- vapply(res, `[[`, numeric(1), "norm")
    out <- list(conf = conf)
    if (sphere)
        out$radius <- matrix(unlist(sizes), m, K, byrow = TRUE,
                             dimnames = list(newLabels, fit$levels$level))
    else
        out$halfwidth <- structure(
            aperm(array(unlist(lapply(sizes, t)), c(K, p, m)), c(3L, 2L, 1L)),
            dimnames = list(newLabels, colnames(fit$conf), fit$levels$level))
    stressNorm <- structure(ifelse(norm > 0, stress / norm, 0),
                            names = newLabels)
    out <- c(out, list(stress = stress1(stressNorm), stress.norm = stressNorm,
                       model = fit$model, fit = fit))
    class(out) <- "imds_nested_predict"
    out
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
