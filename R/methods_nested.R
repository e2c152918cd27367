## Methods for nested fits (class "imds_nested", from imds() on an "hdiss"
## object): what print() says of it, summary, its parts, as.data.frame and
## plot.

#' Nested levels: the model and its fits
#'
#' A nested fit, made by [imds()] from an [hdiss()] object, has one centre
#' per object and K nested sizes (half-widths or radii) per object, inner
#' level first. These methods show it, return its distances and residuals
#' level by level, give its shapes as a table with one row per object and
#' level, and draw it.
#'
#' @param x,object a nested fit (class `"imds_nested"`).
#' @param digits number of significant digits shown.
#' @param type for `plot()` and `autoplot()`: `"config"` (the nested
#'   shapes, the inner levels darker; in one dimension each object on its
#'   own row, its levels as nested intervals), `"shepard"` (dissimilarities
#'   against distances, one panel per level, lower and upper bounds in two
#'   colours), `"resplot"` (the residuals against the distances, one panel
#'   per level), `"bubble"` (the centres, each a circle of area
#'   proportional to its stress per point), `"stressplot"` (the stress per
#'   point in decreasing order), `"history"` (the raw stress at each
#'   evaluation) or `"starts"` (the stress from each start), as in
#'   [plot.imds()]; \pkg{smacof}'s names (`"confplot"`, `"Shepard"`,
#'   `"bubbleplot"`) are accepted too.
#' @param dims the two dimensions drawn by the configuration and bubble
#'   plots.
#' @param labels `TRUE` to write the objects' names at their centres (beyond
#'   60 objects, those that fit without overprinting, by stress per point),
#'   `FALSE` for none (`autoplot()` then shows a legend of the objects'
#'   colours, up to 20 objects), or one label per object (`plot()` only).
#' @param col colours of the objects, or a palette function, as in
#'   [plot.imds()]; for `"shepard"` and `"resplot"` the colours of the lower
#'   and the upper bounds.
#' @param levels the levels drawn by `plot(type = "config")`, by number
#'   (inner level 1); all by default.
#' @param plot.type,bubscale,hull.conf,shepard.x,sphere \pkg{smacof}'s
#'   arguments, as in [plot.imds()].
#' @param row.names,optional ignored (for the generic).
#' @param ... further graphical parameters for `plot()`; ignored otherwise.
#'
#' @return `print()` returns `x` invisibly; `summary()` an object of class
#'   `"summary.imds_nested"` with the tables `fit`, `levels` and `objects`
#'   (centres, the sizes of each level and the stress per point);
#'   `fitted()` and `residuals()` a list with one element per level, each a
#'   list with the `n x n` matrices `lower` and `upper` (the residuals are
#'   the dissimilarities minus the distances, `NA` for the pairs left out);
#'   `as.data.frame()` a data frame with one row per object and level:
#'   `name`, `level`, `coverage`, the centre (`D1`, `D2`, ...), for spheres
#'   the `radius`, and the bounds of the shape on each dimension
#'   (`D1_min`, `D1_max`, ...).
#' @section The nested model:
#'   With an `"hdiss"` object of K nested levels of
#'   dissimilarities (histogram-valued data), each object has one centre and
#'   K sizes, half-widths \eqn{h^1 \le \dots \le h^K}{h^1 <= ... <= h^K}
#'   per dimension (boxes) or radii \eqn{r^1 \le \dots \le r^K}{r^1 <=
#'   ... <= r^K} (spheres), the inner level first; the shapes are nested by
#'   construction (the fit's variables are the centres and the K increments
#'   \eqn{h^k - h^{k-1} \ge 0}{h^k - h^(k-1) >= 0}). The stress is the sum
#'   over the levels of each level's interval stress times its level weight
#'   \eqn{v_k}, \eqn{\sigma = \sum_k v_k \sigma_k}{sigma = sum_k v_k
#'   sigma_k}, and the normalized stress divides it by \eqn{\sum_k v_k
#'   \sum_{i<j} w^k_{ij} ((\delta^{L,k}_{ij})^2 +
#'   (\delta^{U,k}_{ij})^2)}{sum_k v_k sum_{i<j} w^k_ij ((lower^k_ij)^2 +
#'   (upper^k_ij)^2)}, as for intervals: one level is the interval fit, and
#'   the figures of the two compare. Each level's own normalized stress
#'   divides its stress by its own sum of squares. `weights` is then `NULL`,
#'   one matrix for every level, a list of K matrices (or `NULL`s), one per
#'   level, or a numeric vector of K level weights \eqn{v_k \ge 0}, not
#'   all zero (divided by their mean; a level of weight 0, like a level
#'   whose given pair weights are all zero, takes no part in the stress: its
#'   sizes are not fitted but kept nested between its neighbours' as the
#'   start placed them, and its stress is reported); the pair weights of all levels are divided by their one
#'   mean over the pairs of positive weight, and a pair missing at a level
#'   takes no part in that level. The standard scale is the root mean square
#'   of all levels' dissimilarities. The methods are `"auto"` and `"lbfgs"`.
#'   The starts of `"auto"` are the data's nested boxes (from tables or
#'   micro-data), the Torgerson start on the midpoints averaged over the
#'   levels, the interval fits of the outermost and of the innermost level
#'   (up to 200 objects), then random starts as for intervals; the search
#'   (up to 100 objects) makes its moves on every level alike, so every fit
#'   stays nested. `init` may name one of these (`"data"`, `"torgerson"`,
#'   `"outer"`, `"inner"`, `"random"`) or give `conf` with `halfwidth` (an
#'   `n x ndim x K` array) or `radius` (`n x K`). The result has class
#'   `c("imds_nested", "imds")`: `halfwidth` is an `n x ndim x K`
#'   array, `radius` an `n x K` matrix, `lowerDist`, `upperDist`,
#'   `lowerDiss`, `upperDiss` (and `weights`) are lists of the K levels'
#'   matrices, `levels` a table of each level's stress (`stress`,
#'   `stress.raw`, `stress.norm`), and `nlevel` the number of levels.
#'   [predict.imds_nested()] places new objects in it, [imds_permtest()]
#'   (each pair's levels permuted together) and [imds_jackknife()] (each
#'   object left out of every level) judge it, [imds_scree()] takes the
#'   `"hdiss"` object, and [imds_randomstress()] with `levels = K` gives the
#'   stress of random nested levels.
#' @seealso [imds()] for what every model shares, [hdiss()].
#' @examples
#' h <- hdiss(iris, group = "Species")
#' fit <- imds(h, ndim = 2, nstart = 4)
#' fit
#' summary(fit)
#' head(as.data.frame(fit))
#' plot(fit)
#' plot(fit, type = "shepard")
#' plot(fit, type = "bubble")
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'     print(ggplot2::autoplot(fit))
#'     print(ggplot2::autoplot(fit, type = "shepard"))
#' }
#' @name imds_nested
NULL

