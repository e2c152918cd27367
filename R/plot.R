#' Plot an interval MDS solution
#'
#' Draws the fitted configuration, a Shepard diagram, the stress history or
#' a bubble plot of the stress per point of an interval MDS solution obtained
#' with [imds()].
#'
#' @param x an object of class `"imds"`.
#' @param type which plot: `"config"` (the configuration), `"shepard"` (the
#'   Shepard diagram), `"history"` (the stress by iteration or
#'   evaluation), `"bubble"`
#'   (the centres, each a circle of area proportional to the object's share of
#'   the stress), `"starts"` (the normalized stress reached from each start,
#'   in increasing order), `"resplot"` (the residuals against the fitted
#'   distances) or `"stressplot"` (the stress per point of each object, in
#'   decreasing order). \pkg{smacof}'s names are accepted too, in any case
#'   (`"confplot"`, `"Shepard"`, `"bubbleplot"`), as are unique
#'   abbreviations of ours; anything else is an error naming `type` and
#'   listing the accepted values.
#' @param dims the two dimensions shown by the configuration and bubble
#'   plots, distinct integers between 1 and the number of dimensions. A one-dimensional
#'   solution is drawn as intervals along its single axis.
#' @param labels `TRUE` to write the object names (the row names of
#'   `x$conf`): up to 60 objects, at the centres of the shapes, a name that
#'   would overprint another moved up or down by up to three lines and left
#'   out when no line is free (no two names ever overprint);
#'   beyond, the centres are marked by points and named, in decreasing order
#'   of stress per point, as long as a name overprints none already written
#'   (at most 40). `FALSE` for none, or a character vector of `x$nobj`
#'   labels, all written (`""` or `NA` for an object left unnamed). Over a
#'   density (`style`) names are written only when `labels` is given, and
#'   then as beyond 60 objects: each at a dark point, at most 40, none
#'   overprinting another.
#' @param col colours. For `"config"` and `"bubble"` the colours of the
#'   objects, recycled over them (the fills of the shapes are a transparent
#'   shade of the same colour), or a palette: a function of the number of
#'   objects returning that many colours, such as [grDevices::hcl.colors()]
#'   or [grDevices::rainbow()]. The default gives every object its own
#'   colour at any number of objects (`hcl.colors(n, "Dark 3")`), the names
#'   written at the centres telling them apart; beyond 1000 objects the
#'   centres are drawn as small translucent points, so that where they crowd
#'   reads as density. In the density style the colours of the density,
#'   from none to the most: a palette function of the number of colours, or
#'   colours to ramp through (one colour ramps from white to it); by
#'   default white to dark blue. For `"shepard"` and `"resplot"` two colours, for the
#'   lower and the upper dissimilarities; for `"history"` and
#'   `"stressplot"` the colour of the line or points. `NULL` chooses the
#'   defaults.
#' @param shapes `TRUE` to draw the shapes in the configuration plot,
#'   `FALSE` for the centres alone, a low-ink view in which many objects
#'   stay apart: the same as `style = "shapes"` and `style = "points"`.
#'   `NULL` (the default) leaves the choice to `style`.
#' @param style how the configuration plot draws the objects: `"shapes"`
#'   (the boxes or discs, the intervals of a one-dimensional solution),
#'   `"points"` (the centres alone), `"density"` (the density of the
#'   centres) or `"auto"` (the default), which picks by the number of
#'   objects \eqn{n}: the shapes up to 100 objects (beyond, they fill the
#'   plane and merge into one block), the centres up to 5000 and their
#'   density beyond. Past a few thousand objects the points of a
#'   two-dimensional cloud run into one blot of ink at its core, however
#'   translucent, while a density still shows where the objects crowd and
#'   how they thin out; 5000 objects is also where [imds()] takes the
#'   landmark route by default, so that every fit on landmarks the default
#'   makes is drawn as a density. Unique abbreviations are accepted;
#'   anything else is an error naming `style` and listing the values.
#' @param landmarks for a fit on landmarks (`imds(..., landmarks = )`),
#'   whether the configuration plot marks the landmarks: `NULL` (the
#'   default) marks them in the density style only, `TRUE` in every style
#'   (an error for a fit that has none), `FALSE` never. They are drawn as
#'   small dark points (orange over a density, with a legend entry
#'   "landmarks" giving their number).
#' @param plot.type the name of a plot in \pkg{smacof}'s `plot()` methods,
#'   accepted in place of `type`: `"confplot"` is `"config"`, `"Shepard"` is
#'   `"shepard"`, `"bubbleplot"` is `"bubble"`, `"resplot"` and
#'   `"stressplot"` are the plots of the same names. `"histogram"` has no
#'   equivalent and is refused with an error that lists the accepted values.
#' @param plot.dim \pkg{smacof}'s name of `dims`, accepted in its place.
#' @param label.conf \pkg{smacof}'s list of label settings: its element
#'   `label` (`TRUE` or `FALSE`) is taken as `labels`; its other elements
#'   (`pos`, `col`, `cex`) are not used.
#' @param bubscale \pkg{smacof}'s scale of the bubbles of `"bubble"`: the
#'   largest circle is `0.3 * bubscale` inches in radius.
#' @param hull.conf,shepard.x,sphere \pkg{smacof}'s convex hulls of groups
#'   of objects, alternative abscissae of the Shepard diagram and circle of
#'   a spherical solution have no counterpart for interval fits: when given
#'   they are ignored, with one warning that names them.
#' @param ... further graphical parameters passed to [graphics::plot()] when
#'   the frame is set up, such as `main`, `xlab`, `ylab`, `xlim` or `ylim`.
#'
#' @details In the configuration plot every object is drawn as its shape
#'   projected on the two chosen dimensions: a box becomes the rectangle of
#'   its centre plus or minus its half-widths in those dimensions, a sphere
#'   the disc of its radius around its centre (a sphere projects to a disc of
#'   the same radius on any coordinate plane). The aspect ratio is 1, so
#'   distances read the same in every direction. Fills are semi-transparent so
#'   that overlaps stay visible; with many objects the labels are shrunk.
#'
#'   The density style (by default beyond 5000 objects) draws no shapes:
#'   boxes and spheres are not outlined, only their centres counted. In two
#'   dimensions it is the kernel density estimate of the centres of
#'   [graphics::smoothScatter()] (binned on a 256 x 256 grid by the
#'   \pkg{KernSmooth} package, a package R recommends; its colours the
#'   fourth root of the density, so that sparse regions stay visible), with
#'   the 100 centres in the sparsest places drawn as dots and the names
#'   chosen by `labels` at their centres. Without \pkg{KernSmooth} the
#'   centres are drawn as small translucent points instead, with a message.
#'   A one-dimensional solution is drawn as a histogram of its centres,
#'   the landmarks as a rug of ticks below it, without names.
#'
#'   The Shepard diagram plots, for every pair of objects, the lower
#'   dissimilarity against the fitted lower distance (the smallest distance
#'   between the two shapes) and the upper dissimilarity against the fitted
#'   upper distance (the largest distance). A perfect fit puts every point on
#'   the identity line; the interval stress is the sum of the squared vertical
#'   deviations from it.
#'
#'   The history plot shows the normalized stress (the raw stress when the
#'   normalized value is not available) from the starting configuration
#'   (step 0) to the last step, on a logarithmic axis when it spans more
#'   than a decade, and marks whether the method converged or stopped at its
#'   limit. A step is an iteration of the majorization solvers; the
#'   quasi-Newton methods (`"lbfgs"`, `"bfgs"` and the default `"auto"`)
#'   record the stress at every gradient evaluation, and the axis says
#'   "Evaluation".
#'
#'   The bubble plot marks each object's centre with a circle whose area is
#'   proportional to its stress per point (`x$spp`), so that the objects that
#'   carry most of the misfit stand out; the largest circle is 0.3 inches in
#'   radius (times `bubscale`). A one-dimensional solution puts the centres
#'   on rows, ordered as in the configuration plot.
#'
#'   The residual plot (smacof's `"resplot"`) shows, for every pair, the
#'   lower and the upper dissimilarity minus its fitted distance against
#'   that distance: a perfect fit puts every point on the zero line. The
#'   stress plot (smacof's `"stressplot"`) shows each object's stress per
#'   point in decreasing order, with a dashed line at the even share
#'   \eqn{100/n}.
#'
#'   The starts plot shows how many of the starts of a fit reached the
#'   configuration returned and how far the others stopped above it: each
#'   start's normalized stress, sorted, marked by how the start was made.
#'   Failed starts are left out. The configurations themselves, aligned to
#'   the one returned, are in `x$startconf`.
#'
#'   The view of one source of a fit of several sources ([imds_source()])
#'   carries the source's name in every title.
#'
#' @return `x`, invisibly.
#'
#' @seealso [imds()] for the fit.
#'
#' @examples
#' fit <- imds(idiss(oils), ndim = 2, model = "box")
#' plot(fit)
#' plot(fit, type = "shepard")
#' plot(fit, type = "history")
#' plot(fit, type = "bubble")
#' plot(fit, type = "starts")
#' plot(fit, plot.type = "Shepard")     # smacof's name of the plot
#' plot(fit, type = "resplot")
#' plot(fit, type = "stressplot")
#' fit3 <- imds(idiss(oils), ndim = 3, model = "box", nstart = 3)
#' plot(fit3, plot.dim = c(1, 3), label.conf = list(label = TRUE))
#'
#' # many objects: the centres, and the names that fit
#' set.seed(1)
#' big <- box_dist(matrix(rnorm(300), 150), matrix(runif(300, 0, 0.2), 150))
#' fit150 <- imds(big$lower, big$upper, method = "lbfgs")
#' plot(fit150)
#'
#' plot(fit150, style = "density")     # the density of the centres
#'
#' fit1 <- imds(idiss(oils), ndim = 1, model = "sphere")
#' plot(fit1)
#' plot(fit, col = grDevices::rainbow)   # a palette of one's own
#' @export
plot.imds <- function(x, type = c("config", "shepard", "history", "bubble",
                                  "starts", "resplot", "stressplot"),
                      dims = c(1, 2), labels = TRUE, col = NULL,
                      shapes = NULL,
                      style = c("auto", "shapes", "points", "density"),
                      landmarks = NULL, plot.type = NULL,
                      plot.dim = NULL, label.conf = NULL, bubscale = 1,
                      hull.conf = NULL, shepard.x = NULL, sphere = NULL, ...)
{
    smacofIgnored(hull.conf = hull.conf, shepard.x = shepard.x,
                  sphere = sphere)
    if (!is.numeric(bubscale) || length(bubscale) != 1L ||
        !is.finite(bubscale) || bubscale <= 0)
        argError("bubscale", "must be a single positive number")
    type <- plotResolveType(if (!missing(type)) type, plot.type)
    ## smacof's names of the dimensions and of the labels
    if (!is.null(plot.dim)) {
        if (!missing(dims) && !isTRUE(all.equal(dims, plot.dim)))
            argError("plot.dim", "and 'dims' ask for different dimensions")
        dims <- plot.dim
    }
    dimsGiven <- !missing(dims) || !is.null(plot.dim)
    dimsArg <- if (is.null(plot.dim)) "dims" else "plot.dim"
    labelsGiven <- !missing(labels) || !is.null(label.conf)
    if (!is.null(label.conf)) {
        if (!is.list(label.conf) || !is.logical(label.conf$label) ||
            length(label.conf$label) != 1L || is.na(label.conf$label))
            argError("label.conf", "must be a list with an element 'label', ",
                     "TRUE or FALSE (as in smacof)")
        if (!missing(labels) && !identical(labels, label.conf$label))
            argError("label.conf", "and 'labels' ask for different labels")
        labels <- label.conf$label
    }
    style <- plotStyle(style, shapes, x$nobj)
    lm <- plotLandmarks(x, landmarks, style)
    switch(type,
           config = {
               dims <- plotDims(dims, ncol(x$conf), !dimsGiven, dimsArg)
               ## over a density, names only when asked for
               labs <- if (style == "density" && !labelsGiven) NULL
                       else plotLabels(labels, x$conf)
               if (length(dims) == 1L && style == "density")
                   plotDensity1(x, lm, col, ...)
               else if (length(dims) == 1L)
                   plotConfig1(x, labs, col, style == "shapes", lm, ...)
               else if (style == "density")
                   plotDensity2(x, dims, labs, col, lm, ...)
               else
                   plotConfig2(x, dims, labs, col, style == "shapes", lm, ...)
           },
           bubble = {
               dims <- plotDims(dims, ncol(x$conf), !dimsGiven, dimsArg)
               plotBubble(x, dims, plotLabels(labels, x$conf), col,
                          0.3 * bubscale, ...)
           },
           shepard = plotShepard(x, col, ...),
           history = plotHistory(x, col, ...),
           starts = plotStarts(x, col, ...),
           resplot = plotResiduals(x, col, ...),
           stressplot = plotStressPerPoint(x, plotLabels(labels, x$conf), col,
                                           ...))
    invisible(x)
}

