# A solution of class "imds" built by hand: centres, half-widths or radii,
# their exact lower and upper distances, and dissimilarities near them.
handFit <- function(n, ndim = 2L, model = c("box", "sphere"), seed = 1L)
{
    model <- match.arg(model)
    set.seed(seed)
    conf <- matrix(rnorm(n * ndim), n, ndim,
                   dimnames = list(paste0("o", seq_len(n)), NULL))
    ext <- matrix(runif(n * ndim, 0.05, 0.4), n, ndim)
    if (model == "sphere") ext[] <- ext[, 1L]
    lo <- up <- matrix(0, n, n)
    for (i in seq_len(n)) {
        # gaps and summed extents of object i and every object j, n x ndim
        g <- abs(sweep(conf, 2L, conf[i, ]))
        w <- sweep(ext, 2L, ext[i, ], "+")
        if (model == "box") {
            lo[i, ] <- sqrt(rowSums(pmax(g - w, 0)^2))
            up[i, ] <- sqrt(rowSums((g + w)^2))
        } else {
            lo[i, ] <- pmax(0, sqrt(rowSums(g^2)) - w[, 1L])
            up[i, ] <- sqrt(rowSums(g^2)) + w[, 1L]
        }
        lo[i, i] <- up[i, i] <- 0
    }
    ld <- lo * 0.9
    ud <- up * 1.1
    tri <- upper.tri(lo)
    stress <- sum((lo - ld)[tri]^2 + (up - ud)[tri]^2)
    structure(list(conf = conf,
                   radius = if (model == "sphere") ext[, 1L],
                   halfwidth = if (model == "box") ext,
                   lowerDist = lo, upperDist = up,
                   lowerDiss = ld, upperDiss = ud,
                   stress = sqrt(stress / sum(ld[tri]^2 + ud[tri]^2)),
                   stress.raw = stress,
                   stress.norm = stress / sum(ld[tri]^2 + ud[tri]^2),
                   spp = rep(100 / n, n),
                   history = stress * (1 + 200 * exp(-(0:30) / 3)),
                   niter = 30L, converged = TRUE, model = model,
                   method = "majorization", nstart = 1L,
                   starts = data.frame(), call = quote(imds()),
                   nobj = n, ndim = ndim),
              class = "imds")
}

# Draws into a pdf file in tempdir() and returns what plot() returned, the
# user coordinates of the plot region and the user units per inch of its axes.
drawTo <- function(...)
{
    f <- tempfile(fileext = ".pdf")
    grDevices::pdf(f)
    on.exit({ grDevices::dev.off(); unlink(f) })
    v <- withVisible(plot(...))
    usr <- graphics::par("usr")
    list(value = v, usr = usr, ylog = graphics::par("ylog"),
         upi = (usr[c(2, 4)] - usr[c(1, 3)]) / graphics::par("pin"))
}

# Real fits: the oils (n = 8) and a random configuration of 100 boxes.
realFits <- function()
{
    set.seed(11)
    conf <- matrix(rnorm(200), 100, 2)
    d <- box_dist(conf, matrix(runif(200, 0, 0.3), 100, 2))
    fits <- list()
    for (model in c("box", "sphere")) {
        fits[[paste(model, 8)]] <- imds(oils_idiss(), model = model)
        fits[[paste(model, 100)]] <- imds(d$lower, d$upper, model = model,
                                          itmax = 30)
    }
    fits
}

test_that("every plot type draws both models for small and large n", {
    for (x in realFits()) {
        ext <- if (x$model == "box") x$halfwidth else cbind(x$radius, x$radius)
        for (type in c("config", "shepard", "history", "bubble")) {
            r <- drawTo(x, type = type)
            expect_false(r$value$visible)
            expect_identical(r$value$value, x)
        }
        # the region covers every shape, at equal scales on both axes
        r <- drawTo(x, dims = c(2, 1))
        expect_true(all(x$conf[, 2] - ext[, 2] >= r$usr[1] &
                        x$conf[, 2] + ext[, 2] <= r$usr[2]))
        expect_true(all(x$conf[, 1] - ext[, 1] >= r$usr[3] &
                        x$conf[, 1] + ext[, 1] <= r$usr[4]))
        expect_equal(r$upi[1], r$upi[2])
        # the Shepard diagram shows every dissimilarity and distance
        r <- drawTo(x, type = "shepard")
        top <- max(x$upperDiss, x$upperDist)
        expect_true(r$usr[1] <= 0 && r$usr[2] >= top && r$usr[4] >= top)
    }
})