## print(): "nested" in the model line, the levels, the stress by level.
modelLine.imds_nested <- function(x) paste("nested", NextMethod())
printHead.imds_nested <- function(x)
    cat("Levels:", x$nlevel, paste0("(", paste(x$levels$level, collapse = ", "),
                                   ")"), "\n")
printTail.imds_nested <- function(x, digits)
{
    cat("\nStress by level:\n")
    lv <- x$levels[c("level", "stress.norm", "stress", "stress.raw")]
    names(lv) <- c("level", "normalized", "Stress-1", "raw")
    print(format(lv, digits = digits), row.names = FALSE)
}

#' @rdname imds_nested
#' @export
summary.imds_nested <- function(object, ...)
{
    fit <- data.frame(model = object$model, method = object$method,
                      objects = object$nobj, ndim = object$ndim,
                      levels = object$nlevel,
                      stress = stress1(object$stress.norm),
                      stress.raw = object$stress.raw,
                      stress.norm = object$stress.norm,
                      niter = object$niter, converged = object$converged,
                      nstart = object$nstart, nfitted = fittedOf(object),
                      nmove = movesOf(object),
                      evaluations = evaluationsOf(object),
                      stringsAsFactors = FALSE)
    K <- object$nlevel
    size <- if (!shape(object$model)$perDimension) {
                s <- object$radius
                colnames(s) <- paste0("r", seq_len(K))
                as.data.frame(s)
            } else {
                as.data.frame(do.call(cbind, lapply(seq_len(K), function(k) {
                    s <- object$halfwidth[, , k, drop = FALSE]
                    s <- matrix(s, object$nobj)
                    colnames(s) <- paste0("h", seq_len(object$ndim), ".", k)
                    s
                })))
            }
    objects <- data.frame(as.data.frame(object$conf), size,
                          spp = object$spp, check.names = FALSE)
    rownames(objects) <- rownames(object$conf)
    structure(list(fit = fit, levels = object$levels, objects = objects),
              class = "summary.imds_nested")
}