## smacof's plot arguments that mean nothing for an interval fit: one
## warning naming those given, rather than one from every graphics call
## they would reach through `...`.
smacofIgnored <- function(...)
{
    given <- names(Filter(Negate(is.null), list(...)))
    if (length(given))
        warning(sprintf("%s: smacof's %s %s no counterpart for interval fits and %s ignored",
                        "plot()", paste0("'", given, "'", collapse = ", "),
                        if (length(given) == 1L) "has" else "have",
                        if (length(given) == 1L) "is" else "are"),
                call. = FALSE)
    invisible(given)
}

## The plot asked for by `type` (NULL when not given) or smacof's
## `plot.type`: the configuration by default, an error when the two differ.
plotResolveType <- function(type, plot.type, types = PLOT_TYPES)
{
    given <- !is.null(type)
    type <- if (given) plotTypeAlias(type, "type", types) else "config"
    if (!is.null(plot.type)) {
        alias <- plotTypeAlias(plot.type, "plot.type", types)
        if (given && !identical(type, alias))
            stop(gettextf("'type' (\"%s\") and 'plot.type' (\"%s\") ask for different plots",
                          type, plot.type), call. = FALSE)
        type <- alias
    }
    type
}

## smacof's names of its plots, in any case, and ours: the plot they ask
## for, or an error naming the argument and listing the accepted values.
PLOT_TYPES <- c("config", "shepard", "history", "bubble", "starts", "resplot",
                "stressplot")
