#' ggplot2 graphics of an interval MDS solution
#'
#' `autoplot()` draws an [imds()] fit with \pkg{ggplot2}: the configuration
#' (boxes as rectangles, spheres as discs, projected on two dimensions, or
#' intervals on the axis of a one-dimensional solution), the Shepard diagram
#' or the stress per point as bubbles. `fortify()` gives the tidy data frames
#' those plots are drawn from. \pkg{ggplot2} is needed only for these two
#' methods; Tavrex does not import it, and R registers them for ggplot2's
#' generics when ggplot2 is loaded.
#'
#' @param object,model an object of class `"imds"`.
#' @param data ignored.
#' @param type for `autoplot()`: the plots of [plot.imds()], `"config"`,
#'   `"shepard"`, `"history"`, `"bubble"`, `"starts"`, `"resplot"` or
#'   `"stressplot"`, under their names or \pkg{smacof}'s (`"confplot"`,
#'   `"Shepard"`, `"bubbleplot"`); anything else is an error listing them.
#'   For `fortify()`: `"shapes"` (one row per object) or `"pairs"` (one row
#'   per pair of objects and bound).
#' @param dims the two dimensions shown, as in [plot.imds()].
#' @param labels `TRUE` to name the objects (at most 60 objects; beyond,
#'   the 20 objects of largest stress per point), `FALSE` for none. Names
#'   that would overprint one of an object of larger stress per point are
#'   left out, and names are never cut at the edge of the panel. Over a
#'   density names are written only when `labels = TRUE` is given, each at
#'   a dark point.
#' @param shapes `TRUE` to draw the shapes, `FALSE` for the centres alone,
#'   as `style = "shapes"` and `"points"`; `NULL` (the default) leaves the
#'   choice to `style`.
#' @param style how the configuration is drawn, as in [plot.imds()]:
#'   `"shapes"`, `"points"`, `"density"` or `"auto"` (the default: the
#'   shapes up to 100 objects, the centres up to 5000, their density
#'   beyond). The density is ggplot2's own two-dimensional histogram of
#'   the centres ([ggplot2::geom_bin_2d()], about \eqn{\sqrt{n}/2} bins a
#'   side, between 20 and 100, the fill on a square-root scale of the
#'   count), or a histogram of the centres ([ggplot2::geom_histogram()]) in
#'   one dimension; no shapes are outlined.
#' @param landmarks whether to mark the landmarks of a fit on landmarks, as
#'   in [plot.imds()]: `NULL` (the default) in the density style only (as
#'   points in orange, or a rug in one dimension, with a legend entry
#'   "landmarks"), `TRUE` in every style, `FALSE` never.
#' @param col the objects' colours or a palette function, as in
#'   [plot.imds()] (by default a colour per object, with a legend of the
#'   names when `labels = FALSE` and there are at most 20 objects); in the
#'   density style the colours of the fill, as in [plot.imds()]; for
#'   `"shepard"` and `"resplot"` the colours of the lower and upper bounds.
#' @param plot.type \pkg{smacof}'s name of `type`, accepted in its place.
#' @param ... ignored.
#'
#' @details The configuration and bubble plots of a one-dimensional
#'   solution put each object on its own row, ordered by centre: the
#'   configuration writes each name after its interval, the bubble plot at
#'   its bubble. The plots of the view of one source ([imds_source()]) carry
#'   the source's name in their titles.
#'
#' @return `autoplot()` a `"ggplot"` object, to be printed or extended.
#'   `fortify(type = "shapes")` the table of [as.data.frame.imds()] with the
#'   columns `spp` (stress per point, percent) and `model`;
#'   `fortify(type = "pairs")` the columns `i`, `j` (the objects' names),
#'   `bound` (`"lower"` or `"upper"`), `dissimilarity` and `distance`.
#'
#' @seealso [plot.imds()] for the same plots in base graphics.
#'
#' @examples
#' fit <- imds(idiss(oils), model = "box")
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'     library(ggplot2)
#'     print(autoplot(fit))
#'     print(autoplot(fit, type = "shepard"))
#'     print(autoplot(fit, type = "stressplot"))
#'     print(autoplot(fit, plot.type = "bubbleplot"))
#'     print(autoplot(fit, style = "density"))
#'     head(fortify(fit, type = "pairs"))
#' }
#' @name autoplot.imds
NULL