#' @rdname imds_nested
#' @export
print.summary.imds_nested <- function(x, digits = max(3L, getOption("digits") - 3L),
                                      ...)
{
    f <- x$fit
    cat("Nested interval MDS:", shape(f$model)$plural,
        "fitted by", methodLabel(f$method), "\n")
    cat(f$objects, "objects in", f$ndim,
        if (f$ndim == 1L) "dimension," else "dimensions,", f$levels,
        "levels\n")
    summaryFitLines(f, digits)
    cat("\n\nStress by level (sizes numbered from the inner level):\n")
    print(format(x$levels, digits = digits), row.names = FALSE)
    cat("\nConfiguration, sizes and stress per point (spp, percent):\n")
    print(format(x$objects, digits = digits), quote = FALSE, right = TRUE)
    invisible(x)
}

## The levels, each with its distances and dissimilarities.
fitParts.imds_nested <- function(x)
    stats::setNames(lapply(seq_len(x$nlevel), function(k)
        list(lowerDist = x$lowerDist[[k]], upperDist = x$upperDist[[k]],
             lowerDiss = x$lowerDiss[[k]], upperDiss = x$upperDiss[[k]])),
        x$levels$level)

#' @rdname imds_nested
#' @export
as.data.frame.imds_nested <- function(x, row.names = NULL, optional = FALSE,
                                      ...)
{
    conf <- x$conf
    n <- nrow(conf)
    dims <- colnames(conf)
    sphere <- !shape(x$model)$perDimension
    rows <- lapply(seq_len(x$nlevel), function(k) {
        ext <- if (sphere) matrix(x$radius[, k], n, ncol(conf))
               else matrix(x$halfwidth[, , k], n, ncol(conf))
        cols <- list(name = rownames(conf), level = x$levels$level[k],
                     coverage = x$levels$coverage[k])
        for (a in seq_along(dims))
            cols[[dims[a]]] <- unname(conf[, a])
        if (sphere)
            cols$radius <- unname(x$radius[, k])
        for (a in seq_along(dims)) {
            cols[[paste0(dims[a], "_min")]] <- unname(conf[, a] - ext[, a])
            cols[[paste0(dims[a], "_max")]] <- unname(conf[, a] + ext[, a])
        }
        as.data.frame(cols, check.names = FALSE, stringsAsFactors = FALSE)
    })
    out <- do.call(rbind, rows)
    rownames(out) <- NULL
    out
}

#' @rdname imds_nested
#' @export
plot.imds_nested <- function(x, type = c("config", "shepard", "history",
                                         "bubble", "starts", "resplot",
                                         "stressplot"),
                             dims = c(1, 2), labels = TRUE, col = NULL,
                             levels = seq_len(x$nlevel), plot.type = NULL,
                             bubscale = 1, hull.conf = NULL, shepard.x = NULL,
                             sphere = NULL, ...)
{
    smacofIgnored(hull.conf = hull.conf, shepard.x = shepard.x,
                  sphere = sphere)
    if (!is.numeric(bubscale) || length(bubscale) != 1L ||
        !is.finite(bubscale) || bubscale <= 0)
        argError("bubscale", "must be a single positive number")
    type <- plotResolveType(if (!missing(type)) type, plot.type)
    levels <- nestedLevels(levels, x$nlevel)
    dims <- plotDims(dims, ncol(x$conf), missing(dims))
    labs <- plotLabels(labels, x$conf)
    switch(type,
           config = if (length(dims) == 1L)
                        plotNestedConfig1(x, labs, col, levels, ...)
                    else plotNestedConfig(x, dims, labs, col, levels, ...),
           shepard = plotNestedShepard(x, col, FALSE, ...),
           resplot = plotNestedShepard(x, col, TRUE, ...),
           bubble = plotBubble(x, dims, labs, col, 0.3 * bubscale, ...),
           stressplot = plotStressPerPoint(x, labs, col, ...),
           history = plotHistory(x, col, ...),
           starts = plotStarts(x, col, ...))
    invisible(x)
}

