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
#' @param type for `autoplot()`: `"config"`, `"shepard"` or `"bubble"`, as in
#'   [plot.imds()]. For `fortify()`: `"shapes"` (one row per object) or
#'   `"pairs"` (one row per pair of objects and bound).
#' @param dims the two dimensions shown, as in [plot.imds()].
#' @param labels `TRUE` to name the objects (at most 60 objects; beyond,
#'   the 20 objects of largest stress per point), `FALSE` for none. Names
#'   that would overprint one of an object of larger stress per point are
#'   left out, and names are never cut at the edge of the panel.
#' @param shapes `TRUE` to draw the shapes, `FALSE` for the centres alone
#'   (the default beyond 100 objects).
#' @param ... ignored.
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
#'     autoplot(fit)
#'     autoplot(fit, type = "shepard")
#'     head(fortify(fit, type = "pairs"))
#' }
#' @name autoplot.imds
NULL

utils::globalVariables(c("cx", "cy", "xmin", "xmax", "ymin", "ymax", "name",
                         "spp", "dissimilarity", "distance", "bound", "lx",
                         "x", "y", "id", "level"))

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
    up <- which(upper.tri(model$lowerDiss), arr.ind = TRUE)
    both <- function(bound, diss, dist)
        data.frame(i = names[up[, 1L]], j = names[up[, 2L]], bound = bound,
                   dissimilarity = diss[up], distance = dist[up],
                   stringsAsFactors = FALSE)
    rbind(both("lower", model$lowerDiss, model$lowerDist),
          both("upper", model$upperDiss, model$upperDist))
}

#' @rdname autoplot.imds
#' @exportS3Method ggplot2::autoplot
autoplot.imds <- function(object, type = c("config", "shepard", "bubble"),
                          dims = c(1, 2), labels = TRUE,
                          shapes = object$nobj <= 100L, ...)
{
    if (!requireNamespace("ggplot2", quietly = TRUE))
        stop("autoplot() of a fit needs the ggplot2 package", call. = FALSE)
    type <- checkChoice(type, c("config", "shepard", "bubble"), "type")
    checkFlag(labels, "labels")
    checkFlag(shapes, "shapes")
    gg <- ggplot2::ggplot
    a <- ggplot2::aes
    if (type == "shepard") {
        pr <- fortify.imds(object, type = "pairs")
        return(gg(pr, a(dissimilarity, distance, colour = bound, shape = bound)) +
               ggplot2::geom_abline(slope = 1, intercept = 0, linetype = 2,
                                    colour = "grey50") +
               ggplot2::geom_point(alpha = max(0.2, min(0.85, sqrt(100 / nrow(pr))))) +
               ggplot2::scale_colour_manual(values = c(lower = "#2B5C8A",
                                                       upper = "#C0392B")) +
               ggplot2::labs(x = "Dissimilarity", y = "Fitted distance",
                             colour = NULL, shape = NULL,
                             title = "Shepard diagram",
                             subtitle = sprintf("normalized stress %.4g, Stress-1 %.4g",
                                                object$stress.norm,
                                                stress1(object$stress.norm))) +
               ggplot2::coord_equal())
    }
    dims <- plotDims(dims, ncol(object$conf), missing(dims))
    n <- object$nobj
    ext <- plotExtent(object)[, dims, drop = FALSE]
    names <- rownames(object$conf)
    if (is.null(names)) names <- as.character(seq_len(n))
    tab <- data.frame(name = names,
                      cx = object$conf[, dims[1L]], spp = unname(object$spp),
                      stringsAsFactors = FALSE)
    one <- length(dims) == 1L
    if (one) {
        tab$cy <- rank(tab$cx, ties.method = "first")
    } else {
        tab$cy <- object$conf[, dims[2L]]
    }
    tab$xmin <- tab$cx - ext[, 1L]
    tab$xmax <- tab$cx + ext[, 1L]
    ## the objects of largest stress per point first: where two labels
    ## would overprint, the later one is left out (check_overlap)
    named <- if (!labels) tab[0L, ]
             else if (n <= LABEL_ALL) tab[order(tab$spp, decreasing = TRUE), ]
             else tab[order(tab$spp, decreasing = TRUE)[seq_len(20L)], ]
    what <- shape(object$model)$plural
    p <- gg(tab, a(cx, cy))
    if (type == "bubble") {
        p <- p + ggplot2::geom_point(a(size = spp), shape = 21, colour = "#C0392B",
                                     fill = grDevices::adjustcolor("#C0392B", 0.3)) +
            ggplot2::scale_size_area(max_size = 12, name = "Stress per\npoint (%)") +
            ggplot2::labs(title = "Stress per point (bubble area)")
    } else if (shapes && one) {
        p <- p + ggplot2::geom_segment(a(x = xmin, xend = xmax, yend = cy),
                                       colour = "#2B5C8A", linewidth = 1.5) +
            ggplot2::geom_point(shape = "|", size = 3)
    } else if (shapes && shape(object$model)$perDimension) {
        tab$ymin <- tab$cy - ext[, 2L]
        tab$ymax <- tab$cy + ext[, 2L]
        p <- p + ggplot2::geom_rect(a(xmin = xmin, xmax = xmax, ymin = ymin,
                                      ymax = ymax), data = tab,
                                    inherit.aes = FALSE, colour = "#2B5C8A",
                                    fill = "#2B5C8A", alpha = plotFillAlpha(n)) +
            ggplot2::geom_point(size = 0.8, colour = "#2B5C8A")
    } else if (shapes) {
        a0 <- seq(0, 2 * pi, length.out = 73L)
        disc <- data.frame(name = rep(tab$name, each = 73L),
                           cx = rep(tab$cx, each = 73L) +
                               outer(cos(a0), ext[, 1L])[seq_len(73L * n)],
                           cy = rep(tab$cy, each = 73L) +
                               outer(sin(a0), ext[, 1L])[seq_len(73L * n)])
        p <- p + ggplot2::geom_polygon(a(group = name), data = disc,
                                       colour = "#2B5C8A", fill = "#2B5C8A",
                                       alpha = plotFillAlpha(n)) +
            ggplot2::geom_point(size = 0.8, colour = "#2B5C8A")
    } else {
        p <- p + ggplot2::geom_point(colour = "#2B5C8A")
    }
    named$lx <- if (one) named$xmax else named$cx
    if (nrow(named))
        p <- p + ggplot2::geom_text(a(x = lx, label = name),
                                    data = named, size = 3,
                                    hjust = if (one) -0.1 else 0.5,
                                    vjust = if (one) 0.5 else -0.6,
                                    check_overlap = TRUE)
    ## room on the right for the labels of a one-dimensional solution,
    ## written after their intervals: about 1.5% of the panel per character
    ## of the longest name on a panel of common width
    if (one && nrow(named))
        p <- p + ggplot2::scale_x_continuous(expand = ggplot2::expansion(
            mult = c(0.05, 0.05 + 0.015 * max(nchar(named$name)))))
    p + ggplot2::labs(x = paste("Dimension", dims[1L]),
                      y = if (one) "Objects, ordered by centre"
                          else paste("Dimension", dims[2L]),
                      title = if (type == "bubble") NULL
                              else if (shapes) sprintf("Configuration (%d %s)", n, what)
                              else sprintf("Centres of the %d %s", n, what)) +
        if (one) list(ggplot2::theme(axis.text.y = ggplot2::element_blank()),
                      ggplot2::coord_cartesian(clip = "off"))
        else ggplot2::coord_equal(clip = "off")
}