test_that("the configuration plot covers the chosen pair of dimensions", {
    for (model in c("box", "sphere")) {
        x <- handFit(8L, 3L, model)
        ext <- if (model == "box") x$halfwidth else matrix(x$radius, 8, 3)
        r <- drawTo(x, dims = c(3, 1))
        expect_true(all(x$conf[, 3] - ext[, 3] >= r$usr[1] &
                        x$conf[, 3] + ext[, 3] <= r$usr[2]))
        expect_true(all(x$conf[, 1] - ext[, 1] >= r$usr[3] &
                        x$conf[, 1] + ext[, 1] <= r$usr[4]))
    }
})

test_that("a one-dimensional solution is drawn as intervals on its axis", {
    for (model in c("box", "sphere")) {
        x <- handFit(8L, 1L, model)
        ext <- if (model == "box") x$halfwidth[, 1] else x$radius
        r <- drawTo(x)
        expect_identical(r$value$value, x)
        expect_true(all(x$conf[, 1] - ext >= r$usr[1] &
                        x$conf[, 1] + ext <= r$usr[2]))
        expect_true(r$usr[3] <= 1 && r$usr[4] >= 8)
        expect_silent(drawTo(x, dims = 1, labels = FALSE))
    }
})

test_that("the stress history goes on a log axis only when it spans decades", {
    x <- handFit(8L)
    expect_true(drawTo(x, type = "history")$ylog)
    x$history <- x$stress.raw * c(1.5, 1.2, 1.1, 1)
    x$converged <- FALSE
    expect_false(drawTo(x, type = "history")$ylog)
    x$history <- c(2, 0.5, 0)            # a perfect fit cannot go on a log axis
    x$stress <- x$stress.raw <- 0
    expect_false(drawTo(x, type = "history")$ylog)
    x$history <- 3                       # no iteration at all
    expect_silent(drawTo(x, type = "history"))
})

test_that("labels, colours and graphical parameters are honoured", {
    x <- handFit(8L)
    expect_silent(drawTo(x, labels = letters[1:8], col = "red"))
    expect_silent(drawTo(x, type = "shepard", col = c("black", "orange"),
                         main = "fit"))
    r <- drawTo(x, xlim = c(-10, 10))
    expect_true(r$usr[1] <= -10 && r$usr[2] >= 10)
    expect_error(drawTo(x, labels = letters[1:3]), "'labels' must be")
})

test_that("labels that would overprint each other are moved apart", {
    f <- tempfile(fileext = ".pdf")
    grDevices::pdf(f)
    on.exit({ grDevices::dev.off(); unlink(f) })
    plot(c(-1, 1), c(-1, 1), type = "n")
    h <- 1.4 * graphics::strheight("Mg")
    # three labels on one spot stack a line apart; a distant one stays put
    ly <- plotSpreadLabels(c(0, 0, 0, 0.9), c(0, 0, 0, -0.9),
                           c("alpha", "beta", "gamma", "delta"), 1)
    expect_equal(ly, c(0, h, -h, -0.9))
})

test_that("bad types and dimensions give clear errors", {
    x <- handFit(8L, 3L)
    expect_error(drawTo(x, type = "scree"), "'type' must be one of .*not \"scree\"")
    bad <- list(list(dims = c(1, 4), msg = "between 1 and 3"),
                list(dims = c(0, 1), msg = "between 1 and 3"),
                list(dims = c(2, 2), msg = "must differ"),
                list(dims = 1, msg = "two dimensions"),
                list(dims = 1:3, msg = "two dimensions"),
                list(dims = c(1.5, 2), msg = "integer"),
                list(dims = c(1, NA), msg = "integer"),
                list(dims = c(1, Inf), msg = "integer"),
                list(dims = "1", msg = "integer"))
    for (b in bad)
        expect_error(drawTo(x, dims = b$dims), b$msg)
    expect_error(drawTo(handFit(8L, 1L), dims = c(1, 2)), "must be 1")
})