utils::globalVariables(c("cx", "cy", "xmin", "xmax", "ymin", "ymax", "name",
                         "spp", "dissimilarity", "distance", "bound", "lx",
                         "x", "y", "id", "level", "residual", "step",
                         "stress", "rank", "init", "ly", "stress.norm"))

#' @rdname autoplot.imds
#' @exportS3Method ggplot2::fortify
fortify.imds <- function(model, data, type = c("shapes", "pairs"), ...)
{
    type <- checkChoice(type, c("shapes", "pairs"), "type")
    if (type == "shapes") {
        tab <- as.data.frame(model)
        tab$spp <- unname(model$spp)
        tab$model <- model$model
        return(tab)
    }
    names <- rownames(model$conf)
    if (is.null(names)) names <- as.character(seq_len(model$nobj))
    pv <- pairValues(model)
    both <- function(bound, diss, dist)
        data.frame(i = names[pv$i], j = names[pv$j], bound = bound,
                   dissimilarity = diss, distance = dist,
                   stringsAsFactors = FALSE)
    rbind(both("lower", pv$dl, pv$fl), both("upper", pv$du, pv$fu))
}

#' @rdname autoplot.imds
#' @exportS3Method ggplot2::autoplot
autoplot.imds <- function(object, type = c("config", "shepard", "history",
                                           "bubble", "starts", "resplot",
                                           "stressplot"),
                          dims = c(1, 2), labels = TRUE,
                          shapes = NULL, col = NULL, plot.type = NULL,
                          style = c("auto", "shapes", "points", "density"),
                          landmarks = NULL, ...)
{
    needGgplot()
    type <- plotResolveType(if (!missing(type)) type, plot.type)
    checkFlag(labels, "labels")
    style <- plotStyle(style, shapes, object$nobj)
    lm <- plotLandmarks(object, landmarks, style)
    ## over a density, names only when asked for
    if (style == "density" && missing(labels))
        labels <- FALSE
    switch(type,
           config = if (style == "density")
                        ggDensity(object, dims, missing(dims), labels, col, lm)
                    else
                        ggConfig(object, dims, missing(dims), labels,
                                 style == "shapes", col, lm),
           bubble = ggBubble(object, dims, missing(dims), labels, col),
           shepard = ggPairs(fortify.imds(object, type = "pairs"), FALSE, col,
                             plotTitle(object, "Shepard diagram"),
                             ggStressNote(object)),
           resplot = ggPairs(fortify.imds(object, type = "pairs"), TRUE, col,
                             plotTitle(object, "Residual plot"), NULL),
           history = ggHistory(object, col),
           starts = ggStarts(object),
           stressplot = ggStressPerPoint(object, labels, col))
}

needGgplot <- function()
    if (!requireNamespace("ggplot2", quietly = TRUE))
        stop("autoplot() of a fit needs the ggplot2 package", call. = FALSE)

ggStressNote <- function(x)
    sprintf("normalized stress %.4g, Stress-1 %.4g", x$stress.norm,
            stress1(x$stress.norm))

## The objects' names, the colours (one per object, named by the objects)
## and the rows of the objects to name: all up to LABEL_ALL, else the 20 of
## largest stress per point, in decreasing order of it, so that where two
## names would overprint the one of smaller stress is left out
## (check_overlap).
ggObjects <- function(x, col)
{
    n <- nrow(x$conf)
    names <- rownames(x$conf)
    if (is.null(names)) names <- as.character(seq_len(n))
    names <- make.unique(names)
    cols <- stats::setNames(plotColours(col, n), names)
    o <- order(x$spp, decreasing = TRUE)
    list(names = names, col = cols,
         named = if (n <= LABEL_ALL) o else o[seq_len(20L)])
}

