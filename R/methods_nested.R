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
#' @param type for `plot()`: `"config"` (the nested shapes, the inner levels
#'   darker), `"shepard"` (dissimilarities against distances, one panel per
#'   level) or `"history"` (the raw stress at each evaluation).
#' @param dims the two dimensions drawn by `plot(type = "config")`.
#' @param labels `TRUE` to write the objects' names at their centres.
#' @param col colour of the shapes (one, or one per object).
#' @param levels the levels drawn by `plot(type = "config")`, by number
#'   (inner level 1); all by default.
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
plot.imds_nested <- function(x, type = c("config", "shepard", "history"),
                             dims = c(1, 2), labels = TRUE, col = NULL,
                             levels = seq_len(x$nlevel), ...)
{
    type <- checkChoice(type, c("config", "shepard", "history"), "type")
    checkFlag(labels, "labels")
    if (!is.numeric(levels) || !length(levels) || anyNA(levels) ||
        any(levels != round(levels)) || any(levels < 1 | levels > x$nlevel) ||
        anyDuplicated(levels))
        argError("levels", "must be distinct level numbers in 1..", x$nlevel)
    levels <- sort(as.integer(levels))
    switch(type,
           config = plotNestedConfig(x, dims, labels, col, levels, ...),
           shepard = plotNestedShepard(x, col, ...),
           history = plotHistory(x, col, ...))
    invisible(x)
}

## The nested shapes in the plane of two dimensions (one dimension: on a
## line), the outermost level palest, each level inside darker.
plotNestedConfig <- function(x, dims, labels, col, levels, ...)
{
    p <- ncol(x$conf)
    if (p == 1L) {
        conf <- cbind(x$conf[, 1L], 0)
        dims <- c(1L, 1L)
    } else {
        dims <- plotCheckDims(dims, p)
        conf <- x$conf[, dims, drop = FALSE]
    }
    n <- nrow(conf)
    K <- x$nlevel
    round <- !shape(x$model)$perDimension
    ext <- function(k) {
        if (round) matrix(x$radius[, k], n, 2L)
        else if (p == 1L) cbind(x$halfwidth[, 1L, k], 0)
        else matrix(x$halfwidth[, dims, k], n, 2L)
    }
    out <- ext(max(levels))
    col <- plotColours(col, n)
    xr <- range(conf[, 1L] - out[, 1L], conf[, 1L] + out[, 1L])
    yr <- range(conf[, 2L] - out[, 2L], conf[, 2L] + out[, 2L])
    lab <- colnames(x$conf)
    plotFrame(xr, yr, list(asp = 1, xlab = lab[dims[1L]],
                           ylab = if (p == 1L) "" else lab[dims[2L]],
                           main = paste("Nested", shape(x$model)$plural)),
              ...)
    ## fill opacity grows inwards: the inner levels come out darker
    alpha <- seq(0.12, 0.5, length.out = K)
    for (k in rev(levels)) {
        e <- ext(k)
        fill <- grDevices::adjustcolor(col, alpha.f = alpha[K + 1L - k])
        if (round && p > 1L) {
            a <- seq(0, 2 * pi, length.out = 65L)
            for (i in seq_len(n))
                graphics::polygon(conf[i, 1L] + e[i, 1L] * cos(a),
                                  conf[i, 2L] + e[i, 1L] * sin(a),
                                  col = fill[i], border = col[i], lwd = 0.6)
        } else {
            graphics::rect(conf[, 1L] - e[, 1L], conf[, 2L] - e[, 2L],
                           conf[, 1L] + e[, 1L], conf[, 2L] + e[, 2L],
                           col = fill, border = col, lwd = 0.6)
        }
    }
    graphics::points(conf, pch = 20, cex = 0.5, col = col)
    if (labels)
        graphics::text(conf, labels = rownames(x$conf), pos = 3, cex = 0.7)
}