PLOT_TYPE_ALIASES <- c(confplot = "config", Shepard = "shepard",
                       bubbleplot = "bubble", resplot = "resplot",
                       stressplot = "stressplot", histogram = NA)

plotTypeAlias <- function(type, arg, types = PLOT_TYPES)
{
    if (!is.character(type) || length(type) != 1L || is.na(type))
        argError(arg, "must be a single string")
    aliases <- PLOT_TYPE_ALIASES[is.na(PLOT_TYPE_ALIASES) |
                                 PLOT_TYPE_ALIASES %in% types]
    known <- names(aliases)[!is.na(aliases)]
    accepted <- unique(c(known, types))
    quoted <- function(v) paste0("\"", v, "\"", collapse = ", ")
    if (type %in% types)
        return(type)
    i <- match(tolower(type), tolower(names(aliases)))
    if (is.na(i)) {
        ## a unique beginning of one of ours, as match.arg() allows
        j <- pmatch(type, types)
        if (!is.na(j))
            return(types[j])
        argError(arg, sprintf("must be one of %s, not \"%s\"",
                              quoted(accepted), type))
    }
    to <- aliases[[i]]
    if (is.na(to))
        argError(arg, sprintf(
            "\"%s\" has no equivalent for interval fits: use one of %s",
            type, quoted(accepted)))
    to
}

## The dimensions to draw: `dims` as checked by plotCheckDims(), or the
## single dimension of a one-dimensional solution when dims was not given.
## `arg` is the argument the user gave them as (smacof's `plot.dim`).
plotDims <- function(dims, ndim, defaulted, arg = "dims")
    plotCheckDims(if (ndim == 1L && defaulted) 1L else dims, ndim, arg)

## Validates the dimensions to show: two distinct integers in 1..ndim, or the
## single dimension of a one-dimensional solution.
plotCheckDims <- function(dims, ndim, arg = "dims")
{
    if (!is.numeric(dims) || !all(is.finite(dims)) || any(dims != round(dims)))
        argError(arg, "must be integer dimension numbers")
    dims <- as.integer(dims)
    if (ndim == 1L) {
        if (!identical(dims, 1L))
            stop("the solution has one dimension: '", arg, "' must be 1",
                 call. = FALSE)
        return(dims)
    }
    if (length(dims) != 2L)
        argError(arg, "must give two dimensions")
    if (dims[1L] == dims[2L])
        stop("the two dimensions in '", arg, "' must differ", call. = FALSE)
    if (any(dims < 1L | dims > ndim))
        argError(arg, "must lie between 1 and ", ndim, ", the number of ",
                 "dimensions")
    dims
}

## The labels to write: NULL for none, else one per object (NA or "" for
## an object left unlabelled). The objects' own names beyond LABEL_ALL
## objects carry the attribute "pick": the plot then writes only those it
## can without overprinting (see plotPickLabels()).
LABEL_ALL <- 60L
plotLabels <- function(labels, conf)
{
    n <- nrow(conf)
    if (isTRUE(labels)) {
        labs <- rownames(conf)
        if (is.null(labs)) labs <- as.character(seq_len(n))
        if (n > LABEL_ALL) attr(labs, "pick") <- TRUE
        labs
    } else if (isFALSE(labels) || is.null(labels)) {
        NULL
    } else {
        if ((!is.character(labels) && !is.factor(labels) && !is.numeric(labels)) ||
            length(labels) != n)
            stop(gettextf("'labels' must be TRUE, FALSE or %d labels", n),
                 call. = FALSE)
        labs <- as.character(labels)
        labs[is.na(labs)] <- ""
        labs
    }
}

## Which labels to write among many: in order of priority (the objects
## with the largest stress per point first, those that most need a look),
## each label whose box, w wide and h high around (x, y), overlaps none
## already chosen, at most `most` of them. Coordinates in user units.
plotPickLabels <- function(x, y, w, h, priority, most = 40L)
{
    keep <- logical(length(x))
    w <- rep_len(w, length(x))
    h <- rep_len(h, length(x))
    for (i in order(priority, decreasing = TRUE)) {
        if (sum(keep) >= most) break
        if (!any(keep & abs(x - x[i]) < (w + w[i]) / 2 &
                 abs(y - y[i]) < (h + h[i]) / 2))
            keep[i] <- TRUE
    }
    keep
}

## Half-extents of the shapes, an n x ndim matrix: the half-widths of the
## boxes, or the radius repeated in every dimension for spheres.
plotExtent <- function(x)
{
    if (shape(x$model)$perDimension)
        as.matrix(x$halfwidth)
    else
        matrix(x$radius, nrow(x$conf), ncol(x$conf))
}

## The objects' colours: `col` recycled, or a palette function called for
## n colours; by default one colour each at any n, hues spread evenly.
plotColours <- function(col, n)
{
    if (is.null(col))
        col <- grDevices::hcl.colors(n, "Dark 3")
    else if (is.function(col))
        col <- col(n)
    known <- length(col) && !anyNA(col) &&
        tryCatch(is.matrix(grDevices::col2rgb(col)), error = function(e) FALSE)
    if (!known)
        argError("col", "must be colours, or a palette function of the ",
                 "number of objects")
    rep_len(col, n)
}

## Beyond DENSE objects the centres are small translucent points: where
## thousands crowd, the ink reads as their density.
DENSE <- 1000L
plotCentreStyle <- function(col, n)
{
    if (n <= DENSE)
        return(list(col = col, cex = 0.7))
    list(col = grDevices::adjustcolor(col, alpha.f = max(0.15, sqrt(DENSE / n) / 2)),
         cex = 0.45)
}