test_that("bubble areas are proportional to the stress per point", {
    spp <- c(40, 10, 0, 25, 25)
    r <- bubbleRadii(spp)
    expect_equal(max(r), 0.3)
    expect_equal(r^2 / r[1]^2, spp / spp[1])
    expect_identical(bubbleRadii(spp, inches = 0.5)[1], 0.5)
    # a perfect fit still draws every object, all alike
    expect_identical(bubbleRadii(rep(0, 4)), rep(0.075, 4))
})

test_that("the bubble plot draws both models with every circle inside", {
    for (model in c("box", "sphere")) {
        x <- handFit(12L, 3L, model)
        x$spp <- 100 * (1:12) / sum(1:12)
        rad <- bubbleRadii(x$spp)
        for (dims in list(c(1, 2), c(3, 1))) {
            r <- drawTo(x, type = "bubble", dims = dims)
            expect_identical(r$value$value, x)
            expect_false(r$value$visible)
            expect_equal(r$upi[1], r$upi[2])
            u <- r$upi[1]
            expect_true(all(x$conf[, dims[1]] - rad * u >= r$usr[1] &
                            x$conf[, dims[1]] + rad * u <= r$usr[2]), info = model)
            expect_true(all(x$conf[, dims[2]] - rad * u >= r$usr[3] &
                            x$conf[, dims[2]] + rad * u <= r$usr[4]), info = model)
        }
        expect_silent(drawTo(x, type = "bubble", labels = FALSE, col = "navy",
                             main = "misfit"))
        one <- handFit(8L, 1L, model)
        r <- drawTo(one, type = "bubble")
        expect_true(all(one$conf[, 1] - bubbleRadii(one$spp) * r$upi[1] >= r$usr[1] &
                        one$conf[, 1] + bubbleRadii(one$spp) * r$upi[1] <= r$usr[2]))
        expect_error(drawTo(x, type = "bubble", dims = c(1, 4)), "between 1 and 3")
    }
})

test_that("the starts plot shows every start that did not fail, by stress", {
    for (model in c("box", "sphere")) {
        fit <- imds(oils_idiss(), model = model, nstart = 6)
        r <- drawTo(fit, type = "starts")
        expect_identical(r$value$value, fit)
        s <- fit$starts$stress.norm
        lim <- if (r$ylog) 10^r$usr[3:4] else r$usr[3:4]
        expect_true(lim[1] <= min(s) && lim[2] >= max(s))
        expect_true(r$usr[1] <= 1 && r$usr[2] >= 6)
    }
    fit$starts$stress.norm[2] <- NA            # a failed start is left out
    expect_silent(drawTo(fit, type = "starts"))
})

# Every character string written on the page: titles, axis labels, legends
# and the labels of text() and mtext() (not the strings only measured).
drawnText <- function(...)
{
    f <- tempfile(fileext = ".pdf")
    grDevices::pdf(f)
    grDevices::dev.control("enable")
    on.exit({ grDevices::dev.off(); unlink(f) })
    plot(...)
    dl <- grDevices::recordPlot()[[1]]
    drawn <- Filter(function(e) e[[2]][[1]]$name %in% c("C_text", "C_mtext", "C_title"),
                    dl)
    unname(unlist(lapply(drawn, function(e) Filter(is.character, as.list(e[[2]])))))
}

test_that("many objects: the centres alone, and the names that fit", {
    for (model in c("box", "sphere")) {
        x <- handFit(300L, 2L, model, seed = 3)
        x$spp <- 100 * (1:300) / sum(1:300)     # o300 carries most stress
        txt <- drawnText(x)
        what <- if (model == "box") "boxes" else "spheres"
        expect_true(sprintf("Centres of the 300 %s", what) %in% txt)
        named <- intersect(txt, rownames(x$conf))
        expect_true("o300" %in% named)
        expect_true(length(named) >= 10L && length(named) <= 40L)
        # the shapes on request, every one inside the region
        r <- drawTo(x, shapes = TRUE)
        ext <- if (model == "box") x$halfwidth else cbind(x$radius, x$radius)
        expect_true(all(x$conf[, 1] - ext[, 1] >= r$usr[1] &
                        x$conf[, 1] + ext[, 1] <= r$usr[2]))
        expect_true(sprintf("Configuration (300 %s)", what) %in%
                    drawnText(x, shapes = TRUE))
        for (type in c("shepard", "history", "bubble"))
            expect_silent(drawTo(x, type = type))
        expect_true("o300" %in% drawnText(x, type = "bubble"))
        one <- handFit(300L, 1L, model)
        one$spp[7] <- 50
        expect_true("o7" %in% drawnText(one))
        expect_silent(drawTo(one, shapes = FALSE, labels = FALSE))
    }
    # a few objects keep every name and their shapes
    x <- handFit(8L)
    txt <- drawnText(x)
    expect_true(all(rownames(x$conf) %in% txt))
    expect_true("Configuration (8 boxes)" %in% txt)
    expect_true("Centres of the 8 boxes" %in% drawnText(x, shapes = FALSE))
    # chosen labels: "" or NA leaves an object unnamed
    txt <- drawnText(x, labels = c("a", "", NA, "d", "e", "f", "g", "h"))
    expect_true(all(c("a", "d", "h") %in% txt))
    expect_false(any(c("NA", "o2") %in% txt))
    expect_error(drawTo(x, shapes = NA), "'shapes' must be TRUE or FALSE")
})