## Dissimilarities against fitted distances, one panel per level: the lower
## bounds as open and the upper as filled points.
plotNestedShepard <- function(x, col, ...)
{
    K <- x$nlevel
    old <- graphics::par(mfrow = c(1L, K))
    on.exit(graphics::par(old))
    up <- upper.tri(x$lowerDist[[1L]])
    top <- max(unlist(lapply(seq_len(K), function(k)
        c(x$upperDist[[k]][up], x$upperDiss[[k]][up]))), na.rm = TRUE)
    if (is.null(col))
        col <- "grey30"
    for (k in seq_len(K)) {
        plotFrame(c(0, top), c(0, top),
                  list(xlab = "dissimilarity", ylab = "distance",
                       main = paste0(x$levels$level[k], ": Stress-1 ",
                                     format(x$levels$stress[k], digits = 3))),
                  ...)
        graphics::abline(0, 1, col = "grey70")
        graphics::points(x$lowerDiss[[k]][up], x$lowerDist[[k]][up], pch = 1,
                         cex = 0.6, col = col)
        graphics::points(x$upperDiss[[k]][up], x$upperDist[[k]][up], pch = 16,
                         cex = 0.6, col = col)
    }
}

#' @rdname imds_nested
#' @param model a nested fit, for `fortify()`.
#' @param data ignored.
#' @details With \pkg{ggplot2} installed, `fortify()` gives the shapes as a
#'   table (one row per object and level, as `as.data.frame()`), and
#'   `autoplot()` draws the nested shapes in the plane of two dimensions
#'   (boxes or circles), the inner levels darker.
#' @exportS3Method ggplot2::fortify
fortify.imds_nested <- function(model, data, ...)
    as.data.frame.imds_nested(model)

#' @rdname imds_nested
#' @exportS3Method ggplot2::autoplot
autoplot.imds_nested <- function(object, dims = c(1, 2), labels = TRUE, ...)
{
    if (!requireNamespace("ggplot2", quietly = TRUE))
        stop("autoplot() of a fit needs the ggplot2 package", call. = FALSE)
    checkFlag(labels, "labels")
    if (ncol(object$conf) < 2L)
        argError("object", "has one dimension: autoplot() draws two")
    dims <- plotCheckDims(dims, ncol(object$conf))
    tab <- as.data.frame.imds_nested(object)
    d <- colnames(object$conf)[dims]
    tab$cx <- tab[[d[1L]]]
    tab$cy <- tab[[d[2L]]]
    tab$xmin <- tab[[paste0(d[1L], "_min")]]
    tab$xmax <- tab[[paste0(d[1L], "_max")]]
    tab$ymin <- tab[[paste0(d[2L], "_min")]]
    tab$ymax <- tab[[paste0(d[2L], "_max")]]
    tab$level <- factor(tab$level, levels = rev(object$levels$level))
    ## the outermost level first, so that the inner ones are drawn on top
    tab <- tab[order(tab$level), ]
    a <- ggplot2::aes
    p <- ggplot2::ggplot(tab)
    p <- if (!shape(object$model)$perDimension) {
             ang <- seq(0, 2 * pi, length.out = 49L)
             circ <- do.call(rbind, lapply(seq_len(nrow(tab)), function(r)
                 data.frame(id = r, level = tab$level[r],
                            x = tab$cx[r] + tab$radius[r] * cos(ang),
                            y = tab$cy[r] + tab$radius[r] * sin(ang))))
             p + ggplot2::geom_polygon(data = circ,
                                       a(x, y, group = id, fill = level),
                                       colour = "grey30", linewidth = 0.2)
         } else {
             p + ggplot2::geom_rect(a(xmin = xmin, xmax = xmax, ymin = ymin,
                                      ymax = ymax, fill = level),
                                    colour = "grey30", linewidth = 0.2)
         }
    ## opacity grows inwards: the inner levels come out darker
    fill <- vapply(seq(0.12, 0.5, length.out = object$nlevel), function(al)
        grDevices::adjustcolor("#2B5C8A", alpha.f = al), character(1))
    names(fill) <- levels(tab$level)
    centres <- tab[tab$level == levels(tab$level)[1L], ]
    p <- p + ggplot2::scale_fill_manual(values = fill) +
        ggplot2::geom_point(data = centres, a(cx, cy), size = 0.8) +
        ggplot2::coord_equal() +
        ggplot2::labs(x = d[1L], y = d[2L], fill = "level",
                      title = paste("Nested", shape(object$model)$plural),
                      subtitle = sprintf("normalized stress %.4g",
                                         object$stress.norm))
    if (labels)
        p <- p + ggplot2::geom_text(data = centres, a(cx, cy, label = name),
                                    size = 3, vjust = -0.6,
                                    check_overlap = TRUE)
    p
}