## Level numbers checked: distinct whole numbers in 1..K, sorted.
nestedLevels <- function(levels, K)
{
    if (!is.numeric(levels) || !length(levels) || anyNA(levels) ||
        any(levels != round(levels)) || any(levels < 1 | levels > K) ||
        anyDuplicated(levels))
        argError("levels", "must be distinct level numbers in 1..", K)
    sort(as.integer(levels))
}

## Fill opacity of each of K levels, growing inwards (the inner levels come
## out darker), lower when many objects overlap; outer levels of more than
## LABEL_ALL objects are outlines alone, so that they do not merge into one
## block.
nestedAlpha <- function(K, n)
{
    top <- if (n <= 30L) 0.5 else if (n <= LABEL_ALL) 0.35 else 0.25
    alpha <- seq(top / 4, top, length.out = K)
    if (n > LABEL_ALL && K > 1L) alpha[-K] <- 0
    rev(alpha)                            # level 1 (inner) first
}

## The half-extents of level k on the two drawn dimensions, n x 2.
nestedExtent <- function(x, k, dims)
{
    n <- nrow(x$conf)
    if (shape(x$model)$perDimension)
        matrix(x$halfwidth[, dims, k], n, length(dims))
    else matrix(x$radius[, k], n, length(dims))
}

## The levels named in the top margin, the inner ones darker.
nestedLevelNote <- function(x, levels)
    graphics::mtext(sprintf("levels %s (inner darker); normalized stress %.4g",
                            paste(x$levels$level[levels], collapse = ", "),
                            x$stress.norm),
                    side = 3, line = 0.25, cex = 0.8)

## The nested shapes in the plane of two dimensions, the outermost level
## palest, each level inside darker, in the objects' colours; the labels as
## in the configuration plot of one level.
plotNestedConfig <- function(x, dims, labs, col, levels, ...)
{
    conf <- x$conf[, dims, drop = FALSE]
    n <- nrow(conf)
    K <- x$nlevel
    round <- !shape(x$model)$perDimension
    col <- plotColours(col, n)
    alpha <- nestedAlpha(K, n)
    lwd <- plotBorderLwd(n)
    out <- nestedExtent(x, max(levels), dims)
    xr <- range(conf[, 1L] - out[, 1L], conf[, 1L] + out[, 1L])
    yr <- range(conf[, 2L] - out[, 2L], conf[, 2L] + out[, 2L])
    pick <- isTRUE(attr(labs, "pick"))
    cex <- if (pick) 0.7 else plotLabelCex(n)
    if (pick) {
        upi <- max(diff(xr) / graphics::par("pin")[1L],
                   diff(yr) / graphics::par("pin")[2L])
        yr[2L] <- yr[2L] + 2 * cex * graphics::par("csi") * upi
    }
    plotFrame(xr, yr, list(asp = 1, xlab = paste("Dimension", dims[1L]),
                           ylab = paste("Dimension", dims[2L]),
                           main = sprintf("Nested %s (%d objects)",
                                          shape(x$model)$plural, n)),
              ...)
    nestedLevelNote(x, levels)
    graphics::abline(h = 0, v = 0, col = "grey85", lty = 3)
    a <- c(seq(0, 2 * pi, length.out = 65L), NA)
    for (k in rev(levels)) {
        e <- nestedExtent(x, k, dims)
        fill <- if (alpha[k] > 0) grDevices::adjustcolor(col, alpha.f = alpha[k])
                else NA
        ## an outline per level: the outer ones thinner and dashed
        lty <- if (k == min(levels)) 1 else if (k == max(levels)) 2 else 3
        if (round)
            graphics::polygon(c(outer(cos(a), e[, 1L]) + rep(conf[, 1L], each = 66L)),
                              c(outer(sin(a), e[, 1L]) + rep(conf[, 2L], each = 66L)),
                              col = fill, border = col, lwd = lwd, lty = lty)
        else
            graphics::rect(conf[, 1L] - e[, 1L], conf[, 2L] - e[, 2L],
                           conf[, 1L] + e[, 1L], conf[, 2L] + e[, 2L],
                           col = fill, border = col, lwd = lwd, lty = lty)
    }
    if (!is.null(labs) && !pick) {
        plotSpreadLabels(conf[, 1L], conf[, 2L], labs, cex)
        return(invisible())
    }
    graphics::points(conf, pch = 16, cex = 0.5, col = col)
    if (pick) {
        w <- graphics::strwidth(labs, cex = cex)
        h <- 1.2 * graphics::strheight("Mg", cex = cex)
        ly <- conf[, 2L] + 0.8 * h
        keep <- plotPickLabels(conf[, 1L], ly, w, h, x$spp)
        graphics::text(conf[keep, 1L], ly[keep], labs[keep], cex = cex, xpd = NA)
    }
}