test_that("labels are picked by stress per point without overprinting", {
    # three labels on one spot: only the one of largest priority is kept;
    # a distant one is kept too
    keep <- plotPickLabels(c(0, 0.01, 0, 5), c(0, 0, 0.02, 5), w = 1, h = 0.5,
                           priority = c(1, 3, 2, 0))
    expect_identical(keep, c(FALSE, TRUE, FALSE, TRUE))
    keep <- plotPickLabels(1:10, rep(0, 10), w = 0.5, h = 0.5,
                           priority = 1:10, most = 3)
    expect_identical(which(keep), 8:10)
})

test_that("smacof's plot names are accepted or refused clearly", {
    x <- handFit(8L)
    cases <- list(list(alias = "confplot", title = "Configuration (8 boxes)"),
                  list(alias = "Shepard", title = "Shepard diagram"),
                  list(alias = "shepard", title = "Shepard diagram"),
                  list(alias = "bubbleplot", title = "Stress per point (bubble area)"),
                  list(alias = "history", title = "Stress history"),
                  list(alias = "resplot", title = "Residual plot"),
                  list(alias = "Resplot", title = "Residual plot"),
                  list(alias = "stressplot", title = "Stress per point"),
                  list(alias = "StressPlot", title = "Stress per point"))
    for (cs in cases) {
        expect_silent(drawTo(x, plot.type = cs$alias))
        expect_true(cs$title %in% drawnText(x, plot.type = cs$alias),
                    info = cs$alias)
        expect_true(cs$title %in% drawnText(x, type = cs$alias), info = cs$alias)
    }
    expect_silent(drawTo(x, type = "shepard", plot.type = "Shepard"))
    accepted <- paste0("\"confplot\", \"Shepard\", \"bubbleplot\", \"resplot\", ",
                       "\"stressplot\", \"config\", \"shepard\", \"history\", ",
                       "\"bubble\", \"starts\"")
    expect_error(drawTo(x, plot.type = "histogram"),
                 sprintf("'plot.type' \"histogram\" has no equivalent for interval fits: use one of %s",
                         accepted), fixed = TRUE)
    for (arg in c("type", "plot.type"))
        expect_error(do.call(drawTo, c(list(x), structure(list("shepard plot"),
                                                          names = arg))),
                     sprintf("'%s' must be one of %s, not \"shepard plot\"", arg, accepted),
                     fixed = TRUE)
    expect_error(drawTo(x, plot.type = c("Shepard", "confplot")),
                 "'plot.type' must be a single string")
    expect_error(drawTo(x, type = "bubble", plot.type = "Shepard"),
                 "'type' (\"bubble\") and 'plot.type' (\"Shepard\") ask for different plots",
                 fixed = TRUE)
})

test_that("smacof's plot.dim and label.conf draw what they ask, without a warning", {
    x <- handFit(8L, 3L)
    ext <- x$halfwidth
    r <- expect_silent(drawTo(x, plot.dim = c(1, 3)))
    # dimension 3 on the vertical axis: its extent, and the axis title
    expect_true(all(x$conf[, 3] - ext[, 3] >= r$usr[3] &
                    x$conf[, 3] + ext[, 3] <= r$usr[4]))
    expect_true("Dimension 3" %in% drawnText(x, plot.dim = c(1, 3)))
    expect_identical(drawnText(x, plot.dim = c(1, 3)),
                     drawnText(x, dims = c(1, 3)))
    expect_false(any(rownames(x$conf) %in%
                     drawnText(x, label.conf = list(label = FALSE, pos = 3))))
    expect_true(all(rownames(x$conf) %in%
                    drawnText(x, label.conf = list(label = TRUE, pos = 3))))
    expect_error(drawTo(x, plot.dim = c(1, 4)), "between 1 and 3")
    expect_error(drawTo(x, dims = c(1, 2), plot.dim = c(1, 3)), "'plot.dim'")
    expect_error(drawTo(x, label.conf = TRUE), "'label.conf' must be a list")
})