## How the configuration plot draws the objects: the style asked for, or
## the one `shapes` (TRUE or FALSE) asks for; "auto" picks by n. The
## shapes up to SHAPES_NOBJ objects (beyond, they merge into one block);
## the centres up to DENSITY_NOBJ (beyond, the points of a 2-D cloud run
## into one blot at its core: seen at 2000 to 100 000 objects of a
## landmark fit, readable at 5000, a blot from 20 000) and their density
## beyond, where the default fit is on landmarks.
PLOT_STYLES <- c("auto", "shapes", "points", "density")
SHAPES_NOBJ <- 100L
DENSITY_NOBJ <- 5000L
plotStyle <- function(style, shapes, n)
{
    style <- checkChoice(style, PLOT_STYLES, "style")
    if (!is.null(shapes)) {
        checkFlag(shapes, "shapes")
        if (style == "auto")
            return(if (shapes) "shapes" else "points")
        if (shapes != (style == "shapes"))
            stop(gettextf("'shapes' (%s) and 'style' (\"%s\") ask for different plots",
                          shapes, style), call. = FALSE)
    }
    if (style != "auto")
        style
    else if (n <= SHAPES_NOBJ) "shapes"
    else if (n <= DENSITY_NOBJ) "points"
    else "density"
}

## The landmarks to mark, as indices of objects, or NULL: those of a fit
## on landmarks in the density style unless `landmarks` says otherwise.
plotLandmarks <- function(x, landmarks, style)
{
    lm <- unname(x[["landmarks"]])
    if (is.null(landmarks))
        return(if (style == "density") lm)
    checkFlag(landmarks, "landmarks")
    if (landmarks && is.null(lm))
        argError("landmarks", "is TRUE but the fit was not made on landmarks")
    if (landmarks) lm
}

## The landmarks as small dark points (orange over a density), with a
## legend entry that gives their number.
LANDMARK_COL <- "#D35400"
plotMarkLandmarks <- function(cx, cy, lm, col = "grey10")
{
    if (!length(lm))
        return(invisible())
    graphics::points(cx[lm], cy[lm], pch = 16, cex = 0.3, col = col)
    graphics::legend("topright", bty = "n", inset = 0.01, cex = 0.8, pch = 16,
                     pt.cex = 0.8, col = col,
                     legend = sprintf("landmarks (%d)", length(lm)))
}

## The colours of a density, from none to the most: `col` a palette
## function, colours to ramp through (from white when one), or by default
## white to dark blue (smoothScatter()'s own). A function of the number of
## colours.
densityRamp <- function(col)
{
    if (is.function(col))
        return(col)
    if (is.null(col))
        col <- c("white", grDevices::blues9)
    known <- length(col) && !anyNA(col) &&
        tryCatch(is.matrix(grDevices::col2rgb(col)), error = function(e) FALSE)
    if (!known)
        argError("col", "must be colours, or a palette function of the ",
                 "number of colours")
    grDevices::colorRampPalette(c(if (length(col) == 1L) "white", col))
}

## Bins of a histogram of n centres along each axis: about sqrt(n) / 2,
## between 20 and 100.
densityBins <- function(n) as.integer(min(100, max(20, round(sqrt(n) / 2))))

## KernSmooth bins the kernel density of smoothScatter(); a function of its
## own so that the tests can take it away.
densityAvailable <- function() requireNamespace("KernSmooth", quietly = TRUE)

## A title, with the name of the source for the view of one source of a fit
## of several.
plotTitle <- function(x, main)
{
    src <- x[["source"]]              # exactly: x$source would match x$sources
    if (is.null(src)) main else sprintf("%s, source %s", main, src)
}

## The half-extents of the outermost shapes of any fit, n x ndim: those of
## the last level of a nested fit, else as plotExtent().
plotOuterExtent <- function(x)
{
    if (inherits(x, "imds_nested"))
        nestedExtent(x, x$nlevel, seq_len(ncol(x$conf)))
    else plotExtent(x)
}

## Label size and line width shrink as the configuration fills up.
plotLabelCex <- function(n) min(0.9, max(0.45, 0.9 * sqrt(20 / n)))
plotBorderLwd <- function(n) if (n <= 30L) 1.5 else if (n <= 60L) 1 else 0.6
plotFillAlpha <- function(n) if (n <= 30L) 0.22 else 0.12

## Sets up the plotting region with the defaults unless `...` overrides them.
## (The formals have names that no graphical parameter abbreviates to.)
plotFrame <- function(.x, .y, .defaults, ...)
{
    args <- utils::modifyList(.defaults, list(...))
    do.call(graphics::plot, c(list(x = .x, y = .y, type = "n"), args))
}

plotConfig2 <- function(x, dims, labs, col, shapes, lm = NULL, ...)
{
    ctr <- x$conf[, dims, drop = FALSE]
    ext <- plotExtent(x)[, dims, drop = FALSE]
    if (!shapes) ext[] <- 0
    n <- nrow(ctr)
    col <- plotColours(col, n)
    fill <- grDevices::adjustcolor(col, alpha.f = plotFillAlpha(n))
    lwd <- plotBorderLwd(n)
    box <- shape(x$model)$perDimension
    pick <- isTRUE(attr(labs, "pick"))
    written <- !is.null(labs) && !pick
    ## in the view of one source, the objects it lacks: placed by the other
    ## sources, drawn as dashed grey outlines
    lack <- if (!is.null(x[["measured"]])) !x[["measured"]] else logical(n)
    fill[lack] <- NA
    col[lack] <- "grey55"
    lty <- ifelse(lack, 2L, 1L)

    ## only labels with room are written when picking: they can be larger
    cex <- if (pick) 0.7 else plotLabelCex(n)
    xr <- range(ctr[, 1L] - ext[, 1L], ctr[, 1L] + ext[, 1L])
    yr <- range(ctr[, 2L] - ext[, 2L], ctr[, 2L] + ext[, 2L])
    if (!is.null(labs)) {
        ## widen the x range so that no label centred near the edge is cut:
        ## with asp = 1 one inch is worth the larger of the two axis ranges
        ## over the plot region's width or height
        upi <- max(diff(xr) / graphics::par("pin")[1L],
                   diff(yr) / graphics::par("pin")[2L])
        half <- graphics::strwidth(ifelse(is.na(labs), "", labs),
                                   units = "inches", cex = cex) / 2 * upi
        xr <- range(xr, ctr[, 1L] - half, ctr[, 1L] + half)
        if (pick) yr[2L] <- yr[2L] + 2 * cex * graphics::par("csi") * upi
    }
    what <- if (box) "boxes" else "spheres"
    plotFrame(xr, yr,
              list(asp = 1, xlab = paste("Dimension", dims[1L]),
                   ylab = paste("Dimension", dims[2L]),
                   main = plotTitle(x, if (shapes) sprintf("Configuration (%d %s)", n, what)
                                       else sprintf("Centres of the %d %s", n, what))),
              ...)
    graphics::abline(h = 0, v = 0, col = "grey85", lty = 3)
    if (shapes && box) {
        graphics::rect(ctr[, 1L] - ext[, 1L], ctr[, 2L] - ext[, 2L],
                       ctr[, 1L] + ext[, 1L], ctr[, 2L] + ext[, 2L],
                       col = fill, border = col, lwd = lwd, lty = lty)
    } else if (shapes) {
        ## All discs in one polygon() call, separated by NA.
        a <- c(seq(0, 2 * pi, length.out = 73L), NA)
        r <- ext[, 1L]
        graphics::polygon(c(outer(cos(a), r) + rep(ctr[, 1L], each = 74L)),
                          c(outer(sin(a), r) + rep(ctr[, 2L], each = 74L)),
                          col = fill, border = col, lwd = lwd, lty = lty)
    }
    if (any(lack))
        graphics::legend("bottomright", bty = "n", cex = 0.8, lty = 2L,
                         col = "grey55", legend = sprintf(
                             "not measured in this source (%d)", sum(lack)))
    if (written) {
        plotSpreadLabels(ctr[, 1L], ctr[, 2L], labs, cex)
        plotMarkLandmarks(ctr[, 1L], ctr[, 2L], lm)
        return(invisible())
    }
    dot <- plotCentreStyle(col, n)
    graphics::points(ctr[, 1L], ctr[, 2L], pch = 16,
                     cex = if (shapes) 0.5 else dot$cex, col = dot$col)
    plotMarkLandmarks(ctr[, 1L], ctr[, 2L], lm)
    if (pick)
        plotNameAbove(ctr[, 1L], ctr[, 2L], labs, cex, x$spp)
}

