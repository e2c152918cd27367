# The ggplot2 plots: autoplot() knows every type of plot() under its names
# and smacof's, for one source, nested levels and several sources; what it
# builds is what is meant (titles, facets in order, legends, labels at
# their bubbles).

skip_if_not_installed("ggplot2")

# Builds a plot without a warning or a message and returns the build.
built <- function(p) {
    expect_s3_class(p, "ggplot")
    expect_silent(b <- ggplot2::ggplot_build(p))
    b
}

# The layers' geoms, by class name (GeomPoint, GeomText, ...).
geoms <- function(p) vapply(p$layers, function(l) class(l$geom)[1L], "")

test_that("every type of plot() builds for every kind of fit, titled as meant", {
    oils <- oils_idiss()
    fit <- quiet_fit(imds(oils, model = "box", method = "lbfgs", nstart = 3))
    fit1 <- quiet_fit(imds(oils, model = "sphere", ndim = 1, method = "lbfgs"))
    nest <- plotNestedFit()
    nests <- plotNestedFit(model = "sphere")
    nest1 <- plotNestedFit(p = 1L)
    src <- plotSourcesFit()
    titles <- c(config = "Configuration (8 boxes)", shepard = "Shepard diagram",
                history = "Stress history", bubble = "Stress per point (bubble area)",
                starts = "Stress by start (3 starts)", resplot = "Residual plot",
                stressplot = "Stress per point")
    for (type in names(titles))
        expect_identical(built(ggplot2::autoplot(fit, type = type))$plot$labels$title,
                         titles[[type]], info = type)
    # smacof's names, in any case, build the same plots
    aliases <- c(confplot = "config", Shepard = "shepard", bubbleplot = "bubble",
                 RESPLOT = "resplot", stressplot = "stressplot")
    for (alias in names(aliases)) {
        expect_identical(ggplot2::autoplot(fit, plot.type = alias)$labels$title,
                         titles[[aliases[[alias]]]], info = alias)
        expect_identical(ggplot2::autoplot(fit, type = alias)$labels$title,
                         titles[[aliases[[alias]]]], info = alias)
    }
    for (x in list(fit1, nest, nests, nest1))
        for (type in names(titles)) built(ggplot2::autoplot(x, type = type))
    for (type in c(names(titles), "weights", "source"))
        for (s in list(NULL, "alpha"))
            built(ggplot2::autoplot(src, type = type, source = s))
})

test_that("a nested fit's Shepard diagram is drawn, one panel per level in order", {
    nest <- plotNestedFit(K = 3L)
    p <- ggplot2::autoplot(nest, type = "shepard")
    b <- built(p)
    expect_identical(p$labels$title, "Shepard diagrams by level")
    expect_identical(p$labels$x, "Dissimilarity")
    expect_identical(levels(b$layout$layout$level), nest$levels$level)
    expect_true("GeomAbline" %in% geoms(p))
    pts <- b$data[[which(geoms(p) == "GeomPoint")]]
    expect_identical(nrow(pts), 168L)          # 3 levels, 2 bounds, 28 pairs
    # the configuration: axis names as elsewhere, a legend of the levels
    p <- ggplot2::autoplot(nest)
    built(p)
    expect_identical(c(p$labels$x, p$labels$y), c("Dimension 1", "Dimension 2"))
    expect_identical(p$scales$get_scales("alpha")$breaks, nest$levels$level)
    expect_setequal(levels(p$data$level), nest$levels$level)
    # one dimension: every object on its own row, its name on that row
    one <- plotNestedFit(p = 1L)
    p <- ggplot2::autoplot(one)
    b <- built(p)
    txt <- b$data[[which(geoms(p) == "GeomText")]]
    expect_setequal(txt$y, 1:8)
    expect_identical(p$labels$x, "Dimension 1")
})