test_that("no two labels overprint, at any number of objects", {
    # boxes of the label strings, in user units, from what was drawn
    overlaps <- function(x, ...) {
        f <- tempfile(fileext = ".pdf")
        grDevices::pdf(f)
        on.exit({ grDevices::dev.off(); unlink(f) })
        grDevices::dev.control("enable")
        plot(x, ...)
        dl <- grDevices::recordPlot()[[1]]
        txt <- Filter(function(e) e[[2]][[1]]$name == "C_text", dl)
        a <- lapply(txt, function(e) e[[2]])
        boxes <- do.call(rbind, lapply(a, function(e) {
            labs <- e[[4]]
            keep <- nzchar(labs)
            if (!any(keep)) return(NULL)
            cex <- if (is.null(e$cex)) 1 else e$cex
            data.frame(x = e[[2]][keep], y = e[[3]][keep],
                       w = graphics::strwidth(labs[keep], cex = cex),
                       h = graphics::strheight(labs[keep], cex = cex))
        }))
        if (is.null(boxes) || nrow(boxes) < 2L) return(0L)
        hit <- 0L
        for (i in seq_len(nrow(boxes) - 1L)) for (j in (i + 1L):nrow(boxes))
            if (abs(boxes$x[i] - boxes$x[j]) < (boxes$w[i] + boxes$w[j]) / 2 &&
                abs(boxes$y[i] - boxes$y[j]) < (boxes$h[i] + boxes$h[j]) / 2)
                hit <- hit + 1L
        hit
    }
    # 50 objects crowded into a small part of the plane, and 8 on one spot
    for (n in c(8L, 50L, 300L)) {
        x <- handFit(n, 2L, seed = 2)
        x$conf <- x$conf / (if (n == 8L) 1e3 else 20)
        x$conf[1, ] <- c(3, 3)
        for (type in c("config", "bubble"))
            expect_identical(overlaps(x, type = type), 0L, info = paste(n, type))
    }
})

test_that("the history axis counts iterations or evaluations", {
    x <- handFit(8L)
    for (m in c("majorization", "lbfgs", "bfgs", "auto")) {
        x$method <- m
        unit <- if (m == "majorization") "iteration" else "evaluation"
        txt <- drawnText(x, type = "history")
        expect_true(tools::toTitleCase(unit) %in% txt, info = m)
        expect_true(sprintf("converged after 30 %ss", unit) %in% txt, info = m)
    }
})

test_that("a fit of one start is not titled as several", {
    fit <- imds(oils_idiss(), method = "lbfgs")
    expect_true("Stress of the single start" %in% drawnText(fit, type = "starts"))
    fit <- imds(oils_idiss(), method = "lbfgs", nstart = 3)
    expect_true("Stress by start (3 starts)" %in% drawnText(fit, type = "starts"))
})

test_that("the permutation test's figures stay clear of the bars", {
    fit <- imds(oils_idiss(), model = "sphere", method = "lbfgs")
    set.seed(1)
    pt <- imds_permtest(fit, nrep = 4)
    txt <- drawnText(pt)
    expect_true(sprintf("observed (red line) %.4g, p = %.3g", pt$stress, pt$pvalue)
                %in% txt)
    # written in the margin by mtext(), not as a legend inside the bars
    f <- tempfile(fileext = ".pdf")
    grDevices::pdf(f)
    grDevices::dev.control("enable")
    on.exit({ grDevices::dev.off(); unlink(f) })
    plot(pt)
    calls <- vapply(grDevices::recordPlot()[[1]],
                    function(e) e[[2]][[1]]$name, "")
    expect_true("C_mtext" %in% calls)
    expect_false("C_legend" %in% calls)
})