## A label above its point, for the objects that can be named without
## overprinting, by stress per point.
plotNameAbove <- function(cx, cy, labs, cex, spp)
{
    w <- graphics::strwidth(labs, cex = cex)
    h <- 1.2 * graphics::strheight("Mg", cex = cex)
    ly <- cy + 0.8 * h
    keep <- plotPickLabels(cx, ly, w, h, spp)
    graphics::text(cx[keep], ly[keep], labs[keep], cex = cex, xpd = NA)
    invisible(keep)
}

## The density of the centres in the plane of two dimensions, on the frame
## of the centres: smoothScatter()'s image added to it (the 100 centres in
## the sparsest places as dots), the landmarks over it, then the names.
## Without KernSmooth, translucent points stand for it.
plotDensity2 <- function(x, dims, labs, col, lm, ...)
{
    cx <- x$conf[, dims[1L]]
    cy <- x$conf[, dims[2L]]
    n <- length(cx)
    ramp <- densityRamp(col)
    what <- shape(x$model)$plural
    cex <- 0.7
    yr <- range(cy)
    if (!is.null(labs)) {
        ## room above the top centres for a line of names
        upi <- max(diff(range(cx)) / graphics::par("pin")[1L],
                   diff(yr) / graphics::par("pin")[2L])
        yr[2L] <- yr[2L] + 2 * cex * graphics::par("csi") * upi
    }
    plotFrame(range(cx), yr,
              list(asp = 1, xlab = paste("Dimension", dims[1L]),
                   ylab = paste("Dimension", dims[2L]),
                   main = plotTitle(x, sprintf("Density of the centres of the %d %s",
                                               n, what))),
              ...)
    if (densityAvailable()) {
        graphics::smoothScatter(cx, cy, nbin = 256L, colramp = ramp,
                                nrpoints = 100L, add = TRUE,
                                postPlotHook = NULL, useRaster = TRUE)
    } else {
        message("the density of the centres needs the KernSmooth package: ",
                "drawn as translucent points")
        dot <- plotCentreStyle(ramp(9L)[9L], n)
        graphics::points(cx, cy, pch = 16, cex = dot$cex, col = dot$col)
    }
    graphics::abline(h = 0, v = 0, col = "grey85", lty = 3)
    plotMarkLandmarks(cx, cy, lm, LANDMARK_COL)
    if (!is.null(labs)) {
        keep <- !is.na(labs) & nzchar(labs)
        keep[keep] <- plotNameAbove(cx[keep], cy[keep], labs[keep], cex,
                                    x$spp[keep])
        graphics::points(cx[keep], cy[keep], pch = 16, cex = 0.4, col = "grey10")
    }
}

## A one-dimensional solution as the histogram of its centres, the
## landmarks as a rug of ticks.
plotDensity1 <- function(x, lm, col, ...)
{
    ctr <- x$conf[, 1L]
    n <- length(ctr)
    h <- graphics::hist(ctr, breaks = densityBins(n), plot = FALSE)
    k <- length(h$breaks)
    fill <- densityRamp(col)(9L)[6L]
    what <- if (shape(x$model)$perDimension) "intervals" else "spheres"
    plotFrame(range(h$breaks), c(0, max(h$counts)),
              list(xlab = "Dimension 1", ylab = "Objects",
                   main = plotTitle(x, sprintf("Centres of the %d %s (histogram)",
                                               n, what))),
              ...)
    graphics::rect(h$breaks[-k], 0, h$breaks[-1L], h$counts, col = fill,
                   border = "white", lwd = 0.5)
    if (length(lm)) {
        graphics::rug(ctr[lm], ticksize = 0.02, col = LANDMARK_COL)
        graphics::legend("topright", bty = "n", inset = 0.01, cex = 0.8,
                         lty = 1, col = LANDMARK_COL,
                         legend = sprintf("landmarks (%d)", length(lm)))
    }
}

## Writes the labels at the centres; a label that would overprint one
## already written moves up or down by whole lines, and its centre is then
## marked by a point joined to the label by a thin line; one that finds no
## free place is not written. No two labels overprint, at any n.
plotSpreadLabels <- function(x, y, labs, cex)
{
    w <- graphics::strwidth(labs, cex = cex)
    h <- 1.4 * graphics::strheight("Mg", cex = cex)
    shifts <- c(0, 1, -1, 2, -2, 3, -3)
    ly <- y
    done <- logical(length(x))
    for (i in seq_along(x)) {
        if (is.na(labs[i]) || !nzchar(labs[i])) next
        for (s in shifts) {
            yi <- y[i] + s * h
            hit <- done & abs(x - x[i]) < (w + w[i]) / 2 & abs(ly - yi) < h
            if (!any(hit)) {
                ly[i] <- yi
                done[i] <- TRUE
                break
            }
        }
    }
    ## a label with no free place within three lines is left out (its
    ## centre marked), rather than written over another
    if (any(!done)) {
        graphics::points(x[!done], y[!done], pch = 16, cex = 0.4,
                         col = "grey20")
        labs[!done] <- ""
    }
    moved <- done & ly != y
    if (any(moved)) {
        ## the leader stops half a line short of the label's centre
        graphics::segments(x[moved], y[moved],
                           x[moved], ly[moved] - sign(ly[moved] - y[moved]) * h / 2,
                           col = "grey40", lwd = 0.7)
        graphics::points(x[moved], y[moved], pch = 16, cex = 0.4, col = "grey20")
    }
    graphics::text(x, ly, labs, cex = cex, xpd = NA)
    invisible(ly)
}