## The colour scale of the objects: their names in a legend when they are
## not written and there are few of them.
ggObjectScale <- function(obj, labels, aesthetics = c("colour", "fill"))
{
    legend <- !labels && length(obj$names) <= 20L
    ggplot2::scale_colour_manual(values = obj$col, breaks = obj$names,
                                 aesthetics = aesthetics,
                                 guide = if (legend) "legend" else "none",
                                 name = NULL)
}

## The table of the centres on the drawn dimensions: cy the row of each
## object in one dimension (ordered by centre), with the extents.
ggCentres <- function(x, dims, obj, ext)
{
    tab <- data.frame(name = obj$names, cx = x$conf[, dims[1L]],
                      spp = unname(x$spp), stringsAsFactors = FALSE)
    one <- length(dims) == 1L
    tab$cy <- if (one) rank(tab$cx, ties.method = "first")
              else x$conf[, dims[2L]]
    tab$xmin <- tab$cx - ext[, 1L]
    tab$xmax <- tab$cx + ext[, 1L]
    if (!one) {
        tab$ymin <- tab$cy - ext[, 2L]
        tab$ymax <- tab$cy + ext[, 2L]
    }
    tab
}

## Axis names and the coordinates of a configuration: equal scales in two
## dimensions, rows without an axis in one.
ggFrame <- function(dims, one, title, subtitle = NULL)
{
    list(ggplot2::labs(x = paste("Dimension", dims[1L]),
                       y = if (one) "Objects, ordered by centre"
                           else paste("Dimension", dims[2L]),
                       title = title, subtitle = subtitle),
         if (one) list(ggplot2::theme(axis.text.y = ggplot2::element_blank(),
                                      axis.ticks.y = ggplot2::element_blank()),
                       ggplot2::coord_cartesian(clip = "off"))
         else ggplot2::coord_equal(clip = "off"))
}

## The names: after the intervals of one dimension (with room on the right,
## about 1.5% of a panel of common width per character of the longest
## name), above the centres in two, or at the centres (lx, ly given).
ggNames <- function(named, one, at = FALSE)
{
    if (!nrow(named)) return(NULL)
    named$lx <- if (one && !at) named$xmax else named$cx
    list(ggplot2::geom_text(ggplot2::aes(x = lx, y = cy, label = name),
                            data = named, size = 3, inherit.aes = FALSE,
                            hjust = if (one && !at) -0.1 else 0.5,
                            vjust = if (one || at) 0.5 else -0.6,
                            check_overlap = TRUE),
         if (one && !at)
             ggplot2::scale_x_continuous(expand = ggplot2::expansion(
                 mult = c(0.05, 0.05 + 0.015 * max(nchar(named$name))))))
}