test_that("several sources: facets and bars in the sources' order, source names in titles", {
    src <- plotSourcesFit()                   # sources "zeta" then "alpha"
    b <- built(ggplot2::autoplot(src, type = "shepard"))
    expect_identical(levels(b$layout$layout$source), c("zeta", "alpha"))
    b <- built(ggplot2::autoplot(src, type = "resplot"))
    expect_identical(levels(b$layout$layout$source), c("zeta", "alpha"))
    p <- ggplot2::autoplot(src, type = "weights")
    expect_identical(levels(p$data$source), c("zeta", "alpha"))
    # the weights of one source alone
    p <- ggplot2::autoplot(src, type = "weights", source = "alpha")
    expect_identical(p$labels$title, "Weights of source alpha")
    expect_identical(as.character(unique(p$data$source)), "alpha")
    expect_equal(p$data$weight, unname(src$cweights["alpha", ]))
    cases <- c(source = "Configuration (10 boxes), source alpha",
               shepard = "Shepard diagram, source alpha",
               bubble = "Stress per point (bubble area), source alpha",
               stressplot = "Stress per point, source alpha",
               history = "Stress history")
    for (type in names(cases))
        expect_identical(ggplot2::autoplot(src, type = type, source = 2)$labels$title,
                         cases[[type]], info = type)
    expect_error(ggplot2::autoplot(src, type = "weights", source = "beta"),
                 "'source' must be the number (1 to 2) or the name", fixed = TRUE)
})

test_that("the one-dimensional bubble plot names each bubble at its centre", {
    fit1 <- quiet_fit(imds(oils_idiss(), model = "box", ndim = 1, method = "lbfgs"))
    p <- ggplot2::autoplot(fit1, type = "bubble")
    b <- built(p)
    pts <- b$data[[which(geoms(p) == "GeomPoint")]]
    txt <- b$data[[which(geoms(p) == "GeomText")]]
    at <- match(txt$label, p$data$name)
    expect_equal(txt$x, p$data$cx[at])
    expect_equal(txt$y, p$data$cy[at])
    expect_equal(sort(txt$x), sort(unname(fit1$conf[, 1])))
    # the configuration writes each name after its interval
    p <- ggplot2::autoplot(fit1)
    txt <- built(p)$data[[which(geoms(p) == "GeomText")]]
    expect_equal(sort(txt$x), sort(unname(fit1$conf[, 1] + fit1$halfwidth[, 1])))
})

test_that("objects have colours of their own, named in a legend when unlabelled", {
    set.seed(6)
    n <- 30L
    d <- box_dist(matrix(rnorm(2 * n), n), matrix(runif(2 * n, 0.01, 0.05), n))
    x <- quiet_fit(imds(d$lower, d$upper, method = "lbfgs", itmax = 20))
    p <- ggplot2::autoplot(x)
    rect <- built(p)$data[[1L]]
    expect_setequal(rect$colour, grDevices::hcl.colors(n, "Dark 3"))
    rect <- built(ggplot2::autoplot(x, col = grDevices::rainbow))$data[[1L]]
    expect_setequal(rect$colour, grDevices::rainbow(n))
    # a legend of the names when they are not written, up to 20 objects
    fit <- quiet_fit(imds(oils_idiss(), method = "lbfgs"))
    guide <- function(p) p$scales$get_scales("colour")$guide
    expect_identical(guide(ggplot2::autoplot(fit, labels = FALSE)), "legend")
    expect_identical(guide(ggplot2::autoplot(fit)), "none")
    expect_identical(guide(ggplot2::autoplot(x, labels = FALSE)), "none")
})

test_that("unknown autoplot types are errors that list the valid ones", {
    fit <- quiet_fit(imds(oils_idiss(), method = "lbfgs"))
    nest <- plotNestedFit()
    src <- plotSourcesFit()
    ours <- "\"config\", \"shepard\", \"history\", \"bubble\", \"starts\""
    cases <- list(
        list(quote(ggplot2::autoplot(fit, type = "weights")),
             paste0(ours, ", not \"weights\"")),
        list(quote(ggplot2::autoplot(fit, type = "histogram")),
             "'type' \"histogram\" has no equivalent for interval fits"),
        list(quote(ggplot2::autoplot(nest, type = "scree")),
             paste0(ours, ", not \"scree\"")),
        list(quote(ggplot2::autoplot(src, type = "scree")),
             paste0(ours, ", \"weights\", \"source\", not \"scree\"")),
        list(quote(ggplot2::autoplot(fit, type = "bubble", plot.type = "Shepard")),
             "'type' (\"bubble\") and 'plot.type' (\"Shepard\") ask for different plots"))
    for (cs in cases)
        expect_error(eval(cs[[1L]]), cs[[2L]], fixed = TRUE)
})