## A one-dimensional solution: each object is an interval on the axis, drawn
## on its own row, the rows ordered by the centres.
plotConfig1 <- function(x, labs, col, shapes, lm = NULL, ...)
{
    ctr <- x$conf[, 1L]
    ext <- plotExtent(x)[, 1L]
    if (!shapes) ext[] <- 0
    n <- length(ctr)
    col <- plotColours(col, n)
    o <- order(ctr)
    row <- integer(n)
    row[o] <- seq_len(n)
    lo <- ctr - ext
    hi <- ctr + ext
    cex <- if (isTRUE(attr(labs, "pick"))) 0.7 else plotLabelCex(n)

    xlim <- range(lo, hi)
    if (!is.null(labs)) {
        ## room on the right for the labels of the outermost intervals
        xlim[2L] <- xlim[2L] + 0.02 * diff(xlim) +
            max(graphics::strwidth(labs, units = "inches", cex = cex)) /
            graphics::par("pin")[1L] * diff(xlim) * 1.1
    }
    what <- if (shape(x$model)$perDimension) "intervals" else "spheres"
    plotFrame(xlim, c(0.5, n + 0.5),
              list(yaxt = "n", xlab = "Dimension 1",
                   ylab = "Objects, ordered by centre",
                   main = plotTitle(x, if (shapes) sprintf("Configuration (%d %s)", n, what)
                                       else sprintf("Centres of the %d %s", n, what))),
              ...)
    graphics::abline(v = 0, col = "grey85", lty = 3)
    if (shapes)
        graphics::segments(lo, row, hi, row, col = col,
                           lwd = if (n <= 30L) 4 else if (n <= 60L) 2.5 else 1.5,
                           lend = 1)
    dot <- plotCentreStyle(col, n)
    graphics::points(ctr, row, pch = if (shapes) "|" else 16,
                     col = if (shapes) "black" else dot$col,
                     cex = if (n <= 30L) 0.9 else min(0.5, dot$cex))
    plotMarkLandmarks(ctr, row, lm)
    if (!is.null(labs)) {
        keep <- !is.na(labs) & nzchar(labs)
        ## a label takes the height of a line of text: name, by stress per
        ## point, the objects whose labels do not overprint (all of them
        ## when there is room), at most 40 beyond LABEL_ALL objects
        w <- graphics::strwidth(labs, cex = cex)
        h <- rep(1.2 * graphics::strheight("Mg", cex = cex), n)
        keep <- keep & plotPickLabels(hi + w / 2, row, w, h,
                                      ifelse(keep, x$spp, -Inf),
                                      if (isTRUE(attr(labs, "pick"))) 40L
                                      else n)
        graphics::text(hi[keep], row[keep], labs[keep], pos = 4, cex = cex,
                       offset = 0.3)
    }
}

## The points of m pairs, lower and upper bounds in two colours (col, by
## default blue and red): fewer, bolder points for small problems, small
## translucent ones for thousands of pairs. list(col, pcol (translucent),
## cex).
pairPoints <- function(m, col)
{
    if (is.null(col))
        col <- c("#2B5C8A", "#C0392B")
    col <- rep_len(col, 2L)
    alpha <- max(0.2, min(0.85, sqrt(100 / max(m, 1))))
    list(col = col, pcol = grDevices::adjustcolor(col, alpha.f = alpha),
         cex = max(0.35, min(1, sqrt(200 / max(m, 1)))))
}

## The pairs i < j that a Shepard diagram or a residual plot draws, with
## their dissimilarities and fitted distances: list(i, j, dl, du, fl, fu).
## Every pair of a fit that holds its n x n matrices; a large landmark fit
## holds none, and of its n (n - 1) / 2 pairs PLOT_PAIRS drawn at random
## (from a stream of the package's own, the user's left alone) stand for
## them, their values formed for those pairs only.
PLOT_PAIRS <- 20000L
pairValues <- function(x)
{
    if (!is.null(x$lowerDiss) && !is.null(x$lowerDist)) {
        up <- which(upper.tri(x$lowerDiss), arr.ind = TRUE)
        return(list(i = up[, 1L], j = up[, 2L],
                    dl = x$lowerDiss[up], du = x$upperDiss[up],
                    fl = x$lowerDist[up], fu = x$upperDist[up]))
    }
    n <- x$nobj
    k <- min(PLOT_PAIRS, n * (n - 1) / 2)
    ij <- withSeed(AUTO_SEED, AUTO_KINDS, drawPairs(n, k))
    ij <- cbind(pmin(ij[, 1L], ij[, 2L]), pmax(ij[, 1L], ij[, 2L]))
    i <- ij[, 1L]
    j <- ij[, 2L]
    ## the distances of the shapes, pair by pair
    X <- unname(as.matrix(x$conf))
    e <- abs(X[i, , drop = FALSE] - X[j, , drop = FALSE])
    if (shape(x$model)$perDimension) {
        H <- unname(as.matrix(x$halfwidth))
        w <- H[i, , drop = FALSE] + H[j, , drop = FALSE]
        fl <- sqrt(rowSums(pmax(e - w, 0)^2))
        fu <- sqrt(rowSums((e + w)^2))
    } else {
        r <- unname(x$radius)
        ce <- sqrt(rowSums(e^2))
        fl <- pmax(ce - r[i] - r[j], 0)
        fu <- ce + r[i] + r[j]
    }
    ## the dissimilarities: from the table the fit keeps, or its matrices
    d <- x$data
    if (inherits(d, "idiss") && !is.null(.subset2(d, "centre")) &&
        is.null(.subset2(d, "lower"))) {
        p2 <- .subset2(d, "tableScale")
        if (is.null(p2))
            p2 <- 1
        C <- unname(.subset2(d, "centre")) / p2
        Hd <- unname(.subset2(d, "halfwidth")) / p2
        a <- abs(C[i, , drop = FALSE] - C[j, , drop = FALSE])
        w <- Hd[i, , drop = FALSE] + Hd[j, , drop = FALSE]
        dl <- sqrt(rowSums(pmax(a - w, 0)^2)) * p2
        du <- sqrt(rowSums((a + w)^2)) * p2
    } else {
        m <- fitDissimilarities(x)
        dl <- m$lower[ij]
        du <- m$upper[ij]
    }
    list(i = i, j = j, dl = dl, du = du, fl = fl, fu = fu)
}