test_that("autoplot and fortify draw both models with ggplot2", {
    skip_if_not_installed("ggplot2")
    for (model in c("box", "sphere")) for (n in c(8L, 300L)) {
        x <- handFit(n, 2L, model)
        for (type in c("config", "shepard", "bubble")) {
            p <- ggplot2::autoplot(x, type = type)
            expect_s3_class(p, "ggplot")
            expect_silent(b <- ggplot2::ggplot_build(p))
        }
        b <- ggplot2::ggplot_build(ggplot2::autoplot(x, shapes = TRUE))
        first <- b$data[[1]]
        if (model == "box") {
            expect_equal(sort(first$xmin), sort(unname(x$conf[, 1] - x$halfwidth[, 1])))
        } else {
            expect_identical(length(unique(first$group)), n)
        }
        # names: every object up to 60, the 20 of most stress beyond
        lab <- b$data[[length(b$data)]]$label
        expect_identical(length(lab), if (n <= 60L) n else 20L)
        one <- handFit(n, 1L, model)
        expect_silent(ggplot2::ggplot_build(ggplot2::autoplot(one)))
    }
    x <- handFit(8L)
    pr <- ggplot2::fortify(x, type = "pairs")
    expect_identical(nrow(pr), 56L)
    up <- upper.tri(x$lowerDist)
    expect_identical(pr$distance, c(x$lowerDist[up], x$upperDist[up]))
    expect_identical(pr$dissimilarity, c(x$lowerDiss[up], x$upperDiss[up]))
    sh <- ggplot2::fortify(x)
    expect_identical(sh$spp, unname(x$spp))
    expect_identical(sh$name, rownames(x$conf))
    expect_error(ggplot2::autoplot(x, dims = c(1, 3)), "between 1 and 2")
    expect_error(ggplot2::autoplot(x, labels = "yes"), "'labels' must be TRUE or FALSE")
})

# expr with the package's binding `name` set to `value`.
with_binding <- function(name, value, expr)
{
    ns <- asNamespace("Tavrex")
    old <- get(name, ns)
    unlockBinding(name, ns)
    assign(name, value, ns)
    on.exit({
        assign(name, old, ns)
        lockBinding(name, ns)
    })
    expr
}

test_that("the configuration's style is picked by n or asked for, and checked", {
    # style, shapes, n, the style drawn
    cases <- list(list("auto", NULL, 100, "shapes"), list("auto", NULL, 101, "points"),
                  list("auto", NULL, 5000, "points"), list("auto", NULL, 5001, "density"),
                  list(PLOT_STYLES, NULL, 5001, "density"),   # the formals' default
                  list("auto", TRUE, 1e6, "shapes"), list("auto", FALSE, 10, "points"),
                  list("density", NULL, 10, "density"), list("dens", FALSE, 10, "density"),
                  list("shapes", TRUE, 1e6, "shapes"), list("p", NULL, 1e6, "points"))
    for (k in cases)
        expect_identical(plotStyle(k[[1]], k[[2]], k[[3]]), k[[4]],
                         info = paste(k[[1]], k[[2]], k[[3]]))
    allowed <- "'style' must be one of \"auto\", \"shapes\", \"points\", \"density\""
    fit <- plotLandmarkFit()
    for (bad in list("hexbin", c("points", "density"), NA, 1))
        expect_error(drawTo(fit, style = bad), allowed, fixed = TRUE)
    expect_error(drawTo(fit, style = "points", shapes = TRUE),
                 "'shapes' (TRUE) and 'style' (\"points\") ask for different plots",
                 fixed = TRUE)
    expect_error(drawTo(fit, style = "shapes", shapes = FALSE), "ask for different plots")
    expect_error(drawTo(fit, style = "auto", shapes = NA), "'shapes' must be TRUE or FALSE")
    expect_error(drawTo(fit, landmarks = "yes"), "'landmarks' must be TRUE or FALSE")
    oils <- quiet_fit(imds(oils_idiss(), model = "box", method = "lbfgs"))
    expect_error(drawTo(oils, landmarks = TRUE),
                 "'landmarks' is TRUE but the fit was not made on landmarks")
    expect_silent(drawTo(oils, landmarks = FALSE))
    expect_error(drawTo(fit, style = "density", col = "nocolour"), "'col' must be colours")
    # "auto" through plot(): the shapes up to SHAPES_NOBJ objects, the
    # centres up to DENSITY_NOBJ, their density beyond
    title <- function(...) drawnText(fit, ...)[1L]
    expect_identical(title(), "Configuration (60 boxes)")
    with_binding("SHAPES_NOBJ", 20L, {
        expect_identical(title(), "Centres of the 60 boxes")
        with_binding("DENSITY_NOBJ", 50L, {
            expect_identical(title(), "Density of the centres of the 60 boxes")
            expect_identical(title(shapes = FALSE), "Centres of the 60 boxes")
            expect_identical(title(shapes = TRUE), "Configuration (60 boxes)")
        })
    })
})