ggConfig <- function(x, dims, defaulted, labels, shapes, col, lm = NULL)
{
    a <- ggplot2::aes
    dims <- plotDims(dims, ncol(x$conf), defaulted)
    n <- nrow(x$conf)
    one <- length(dims) == 1L
    obj <- ggObjects(x, col)
    ext <- plotExtent(x)[, dims, drop = FALSE]
    if (!shapes) ext[] <- 0
    tab <- ggCentres(x, dims, obj, ext)
    what <- if (one && shape(x$model)$perDimension) "intervals"
            else shape(x$model)$plural
    dot <- plotCentreStyle(1, n)
    p <- ggplot2::ggplot(tab, a(cx, cy, colour = name))
    if (shapes && one) {
        p <- p + ggplot2::geom_segment(a(x = xmin, xend = xmax, yend = cy),
                                       linewidth = 1.5) +
            ggplot2::geom_point(shape = "|", size = 3, colour = "black")
    } else if (shapes && shape(x$model)$perDimension) {
        p <- p + ggplot2::geom_rect(a(xmin = xmin, xmax = xmax, ymin = ymin,
                                      ymax = ymax, fill = name, colour = name),
                                    inherit.aes = FALSE, linewidth = 0.4,
                                    alpha = plotFillAlpha(n)) +
            ggplot2::geom_point(size = 0.8)
    } else if (shapes) {
        a0 <- seq(0, 2 * pi, length.out = 73L)
        disc <- data.frame(name = rep(tab$name, each = 73L),
                           cx = rep(tab$cx, each = 73L) +
                               outer(cos(a0), ext[, 1L])[seq_len(73L * n)],
                           cy = rep(tab$cy, each = 73L) +
                               outer(sin(a0), ext[, 1L])[seq_len(73L * n)])
        p <- p + ggplot2::geom_polygon(a(group = name, fill = name), data = disc,
                                       alpha = plotFillAlpha(n), linewidth = 0.4) +
            ggplot2::geom_point(size = 0.8)
    } else {
        p <- p + ggplot2::geom_point(size = 2 * dot$cex,
                                     alpha = if (n > DENSE) 0.4 else 1)
    }
    if (length(lm))
        p <- p + ggplot2::geom_point(data = tab[lm, ], colour = "grey10",
                                     size = 0.5, inherit.aes = FALSE,
                                     a(cx, cy, shape = "landmarks")) +
            ggLandmarkScale("shape", 16, length(lm))
    named <- if (labels) tab[obj$named, ] else tab[0L, ]
    p + ggObjectScale(obj, labels) + ggNames(named, one) +
        ggFrame(dims, one, plotTitle(x, if (shapes) sprintf("Configuration (%d %s)", n, what)
                                        else sprintf("Centres of the %d %s", n, what)))
}

## The legend of the landmarks: one entry, on the aesthetic that marks them.
ggLandmarkScale <- function(aesthetic, value, count)
{
    scale <- switch(aesthetic, shape = ggplot2::scale_shape_manual,
                    colour = ggplot2::scale_colour_manual)
    scale(values = c(landmarks = value), name = NULL,
          labels = sprintf("landmarks (%d)", count))
}

## The density of the centres: ggplot2's 2-D histogram on a square-root
## scale of the count (a histogram in one dimension), the landmarks over
## it in orange (a rug in one dimension), the names asked for at dark
## points.
ggDensity <- function(x, dims, defaulted, labels, col, lm)
{
    a <- ggplot2::aes
    dims <- plotDims(dims, ncol(x$conf), defaulted)
    n <- nrow(x$conf)
    one <- length(dims) == 1L
    obj <- ggObjects(x, "black")
    tab <- ggCentres(x, dims, obj, matrix(0, n, length(dims)))
    ramp <- densityRamp(col)(9L)
    bins <- densityBins(n)
    what <- shape(x$model)$plural
    marks <- tab[lm, , drop = FALSE]
    if (one) {
        what <- if (shape(x$model)$perDimension) "intervals" else "spheres"
        p <- ggplot2::ggplot(tab, a(cx)) +
            ggplot2::geom_histogram(bins = bins, fill = ramp[6L],
                                    colour = "white", linewidth = 0.2)
        if (nrow(marks))
            p <- p + ggplot2::geom_rug(a(cx, colour = "landmarks"), data = marks,
                                       inherit.aes = FALSE, sides = "b",
                                       length = ggplot2::unit(0.02, "npc")) +
                ggLandmarkScale("colour", LANDMARK_COL, nrow(marks))
        return(p + ggplot2::labs(x = "Dimension 1", y = "Objects",
                                 title = plotTitle(x, sprintf(
                                     "Centres of the %d %s (histogram)", n, what))))
    }
    ## ggplot2 3.5 renamed the scales' `trans` to `transform`
    sqrtScale <- if (utils::packageVersion("ggplot2") >= "3.5.0")
                     list(transform = "sqrt") else list(trans = "sqrt")
    p <- ggplot2::ggplot(tab, a(cx, cy)) +
        ggplot2::geom_bin_2d(bins = bins) +
        do.call(ggplot2::scale_fill_gradientn,
                c(list(colours = ramp[-1L], name = "Objects"), sqrtScale))
    if (nrow(marks))
        p <- p + ggplot2::geom_point(a(colour = "landmarks"), data = marks,
                                     size = 0.4) +
            ggLandmarkScale("colour", LANDMARK_COL, nrow(marks))
    named <- if (labels) tab[obj$named, ] else tab[0L, ]
    if (nrow(named))
        p <- p + ggplot2::geom_point(data = named, size = 0.8, colour = "grey10")
    p + ggNames(named, FALSE) +
        ggFrame(dims, FALSE, plotTitle(x, sprintf(
            "Density of the centres of the %d %s", n, what)))
}