## One dimension: each object on its own row, the rows ordered by the
## centres as for one level; its levels are nested intervals, the inner
## ones thicker and darker, the label right of the outermost drawn.
plotNestedConfig1 <- function(x, labs, col, levels, ...)
{
    ctr <- x$conf[, 1L]
    n <- length(ctr)
    col <- plotColours(col, n)
    row <- integer(n)
    row[order(ctr)] <- seq_len(n)
    out <- nestedExtent(x, max(levels), 1L)[, 1L]
    lo <- ctr - out
    hi <- ctr + out
    pick <- isTRUE(attr(labs, "pick"))
    cex <- if (pick) 0.7 else plotLabelCex(n)
    xlim <- range(lo, hi)
    if (!is.null(labs))
        xlim[2L] <- xlim[2L] + 0.02 * diff(xlim) +
            max(graphics::strwidth(labs, units = "inches", cex = cex)) /
            graphics::par("pin")[1L] * diff(xlim) * 1.1
    plotFrame(xlim, c(0.5, n + 0.5),
              list(yaxt = "n", xlab = "Dimension 1",
                   ylab = "Objects, ordered by centre",
                   main = sprintf("Nested %s (%d objects)",
                                  shape(x$model)$plural, n)),
              ...)
    nestedLevelNote(x, levels)
    graphics::abline(v = 0, col = "grey85", lty = 3)
    base <- if (n <= 30L) 6 else if (n <= 60L) 4 else 2
    K <- x$nlevel
    for (k in rev(levels)) {
        e <- nestedExtent(x, k, 1L)[, 1L]
        ## inner levels drawn last, thicker and more opaque
        shade <- grDevices::adjustcolor(col, alpha.f = 0.3 + 0.7 * (K + 1L - k) / K)
        graphics::segments(ctr - e, row, ctr + e, row, col = shade,
                           lwd = base * (0.4 + 0.6 * (K + 1L - k) / K), lend = 1)
    }
    graphics::points(ctr, row, pch = "|", cex = if (n <= 30L) 0.9 else 0.5)
    if (!is.null(labs)) {
        keep <- !is.na(labs) & nzchar(labs)
        w <- graphics::strwidth(labs, cex = cex)
        h <- rep(1.2 * graphics::strheight("Mg", cex = cex), n)
        keep <- keep & plotPickLabels(hi + w / 2, row, w, h,
                                      ifelse(keep, x$spp, -Inf),
                                      if (pick) 40L else n)
        graphics::text(hi[keep], row[keep], labs[keep], pos = 4, cex = cex,
                       offset = 0.3)
    }
}