plotShepard <- function(x, col, ...)
{
    pv <- pairValues(x)
    dl <- pv$dl
    du <- pv$du
    fl <- pv$fl
    fu <- pv$fu
    style <- pairPoints(length(dl), col)
    col <- style$col
    cex <- style$cex
    pcol <- style$pcol

    lim <- range(0, dl, du, fl, fu, finite = TRUE)
    plotFrame(lim, lim,
              list(xlab = "Dissimilarity", ylab = "Fitted distance",
                   main = plotTitle(x, "Shepard diagram")),
              ...)
    graphics::abline(0, 1, col = "grey50", lty = 2)
    graphics::points(dl, fl, pch = 16, cex = cex, col = pcol[1L])
    graphics::points(du, fu, pch = 17, cex = cex, col = pcol[2L])
    graphics::legend("topleft",
                     legend = c("lower", "upper", "identity"),
                     col = c(col, "grey50"), pch = c(16, 17, NA),
                     lty = c(NA, NA, 2), bty = "n", inset = 0.02)
    if (plotHasNorm(x))
        graphics::mtext(sprintf("normalized stress %.4g", x$stress.norm),
                        side = 3, line = 0.25, cex = 0.8, adj = 1)
}

plotHistory <- function(x, col, ...)
{
    s <- x$history
    raw <- x$stress.raw
    norm <- plotHasNorm(x) && length(raw) == 1L && is.finite(raw) && raw > 0
    if (norm)
        s <- s * (x$stress.norm / raw)
    it <- seq_along(s) - 1L
    pos <- s[is.finite(s) & s > 0]
    logy <- length(pos) == length(s) && length(s) > 1L &&
        max(pos) / min(pos) > 10
    if (is.null(col))
        col <- "#2B5C8A"

    plotFrame(range(it), if (logy) range(s) else range(0, s, finite = TRUE),
              list(log = if (logy) "y" else "",
                   xlab = historyUnit(x$method),
                   ylab = if (norm) "Normalized stress" else "Stress",
                   main = plotTitle(x, "Stress history")),
              ...)
    graphics::lines(it, s, col = col[1L], lwd = 1.5)
    if (length(s) <= 60L)
        graphics::points(it, s, pch = 16, cex = 0.6, col = col[1L])
    last <- length(s)
    conv <- isTRUE(x$converged)
    graphics::points(it[last], s[last], pch = 21, cex = 1.6, lwd = 2,
                     col = if (conv) "#1B7837" else "#C0392B", bg = "white")
    steps <- tolower(historyUnit(x$method, plural = it[last] != 1L))
    note <- if (conv)
                sprintf("converged after %d %s", it[last], steps)
            else
                sprintf("stopped after %d %s (not converged)", it[last], steps)
    graphics::legend("topright", legend = c(note,
                                          sprintf("final %s %.4g",
                                                  if (norm) "normalized stress"
                                                  else "stress", s[last])),
                     pch = c(21, NA), pt.cex = 1.4, pt.lwd = 2,
                     col = c(if (conv) "#1B7837" else "#C0392B", NA),
                     bty = "n", inset = 0.02)
}

## Normalized stress of every start that did not fail, in increasing order,
## with a symbol and colour per kind of start.
plotStarts <- function(x, col, ...)
{
    st <- x$starts
    st <- st[is.finite(st$stress.norm), , drop = FALSE]
    st <- st[order(st$stress.norm), , drop = FALSE]
    kinds <- unique(st$init)
    if (is.null(col))
        col <- c("#2B5C8A", "#C0392B", "#1B7837", "#8E44AD", "#D35400",
                 "#7F8C8D")
    col <- rep_len(col, length(kinds))
    k <- match(st$init, kinds)
    pch <- 15L + (seq_along(kinds) - 1L) %% 4L
    s <- st$stress.norm
    logy <- all(s > 0) && max(s) / min(s) > 10
    plotFrame(c(1, max(2, nrow(st))), range(s),
              list(log = if (logy) "y" else "", xlab = "Start (by stress)",
                   ylab = "Normalized stress",
                   main = if (nrow(st) == 1L) "Stress of the single start"
                          else sprintf("Stress by start (%d starts)", nrow(st))),
              ...)
    graphics::abline(h = min(s), col = "grey70", lty = 2)
    graphics::points(seq_along(s), s, pch = pch[k], col = col[k])
    graphics::legend("topleft", legend = kinds, pch = pch, col = col,
                     bty = "n", inset = 0.02)
}

plotHasNorm <- function(x)
    length(x$stress.norm) == 1L && is.finite(x$stress.norm)

## Radii, in inches, of circles whose areas are proportional to the shares
## of the stress, the largest `inches` in radius.
bubbleRadii <- function(spp, inches = 0.3)
{
    r <- sqrt(pmax(spp, 0))
    if (!(max(r) > 0)) return(rep(inches / 4, length(r)))
    inches * r / max(r)
}

## The centres, each drawn as a circle of area proportional to the object's
## share of the stress (stress per point), labelled at its centre.
plotBubble <- function(x, dims, labs, col, inches = 0.3, ...)
{
    n <- nrow(x$conf)
    one <- length(dims) == 1L
    cx <- x$conf[, dims[1L]]
    cy <- if (one) {
              row <- integer(n)
              row[order(cx)] <- seq_len(n)
              row
          } else x$conf[, dims[2L]]
    rad <- bubbleRadii(x$spp, inches)
    col <- plotColours(col, n)
    fill <- grDevices::adjustcolor(col, alpha.f = 0.3)
    cex <- if (isTRUE(attr(labs, "pick"))) 0.7 else plotLabelCex(n)

    ## room for the largest circle, r inches, around the outermost centres:
    ## with u user units per inch, a span s on a side of pin inches needs
    ## s + 2 r u <= pin u, that is u >= s / (pin - 2 r); with asp = 1 both
    ## axes share the larger u
    xr <- range(cx)
    yr <- if (one) c(0.5, n + 0.5) else range(cy)
    pin <- graphics::par("pin")
    r <- max(rad)
    upi <- diff(xr) / (pin[1L] - 2 * r)
    if (!one)
        upi <- max(upi, diff(yr) / (pin[2L] - 2 * r))
    if (!(upi > 0)) upi <- 1 / pin[1L]
    xr <- xr + c(-r, r) * upi
    if (!one) yr <- yr + c(-r, r) * upi
    defaults <- list(xlab = paste("Dimension", dims[1L]),
                     ylab = if (one) "" else paste("Dimension", dims[2L]),
                     main = plotTitle(x, "Stress per point (bubble area)"))
    if (one) defaults$yaxt <- "n" else defaults$asp <- 1
    plotFrame(xr, yr, defaults, ...)
    graphics::abline(h = if (!one) 0, v = 0, col = "grey85", lty = 3)
    ## largest circles first, so that the small ones stay on top
    o <- order(rad, decreasing = TRUE)
    graphics::symbols(cx[o], cy[o], circles = rad[o], inches = max(rad),
                      add = TRUE, fg = col[o], bg = fill[o])
    if (is.null(labs) || isTRUE(attr(labs, "pick"))) {
        graphics::points(cx, cy, pch = 16, cex = 0.4, col = col)
        if (!is.null(labs)) {
            w <- graphics::strwidth(labs, cex = cex)
            h <- 1.2 * graphics::strheight("Mg", cex = cex)
            keep <- plotPickLabels(cx, cy, w, h, x$spp)
            graphics::text(cx[keep], cy[keep], labs[keep], cex = cex, xpd = NA)
        }
    } else
        plotSpreadLabels(cx, cy, labs, cex)
}