## The centres as circles of area proportional to the stress per point,
## each name at its circle.
ggBubble <- function(x, dims, defaulted, labels, col)
{
    a <- ggplot2::aes
    dims <- plotDims(dims, ncol(x$conf), defaulted)
    one <- length(dims) == 1L
    obj <- ggObjects(x, col)
    tab <- ggCentres(x, dims, obj, matrix(0, nrow(x$conf), length(dims)))
    tab <- tab[order(tab$spp, decreasing = TRUE), ]   # small circles on top
    named <- if (labels) tab[match(obj$names[obj$named], tab$name), ] else tab[0L, ]
    ggplot2::ggplot(tab, a(cx, cy)) +
        ggplot2::geom_point(a(size = spp, colour = name, fill = name),
                            shape = 21, alpha = 0.45) +
        ggplot2::scale_size_area(max_size = 12, name = "Stress per\npoint (%)") +
        ggObjectScale(obj, labels) + ggNames(named, one, at = TRUE) +
        ggFrame(dims, one, plotTitle(x, "Stress per point (bubble area)"))
}

## Pairs of objects, lower and upper bounds in two colours: the Shepard
## diagram (dissimilarity against distance, the identity dashed) or the
## residuals against the distances (zero dashed); `facet` the column of
## the panels (the sources or levels, in their order).
ggPairs <- function(pr, resid, col, title, subtitle, facet = NULL)
{
    a <- ggplot2::aes
    npanel <- if (is.null(facet)) 1L else length(unique(pr[[facet]]))
    m <- nrow(pr) / 2 / npanel                     # pairs per panel
    style <- pairPoints(m, col)
    values <- c(lower = style$col[1L], upper = style$col[2L])
    alpha <- max(0.2, min(0.85, sqrt(100 / max(m, 1))))
    p <- if (resid) {
             pr$residual <- pr$dissimilarity - pr$distance
             ggplot2::ggplot(pr, a(distance, residual, colour = bound,
                                   shape = bound)) +
                 ggplot2::geom_hline(yintercept = 0, linetype = 2, colour = "grey50") +
                 ggplot2::labs(x = "Fitted distance",
                               y = "Residual (dissimilarity - distance)")
         } else {
             ggplot2::ggplot(pr, a(dissimilarity, distance, colour = bound,
                                   shape = bound)) +
                 ggplot2::geom_abline(slope = 1, intercept = 0, linetype = 2,
                                      colour = "grey50") +
                 ggplot2::labs(x = "Dissimilarity", y = "Fitted distance") +
                 ggplot2::coord_equal()
         }
    p <- p + ggplot2::geom_point(alpha = alpha) +
        ggplot2::scale_colour_manual(values = values) +
        ggplot2::labs(colour = NULL, shape = NULL, title = title,
                      subtitle = subtitle)
    if (!is.null(facet))
        p <- p + ggplot2::facet_wrap(facet)
    p
}