## Dissimilarities against fitted distances (or the residuals against the
## distances), one panel per level, on common axes: the lower bounds and
## the upper in two colours and symbols, as for one level.
plotNestedShepard <- function(x, col, resid, ...)
{
    K <- x$nlevel
    old <- graphics::par(mfrow = grDevices::n2mfrow(K, asp = 1.5))
    on.exit(graphics::par(old))
    up <- upper.tri(x$lowerDist[[1L]])
    lev <- lapply(seq_len(K), function(k) {
        dl <- x$lowerDiss[[k]][up]
        du <- x$upperDiss[[k]][up]
        fl <- x$lowerDist[[k]][up]
        fu <- x$upperDist[[k]][up]
        if (resid) list(xl = fl, yl = dl - fl, xu = fu, yu = du - fu)
        else list(xl = dl, yl = fl, xu = du, yu = fu)
    })
    xs <- unlist(lapply(lev, function(l) c(l$xl, l$xu)))
    ys <- unlist(lapply(lev, function(l) c(l$yl, l$yu)))
    style <- pairPoints(sum(up), col)
    xr <- range(0, xs, finite = TRUE)
    big <- max(abs(ys), na.rm = TRUE)
    if (!(big > 0)) big <- 1
    yr <- if (resid) c(-big, big) else range(xr, ys, finite = TRUE)
    if (!resid) xr <- yr
    for (k in seq_len(K)) {
        l <- lev[[k]]
        plotFrame(xr, yr,
                  list(xlab = if (resid) "Fitted distance" else "Dissimilarity",
                       ylab = if (resid) "Residual (dissimilarity - distance)"
                              else "Fitted distance",
                       main = sprintf("%s, level %s (Stress-1 %s)",
                                      if (resid) "Residuals" else "Shepard diagram",
                                      x$levels$level[k],
                                      format(x$levels$stress[k], digits = 3))),
                  ...)
        if (resid) graphics::abline(h = 0, col = "grey50", lty = 2)
        else graphics::abline(0, 1, col = "grey50", lty = 2)
        graphics::points(l$xl, l$yl, pch = 16, cex = style$cex, col = style$pcol[1L])
        graphics::points(l$xu, l$yu, pch = 17, cex = style$cex, col = style$pcol[2L])
        if (k == 1L && resid)
            graphics::legend("topright", legend = c("lower", "upper"),
                             col = style$col, pch = c(16, 17), bty = "n",
                             inset = 0.02)
        else if (k == 1L)
            graphics::legend("topleft", legend = c("lower", "upper", "identity"),
                             col = c(style$col, "grey50"), pch = c(16, 17, NA),
                             lty = c(NA, NA, 2), bty = "n", inset = 0.02)
    }
}

#' @rdname predict.imds_nested
#' @param fit the nested fit the new objects were placed in (kept in the
#'   result of `predict()`).
#' @param dims,labels,col as for [plot.imds_predict()]: the fit's nested
#'   shapes, and the new objects' outermost shapes hatched in `col`, marked
#'   in a legend.
#' @export
plot.imds_nested_predict <- function(x, fit = x$fit, dims = c(1, 2),
                                     labels = TRUE, col = "#C0392B", ...)
{
    if (!inherits(fit, "imds_nested"))
        argError("fit", "must be the nested fit the objects were placed in")
    K <- fit$nlevel
    ext <- if (shape(x$model)$perDimension)
               matrix(x$halfwidth[, , K], nrow(x$conf), ncol(x$conf))
           else matrix(x$radius[, K], nrow(x$conf), ncol(x$conf))
    plotPredicted(fit, x$conf, ext, x$model, dims, missing(dims), labels, col,
                  ...)
    invisible(x)
}

#' @rdname imds_nested
#' @param model a nested fit, for `fortify()`.
#' @param data ignored.
#' @details With \pkg{ggplot2} installed, `fortify()` gives the shapes as a
#'   table (one row per object and level, as `as.data.frame()`) or, with
#'   `type = "pairs"`, one row per pair, bound and level; `autoplot()` draws
#'   the plots of `plot()`: the nested shapes (boxes, circles, or in one
#'   dimension nested intervals on rows) in the objects' colours, filled
#'   darker inwards with a legend of the levels, the Shepard diagrams and
#'   residuals one panel per level in the levels' order, and the bubble,
#'   stress per point, history and starts plots as for one level.
#' @exportS3Method ggplot2::fortify
fortify.imds_nested <- function(model, data, type = c("shapes", "pairs"), ...)
{
    type <- checkChoice(type, c("shapes", "pairs"), "type")
    if (type == "shapes")
        return(as.data.frame.imds_nested(model))
    do.call(rbind, lapply(seq_len(model$nlevel), function(k) {
        one <- model
        one$lowerDiss <- model$lowerDiss[[k]]
        one$upperDiss <- model$upperDiss[[k]]
        one$lowerDist <- model$lowerDist[[k]]
        one$upperDist <- model$upperDist[[k]]
        tab <- fortify.imds(one, type = "pairs")
        tab <- tab[!is.na(tab$dissimilarity), , drop = FALSE]
        data.frame(level = model$levels$level[k], tab, stringsAsFactors = FALSE)
    }))
}