test_that("each style of the configuration has its layers, the landmarks their legend", {
    fit <- plotLandmarkFit()
    fits <- list(box = fit, sphere = plotLandmarkFit(model = "sphere"),
                 one = plotLandmarkFit(ndim = 1L))
    # fit, style, landmarks, the layers' geoms, the title
    cases <- list(
        list("box", "shapes", NULL, c("GeomRect", "GeomPoint", "GeomText"),
             "Configuration (60 boxes)"),
        list("sphere", "shapes", NULL, c("GeomPolygon", "GeomPoint", "GeomText"),
             "Configuration (60 spheres)"),
        list("box", "points", NULL, c("GeomPoint", "GeomText"), "Centres of the 60 boxes"),
        list("box", "points", TRUE, c("GeomPoint", "GeomPoint", "GeomText"),
             "Centres of the 60 boxes"),
        list("box", "density", NULL, c("GeomBin2d", "GeomPoint"),
             "Density of the centres of the 60 boxes"),
        list("sphere", "density", FALSE, "GeomBin2d",
             "Density of the centres of the 60 spheres"),
        list("one", "shapes", NULL, c("GeomSegment", "GeomPoint", "GeomText"),
             "Configuration (60 intervals)"),
        list("one", "density", NULL, c("GeomBar", "GeomRug"),
             "Centres of the 60 intervals (histogram)"))
    for (k in cases) {
        p <- ggplot2::autoplot(fits[[k[[1]]]], style = k[[2]], landmarks = k[[3]])
        info <- paste(k[[1]], k[[2]], k[[3]])
        b <- built(p)
        expect_identical(unname(geoms(p)), k[[4]], info = info)
        expect_identical(b$plot$labels$title, k[[5]], info = info)
    }
    lm <- unname(fit$landmarks)
    # the 2-D histogram counts every centre once; the landmarks at their centres
    p <- ggplot2::autoplot(fit, style = "density")
    b <- built(p)
    expect_equal(sum(b$data[[1L]]$count), 60)
    expect_equal(b$data[[2L]]$x, unname(fit$conf[lm, 1]))
    expect_equal(b$data[[2L]]$y, unname(fit$conf[lm, 2]))
    expect_identical(unique(b$data[[2L]]$colour), LANDMARK_COL)
    expect_identical(b$plot$scales$get_scales("colour")$get_labels(), "landmarks (30)")
    # names over a density only when asked for (every one of 60 objects,
    # those that fit drawn), each at a dark point
    p <- ggplot2::autoplot(fit, style = "density", labels = TRUE)
    expect_identical(unname(geoms(p)), c("GeomBin2d", "GeomPoint", "GeomPoint", "GeomText"))
    txt <- built(p)$data[[4L]]
    expect_setequal(txt$label, rownames(fit$conf))
    expect_equal(txt$x, unname(fit$conf[txt$label, 1]))
    # the rug of a one-dimensional fit's landmarks; the fill's colours
    b <- built(ggplot2::autoplot(fits$one, style = "density"))
    expect_equal(sum(b$data[[1L]]$count), 60)
    expect_equal(b$data[[2L]]$x, unname(fits$one$conf[lm, 1]))
    p <- ggplot2::autoplot(fit, style = "density", col = c("white", "darkred"))
    expect_identical(toupper(tail(p$scales$get_scales("fill")$palette(1), 1L)), "#8B0000")
    # "auto" by n, and the arguments checked as in plot()
    expect_identical(ggplot2::autoplot(fit)$labels$title, "Configuration (60 boxes)")
    expect_error(ggplot2::autoplot(fit, style = "hex"),
                 "'style' must be one of \"auto\", \"shapes\", \"points\", \"density\"",
                 fixed = TRUE)
    expect_error(ggplot2::autoplot(fit, style = "density", shapes = TRUE),
                 "ask for different plots")
    expect_error(ggplot2::autoplot(fit, landmarks = NA), "'landmarks' must be TRUE or FALSE")
    oils <- quiet_fit(imds(oils_idiss(), method = "lbfgs"))
    expect_error(ggplot2::autoplot(oils, landmarks = TRUE),
                 "'landmarks' is TRUE but the fit was not made on landmarks")
})