## smacof's residual plot: for every pair, dissimilarity minus fitted
## distance against the fitted distance, lower and upper bounds apart; a
## perfect fit puts every point on the zero line.
plotResiduals <- function(x, col, ...)
{
    pv <- pairValues(x)
    fl <- pv$fl
    fu <- pv$fu
    rl <- pv$dl - fl
    ru <- pv$du - fu
    style <- pairPoints(length(fl), col)
    col <- style$col
    cex <- style$cex
    pcol <- style$pcol
    big <- max(abs(c(rl, ru)), na.rm = TRUE)
    if (!(big > 0)) big <- 1
    plotFrame(range(0, fl, fu, finite = TRUE), c(-big, big),
              list(xlab = "Fitted distance",
                   ylab = "Residual (dissimilarity - distance)",
                   main = plotTitle(x, "Residual plot")),
              ...)
    graphics::abline(h = 0, col = "grey50", lty = 2)
    graphics::points(fl, rl, pch = 16, cex = cex, col = pcol[1L])
    graphics::points(fu, ru, pch = 17, cex = cex, col = pcol[2L])
    graphics::legend("topright", legend = c("lower", "upper"), col = col,
                     pch = c(16, 17), bty = "n", inset = 0.02)
}

## smacof's stress plot: the stress per point of every object in percent,
## in decreasing order, the objects named where their names do not
## overprint.
plotStressPerPoint <- function(x, labs, col, ...)
{
    n <- length(x$spp)
    o <- order(x$spp, decreasing = TRUE)
    s <- unname(x$spp[o])
    if (is.null(col))
        col <- "#2B5C8A"
    plotFrame(c(1, max(2, n)), c(0, max(s, 1e-12) * 1.15),
              list(xlab = "Objects (by stress per point)",
                   ylab = "Stress per point (%)",
                   main = plotTitle(x, "Stress per point")),
              ...)
    graphics::abline(h = 100 / n, col = "grey70", lty = 2)
    graphics::segments(seq_len(n), 0, seq_len(n), s, col = "grey75")
    graphics::points(seq_len(n), s, pch = 16, col = col[1L],
                     cex = if (n <= 60L) 0.9 else 0.5)
    if (!is.null(labs)) {
        pick <- isTRUE(attr(labs, "pick"))
        labs <- labs[o]
        cex <- 0.7
        w <- graphics::strwidth(labs, cex = cex)
        h <- 1.2 * graphics::strheight("Mg", cex = cex)
        ly <- s + 0.8 * h
        keep <- !is.na(labs) & nzchar(labs)
        keep <- keep & plotPickLabels(seq_len(n), ly, w, h,
                                      ifelse(keep, s, -Inf),
                                      if (pick) 40L else n)
        graphics::text(seq_len(n)[keep], ly[keep], labs[keep], cex = cex,
                       xpd = NA)
    }
}

## A fit's configuration with new objects placed in it (ctr, their centres,
## ext their outermost half-extents): each new shape hatched and dashed in
## `col`, its centre a cross, its name in bold, and a legend that tells the
## predicted objects from the fitted ones. One dimension: the new objects
## on rows of their own above the fitted ones.
plotPredicted <- function(fit, ctr, ext, model, dims, defaulted, labels, col,
                          ...)
{
    p <- fit$ndim
    dims <- plotDims(dims, p, defaulted)
    fext <- plotOuterExtent(fit)
    lim <- function(k) range(fit$conf[, k] - fext[, k], fit$conf[, k] + fext[, k],
                             ctr[, k] - ext[, k], ctr[, k] + ext[, k])
    m <- nrow(ctr)
    n <- fit$nobj
    newLabs <- rownames(ctr)
    if (is.null(newLabs)) newLabs <- paste0("new", seq_len(m))
    ## the fitted objects' names as plot.imds() writes them unless the
    ## caller chose (NULL: not chosen; over a density none are written)
    config <- function(...)
        if (is.null(labels)) graphics::plot(fit, type = "config", ...)
        else graphics::plot(fit, type = "config", labels = labels, ...)
    if (length(dims) == 1L) {
        xl <- lim(1L)
        config(dims = 1L, xlim = xl + c(0, 0.15 * diff(xl)),
               ylim = c(0.5, n + m + 0.5), ...)
        row <- n + seq_len(m)
        graphics::segments(ctr[, 1L] - ext[, 1L], row, ctr[, 1L] + ext[, 1L],
                           row, col = col, lwd = 4, lty = 2, lend = 1)
        graphics::points(ctr[, 1L], row, pch = 4, col = col)
        graphics::text(ctr[, 1L] + ext[, 1L], row, newLabs, pos = 4,
                       cex = 0.8, col = col, offset = 0.3, font = 2)
    } else {
        config(dims = dims, xlim = lim(dims[1L]), ylim = lim(dims[2L]), ...)
        cx <- ctr[, dims[1L]]
        cy <- ctr[, dims[2L]]
        ex <- ext[, dims[1L]]
        ey <- ext[, dims[2L]]
        if (shape(model)$perDimension) {
            graphics::rect(cx - ex, cy - ey, cx + ex, cy + ey, col = col,
                           density = 12, angle = 45, border = col, lty = 2,
                           lwd = 1.5)
        } else {
            a <- c(seq(0, 2 * pi, length.out = 73L), NA)
            graphics::polygon(c(outer(cos(a), ex) + rep(cx, each = 74L)),
                              c(outer(sin(a), ex) + rep(cy, each = 74L)),
                              col = col, density = 12, angle = 45, border = col,
                              lty = 2, lwd = 1.5)
        }
        graphics::points(cx, cy, pch = 4, col = col)
        graphics::text(cx, cy, newLabs, pos = 3, cex = 0.8, col = col, font = 2)
    }
    graphics::legend("bottomleft", bty = "n", inset = 0.01, cex = 0.8,
                     legend = c(sprintf("fitted (%d)", n),
                                sprintf("predicted (%d)", m)),
                     pch = c(16, 4), lty = c(1, 2), col = c("grey30", col))
}