#' @rdname imds_nested
#' @exportS3Method ggplot2::autoplot
autoplot.imds_nested <- function(object, type = c("config", "shepard",
                                                  "history", "bubble",
                                                  "starts", "resplot",
                                                  "stressplot"),
                                 dims = c(1, 2), labels = TRUE, col = NULL,
                                 levels = seq_len(object$nlevel),
                                 plot.type = NULL, ...)
{
    needGgplot()
    type <- plotResolveType(if (!missing(type)) type, plot.type)
    checkFlag(labels, "labels")
    levels <- nestedLevels(levels, object$nlevel)
    pairs <- function(resid) {
        pr <- fortify.imds_nested(object, type = "pairs")
        pr$level <- factor(pr$level, levels = object$levels$level)
        ggPairs(pr, resid, col,
                if (resid) "Residuals by level" else "Shepard diagrams by level",
                ggStressNote(object), facet = "level")
    }
    switch(type,
           config = ggNestedConfig(object, dims, missing(dims), labels, col,
                                   levels),
           shepard = pairs(FALSE),
           resplot = pairs(TRUE),
           bubble = ggBubble(object, dims, missing(dims), labels, col),
           history = ggHistory(object, col),
           starts = ggStarts(object),
           stressplot = ggStressPerPoint(object, labels, col))
}

## The nested shapes in the objects' colours, the fill's opacity by level
## (a legend, the inner levels darker; the outer levels of many objects
## outlines alone); in one dimension each object on its own row.
ggNestedConfig <- function(x, dims, defaulted, labels, col, levels)
{
    a <- ggplot2::aes
    dims <- plotDims(dims, ncol(x$conf), defaulted)
    one <- length(dims) == 1L
    n <- nrow(x$conf)
    K <- x$nlevel
    obj <- ggObjects(x, col)
    lev <- x$levels$level
    tabs <- lapply(rev(levels), function(k) {
        t <- ggCentres(x, dims, obj, nestedExtent(x, k, dims))
        t$level <- lev[k]
        t
    })
    tab <- do.call(rbind, tabs)
    tab$level <- factor(tab$level, levels = lev[rev(levels)])
    alpha <- nestedAlpha(K, n)
    alphas <- stats::setNames(alpha[rev(levels)], lev[rev(levels)])
    centres <- tabs[[1L]]           # with the outermost extents, for the names
    p <- ggplot2::ggplot(tab)
    if (one) {
        w <- if (n <= 30L) 4 else if (n <= 60L) 2.5 else 1.2
        lw <- stats::setNames(w * (0.4 + 0.6 * (K + 1L - rev(levels)) / K),
                              lev[rev(levels)])
        p <- p + ggplot2::geom_segment(a(x = xmin, xend = xmax, y = cy,
                                         yend = cy, colour = name,
                                         linewidth = level),
                                       alpha = 0.7, lineend = "butt") +
            ggplot2::scale_linewidth_manual(values = lw, breaks = lev[levels],
                                            name = "level") +
            ggplot2::geom_point(a(cx, cy), data = centres, shape = "|",
                                size = 3)
    } else {
        if (shape(x$model)$perDimension) {
            p <- p + ggplot2::geom_rect(a(xmin = xmin, xmax = xmax,
                                          ymin = ymin, ymax = ymax,
                                          fill = name, colour = name,
                                          alpha = level),
                                        linewidth = 0.3)
        } else {
            ang <- seq(0, 2 * pi, length.out = 49L)
            r <- (tab$xmax - tab$xmin) / 2
            circ <- data.frame(id = rep(seq_len(nrow(tab)), each = 49L),
                               level = rep(tab$level, each = 49L),
                               name = rep(tab$name, each = 49L),
                               x = rep(tab$cx, each = 49L) + c(outer(cos(ang), r)),
                               y = rep(tab$cy, each = 49L) + c(outer(sin(ang), r)))
            p <- p + ggplot2::geom_polygon(data = circ,
                                           a(x, y, group = id, fill = name,
                                             colour = name, alpha = level),
                                           linewidth = 0.3)
        }
        p <- p + ggplot2::scale_alpha_manual(values = alphas, breaks = lev[levels],
                                        name = "level") +
            ggplot2::geom_point(a(cx, cy, colour = name), data = centres,
                                size = 0.8)
    }
    named <- if (labels) centres[obj$named, ] else centres[0L, ]
    p + ggObjectScale(obj, labels) + ggNames(named, one) +
        ggFrame(dims, one, sprintf("Nested %s (%d objects)",
                                   shape(x$model)$plural, n),
                sprintf("levels %s (inner darker); normalized stress %.4g",
                        paste(lev[levels], collapse = ", "), x$stress.norm))
}