test_that("the density of the centres: no outlines, landmarks marked, names asked for", {
    for (model in c("box", "sphere")) {
        fit <- plotLandmarkFit(model = model)
        lm <- unname(fit$landmarks)
        X <- unname(fit$conf)
        what <- if (model == "box") "boxes" else "spheres"
        calls <- plotCalls(plot(fit, style = "density"))
        drawn <- vapply(calls, `[[`, "", "name")
        expect_true("C_raster" %in% drawn)                  # the density's image
        expect_false(any(c("C_rect", "C_polygon") %in% drawn))
        txt <- plotStrings(calls)
        expect_true(sprintf("Density of the centres of the 60 %s", what) %in% txt)
        expect_true(sprintf("landmarks (%d)", length(lm)) %in% txt)
        expect_length(intersect(txt, rownames(fit$conf)), 0L)
        # the landmarks drawn at their centres, in the landmarks' colour
        at <- Filter(function(a) identical(unname(a[[1]]$x), X[lm, 1]) &&
                                 identical(unname(a[[1]]$y), X[lm, 2]),
                     plotArgs(calls, "C_plotXY"))
        expect_length(at, 1L)
        expect_identical(at[[1]][[5]], LANDMARK_COL)
    }
    # not marked when not asked; marked over points when asked
    txt <- drawnText(fit, style = "density", landmarks = FALSE)
    expect_false(any(startsWith(txt, "landmarks")))
    expect_false(any(startsWith(drawnText(fit, style = "points"), "landmarks")))
    expect_true("landmarks (30)" %in% drawnText(fit, style = "points", landmarks = TRUE))
    expect_true("landmarks (30)" %in% drawnText(fit, style = "shapes", landmarks = TRUE))
    # names only when asked for: the picked ones, or those given
    named <- intersect(drawnText(fit, style = "density", labels = TRUE), rownames(fit$conf))
    expect_true(length(named) >= 5L && length(named) <= 40L)
    labs <- c("first", rep("", 59L))
    expect_true("first" %in% drawnText(fit, style = "density", labels = labs))
    # the colours of the density: from white to the one given
    img <- plotArgs(plotCalls(plot(fit, style = "density", col = "darkred")),
                    "C_raster")[[1]][[1]]
    expect_true(all(c("#FFFFFF", "#8B0000") %in% toupper(substr(img, 1L, 7L))))
    # without KernSmooth: translucent points, with a message
    with_binding("densityAvailable", function() FALSE, {
        expect_message(calls <- plotCalls(plot(fit, style = "density")),
                       "needs the KernSmooth package: drawn as translucent points")
        expect_false("C_raster" %in% vapply(calls, `[[`, "", "name"))
        expect_true("landmarks (30)" %in% plotStrings(calls))
    })
})

test_that("a one-dimensional density is the histogram of the centres, landmarks a rug", {
    fit <- plotLandmarkFit(ndim = 1L)
    lm <- unname(fit$landmarks)
    calls <- plotCalls(plot(fit, style = "density"))
    expect_true("Centres of the 60 intervals (histogram)" %in% plotStrings(calls))
    bars <- plotArgs(calls, "C_rect")[[1]]
    expect_equal(sum(bars[[4]]), 60)                       # every centre counted
    expect_true(all(fit$conf[, 1] >= min(bars[[1]]) & fit$conf[, 1] <= max(bars[[3]])))
    rug <- Filter(function(a) length(a[[2]]) == length(lm), plotArgs(calls, "C_axis"))
    expect_equal(unname(rug[[1]][[2]]), unname(fit$conf[lm, 1]))
    expect_true("landmarks (30)" %in% plotStrings(calls))
    # as intervals on rows up to DENSITY_NOBJ, with the landmarks asked for
    txt <- drawnText(fit, landmarks = TRUE)
    expect_true(all(c("Configuration (60 intervals)", "landmarks (30)") %in% txt))
})