## The stress from the start to the last step, on a log axis when it spans
## more than a decade, the last point marked by whether the fit converged.
ggHistory <- function(x, col)
{
    s <- x$history
    raw <- x$stress.raw
    norm <- plotHasNorm(x) && length(raw) == 1L && is.finite(raw) && raw > 0
    if (norm)
        s <- s * (x$stress.norm / raw)
    tab <- data.frame(step = seq_along(s) - 1L, stress = s)
    pos <- s[is.finite(s) & s > 0]
    logy <- length(pos) == length(s) && length(s) > 1L &&
        max(pos) / min(pos) > 10
    col <- if (is.null(col)) "#2B5C8A" else col[1L]
    conv <- isTRUE(x$converged)
    last <- tab[nrow(tab), ]
    steps <- tolower(historyUnit(x$method, plural = last$step != 1L))
    p <- ggplot2::ggplot(tab, ggplot2::aes(step, stress)) +
        if (nrow(tab) > 1L) ggplot2::geom_line(colour = col, linewidth = 0.8)
    p <- p + ggplot2::geom_point(data = last, shape = 21, size = 3, stroke = 1.2,
                            fill = "white",
                            colour = if (conv) "#1B7837" else "#C0392B") +
        ggplot2::labs(x = historyUnit(x$method),
                      y = if (norm) "Normalized stress" else "Stress",
                      title = plotTitle(x, "Stress history"),
                      subtitle = sprintf("%s after %d %s, final %.4g",
                                         if (conv) "converged" else "stopped (not converged)",
                                         last$step, steps, last$stress))
    if (nrow(tab) <= 60L)
        p <- p + ggplot2::geom_point(colour = col, size = 1)
    if (logy) p + ggplot2::scale_y_log10() else p
}

## Each start's normalized stress, sorted, by how the start was made.
ggStarts <- function(x)
{
    st <- x$starts
    if (is.null(st) || !nrow(st) || is.null(st$stress.norm))
        argError("object", "has no table of starts to draw")
    st <- st[is.finite(st$stress.norm), , drop = FALSE]
    st <- st[order(st$stress.norm), , drop = FALSE]
    st$rank <- seq_len(nrow(st))
    st$init <- factor(st$init, levels = unique(st$init))
    ggplot2::ggplot(st, ggplot2::aes(rank, stress.norm, colour = init,
                                     shape = init)) +
        ggplot2::geom_hline(yintercept = min(st$stress.norm), linetype = 2,
                            colour = "grey70") +
        ggplot2::geom_point(size = 2) +
        ggplot2::labs(x = "Start (by stress)", y = "Normalized stress",
                      colour = NULL, shape = NULL,
                      title = if (nrow(st) == 1L) "Stress of the single start"
                              else sprintf("Stress by start (%d starts)", nrow(st)))
}

## The stress per point in decreasing order, the even share 100/n dashed.
ggStressPerPoint <- function(x, labels, col)
{
    obj <- ggObjects(x, col)
    n <- length(obj$names)
    o <- order(x$spp, decreasing = TRUE)
    tab <- data.frame(rank = seq_len(n), spp = unname(x$spp[o]),
                      name = obj$names[o], stringsAsFactors = FALSE)
    named <- if (labels) tab[match(obj$names[obj$named], tab$name), ] else tab[0L, ]
    p <- ggplot2::ggplot(tab, ggplot2::aes(rank, spp)) +
        ggplot2::geom_hline(yintercept = 100 / n, linetype = 2, colour = "grey70") +
        ggplot2::geom_segment(ggplot2::aes(xend = rank, yend = 0), colour = "grey75") +
        ggplot2::geom_point(ggplot2::aes(colour = name),
                            size = if (n <= 60L) 2 else 1) +
        ggObjectScale(obj, labels, "colour") +
        ggplot2::labs(x = "Objects (by stress per point)",
                      y = "Stress per point (%)",
                      title = plotTitle(x, "Stress per point"))
    if (nrow(named))
        p <- p + ggplot2::geom_text(ggplot2::aes(label = name), data = named,
                                    size = 3, vjust = -0.8, check_overlap = TRUE)
    p
}
