# The base graphics plots of every result class the package returns:
# each type draws without error or warning, colours per object at any n,
# the nested plots with the conventions of the interval plots, source names
# in titles, smacof's arguments, and the errors for unknown types.

test_that("every result class draws each of its types silently and returns itself", {
    oils <- oils_idiss()
    fit <- quiet_fit(imds(oils, model = "box", method = "lbfgs"))
    fit1 <- quiet_fit(imds(oils, model = "sphere", ndim = 1, method = "lbfgs"))
    nest <- plotNestedFit()
    nest1 <- plotNestedFit(p = 1L, model = "sphere")
    src <- plotSourcesFit()
    set.seed(1)
    rs <- imds_randomstress(6, nrep = 4, method = "lbfgs")
    pt <- imds_permtest(fit, nrep = 3)
    jkn <- suppressMessages(imds_jackknife(nest, method = "lbfgs"))
    newN <- predict(nest, lapply(nest$lowerDiss, function(M) M[1, ] + 0.01),
                    lapply(nest$upperDiss, function(M) M[1, ] + 0.02))
    newP <- predict(fit, oils$lower[1, ], oils$upper[1, ])
    sc <- imds_scree(oils, ndim = 1:2, model = "sphere", method = "lbfgs")
    all7 <- c("config", "shepard", "history", "bubble", "starts", "resplot",
              "stressplot")
    cases <- list(
        list(x = fit, types = all7), list(x = fit1, types = all7),
        list(x = nest, types = all7), list(x = nest1, types = all7),
        list(x = src, types = c(all7, "weights", "source")),
        list(x = rs), list(x = pt), list(x = jkn), list(x = newN),
        list(x = newP), list(x = sc))
    for (cs in cases) {
        what <- class(cs$x)[1L]
        for (type in if (is.null(cs$types)) NA else cs$types) {
            args <- if (is.na(type)) list(cs$x) else list(cs$x, type = type)
            cl <- expect_silent(plotCalls(do.call(plot, args)))
            v <- attr(cl, "value")
            expect_false(v$visible, info = paste(what, type))
            expect_identical(v$value, cs$x, info = paste(what, type))
            expect_true(any(vapply(cl, `[[`, "", "name") == "C_title"),
                        info = paste(what, type))
        }
    }
    # a source's plots honour the source, and the history is the whole fit's
    expect_silent(plotCalls(plot(src, type = "history", source = "alpha")))
    # the marked stress of a random-stress plot: a number or a fit
    txt <- plotStrings(plotCalls(plot(rs, stress = fit)))
    expect_true(any(grepl(sprintf("the fit (red line) %.4g", fit$stress.norm),
                          txt, fixed = TRUE)))
    expect_error(plot(rs, stress = "low"), "'stress' must be NULL, a fit")
    expect_error(plot(newN, fit = fit), "'fit' must be the nested fit")
})

test_that("objects keep colours of their own at any number, or a palette's", {
    set.seed(4)
    for (n in c(8L, 30L, 150L)) {
        conf <- matrix(rnorm(2 * n), n)
        d <- box_dist(conf, matrix(runif(2 * n, 0.01, 0.05), n))
        x <- quiet_fit(imds(d$lower, d$upper, method = "lbfgs", itmax = 20))
        rect <- plotArgs(plotCalls(plot(x, shapes = TRUE)), "C_rect")[[1L]]
        expect_identical(rect$border, grDevices::hcl.colors(n, "Dark 3"),
                         info = n)
        # a palette function is called for n colours; a vector is recycled
        rect <- plotArgs(plotCalls(plot(x, shapes = TRUE,
                                        col = grDevices::rainbow)), "C_rect")[[1L]]
        expect_identical(rect$border, grDevices::rainbow(n))
        rect <- plotArgs(plotCalls(plot(x, shapes = TRUE,
                                        col = c("red", "blue"))), "C_rect")[[1L]]
        expect_identical(rect$border, rep_len(c("red", "blue"), n))
    }
    expect_error(plot(x, col = "no such colour"),
                 "'col' must be colours, or a palette function")
    expect_error(plot(x, col = function(n) rep(NA, n)), "'col' must be colours")
})

test_that("thousands of centres are small translucent points", {
    set.seed(5)
    n <- 2000L
    conf <- matrix(rnorm(2 * n), n, dimnames = list(paste0("o", 1:n), NULL))
    x <- structure(list(conf = conf, halfwidth = matrix(0.01, n, 2),
                        spp = rep(100 / n, n), model = "box", nobj = n,
                        ndim = 2L), class = "imds")
    pts <- plotArgs(plotCalls(plot(x)), "C_plotXY")
    dots <- Filter(function(a) length(a[[1L]]$x) == n, pts)[[1L]]
    alpha <- grDevices::col2rgb(dots[[5L]], alpha = TRUE)["alpha", ]
    expect_true(all(alpha < 255))
    expect_gt(length(unique(dots[[5L]])), 500L)      # still a palette of hues
})

test_that("nested plots follow the interval plots' conventions", {
    nest <- plotNestedFit()
    txt <- plotStrings(plotCalls(plot(nest)))
    for (s in c("Dimension 1", "Dimension 2", "Nested boxes (8 objects)",
                rownames(nest$conf)))
        expect_true(s %in% txt, info = s)
    expect_true(any(grepl("^levels level 1, level 2 \\(inner darker\\)", txt)))
    # every level is drawn, the inner one filled darker
    rects <- plotArgs(plotCalls(plot(nest)), "C_rect")
    expect_length(rects, 2L)
    inner <- grDevices::col2rgb(rects[[2L]]$col, alpha = TRUE)["alpha", ]
    outer <- grDevices::col2rgb(rects[[1L]]$col, alpha = TRUE)["alpha", ]
    expect_true(all(inner > outer))
    expect_equal(rects[[2L]][[3L]] - rects[[2L]][[1L]],
                 unname(2 * nest$halfwidth[, 1, 1]))
    # the Shepard diagram: a panel per level, lower and upper in the legend
    txt <- plotStrings(plotCalls(plot(nest, type = "shepard")))
    expect_true(all(c("lower", "upper", "identity", "Dissimilarity",
                      "Fitted distance") %in% txt))
    expect_identical(sum(grepl("^Shepard diagram, level ", txt)), 2L)
    # one dimension: each object on its own row, its name on that row
    one <- plotNestedFit(p = 1L)
    cl <- plotCalls(plot(one))
    labs <- Filter(function(a) identical(sort(a[[2L]]), sort(rownames(one$conf))),
                   plotArgs(cl, "C_text"))[[1L]]
    rows <- labs[[1L]]$y
    expect_identical(sort(rows), as.numeric(1:8))
    expect_identical(rows[order(labs[[2L]])],
                     as.numeric(rank(one$conf[, 1]))[order(rownames(one$conf))])
    # the bubble plot of the stress per point, in inches times bubscale
    sym <- plotArgs(plotCalls(plot(nest, type = "bubble", bubscale = 2)),
                    "C_symbols")[[1L]]
    expect_equal(max(sym[[4L]]), 0.6)
})

test_that("many nested objects are outlines with a few names, not a blob", {
    nest <- plotNestedFit(n = 133L, K = 3L, seed = 8)
    cl <- plotCalls(plot(nest))
    rects <- plotArgs(cl, "C_rect")
    expect_length(rects, 3L)
    # the outer levels are outlines alone, dashed or dotted; the inner
    # one's fill is faint
    expect_true(all(is.na(rects[[1L]]$col)) && all(is.na(rects[[2L]]$col)))
    expect_identical(c(rects[[1L]]$lty, rects[[2L]]$lty, rects[[3L]]$lty),
                     c(2, 3, 1))
    alpha <- grDevices::col2rgb(rects[[3L]]$col, alpha = TRUE)["alpha", ]
    expect_true(all(alpha <= 0.25 * 255 + 1))
    named <- intersect(plotStrings(cl), rownames(nest$conf))
    expect_true(length(named) >= 5L && length(named) <= 40L)
})

test_that("views of a source carry its name; its weights plot shows it alone", {
    src <- plotSourcesFit()
    cases <- list(list(type = "source", title = "Configuration (10 boxes), source alpha"),
                  list(type = "shepard", title = "Shepard diagram, source alpha"),
                  list(type = "resplot", title = "Residual plot, source alpha"),
                  list(type = "bubble", title = "Stress per point (bubble area), source alpha"),
                  list(type = "stressplot", title = "Stress per point, source alpha"))
    for (cs in cases)
        expect_true(cs$title %in% plotStrings(plotCalls(
            plot(src, type = cs$type, source = "alpha"))), info = cs$type)
    # the common space has no source in its title
    expect_true("Configuration (10 boxes)" %in% plotStrings(plotCalls(plot(src))))
    cl <- plotCalls(plot(src, type = "weights", source = 2))
    expect_true("Weights of source alpha" %in% plotStrings(cl))
    bars <- plotArgs(cl, "C_rect")[[1L]]
    expect_equal(sort(bars[[4L]] - bars[[2L]]), sort(unname(src$cweights["alpha", ])))
    out <- capture.output(print(imds_source(src, "alpha")))
    expect_true("Source: alpha (its view of a fit of several sources)" %in% out)
    expect_false(any(grepl("^Source:", capture.output(print(src)))))
})

test_that("predicted objects are marked in a legend", {
    fit <- quiet_fit(imds(oils_idiss(), method = "lbfgs"))
    o <- oils_idiss()
    pr <- predict(fit, rbind(o$lower[2, ], o$lower[5, ]) * 1.05,
                  rbind(o$upper[2, ], o$upper[5, ]) * 1.05)
    nest <- plotNestedFit()
    prn <- predict(nest, lapply(nest$lowerDiss, function(M) M[3, ]),
                   lapply(nest$upperDiss, function(M) M[3, ]))
    for (cs in list(list(x = pr, n = 8, m = 2), list(x = prn, n = 8, m = 1))) {
        txt <- plotStrings(plotCalls(plot(cs$x)))
        expect_true(all(c(sprintf("fitted (%d)", cs$n),
                          sprintf("predicted (%d)", cs$m),
                          rownames(cs$x$conf)) %in% txt))
    }
})

test_that("smacof's plot arguments: one warning for those without meaning", {
    fit <- quiet_fit(imds(oils_idiss(), method = "lbfgs"))
    nest <- plotNestedFit()
    src <- plotSourcesFit()
    count <- function(expr) {
        n <- 0L
        withCallingHandlers(plotCalls(expr), warning = function(w) {
            n <<- n + 1L
            invokeRestart("muffleWarning")
        })
        n
    }
    cases <- list(
        list(quote(plot(fit, hull.conf = list(hull = TRUE), shepard.x = 1,
                        sphere = TRUE, bubscale = 2)),
             "plot(): smacof's 'hull.conf', 'shepard.x', 'sphere' have no counterpart for interval fits and are ignored"),
        list(quote(plot(nest, sphere = FALSE)),
             "plot(): smacof's 'sphere' has no counterpart for interval fits and is ignored"),
        list(quote(plot(src, type = "weights", hull.conf = list())),
             "plot(): smacof's 'hull.conf' has no counterpart for interval fits and is ignored"),
        list(quote(plot(src, type = "shepard", shepard.x = 1)),
             "plot(): smacof's 'shepard.x' has no counterpart for interval fits and is ignored"))
    for (cs in cases) {
        expect_warning(plotCalls(eval(cs[[1L]])), cs[[2L]], fixed = TRUE)
        expect_identical(count(eval(cs[[1L]])), 1L)
    }
    # bubscale is honoured: the largest circle is 0.3 bubscale inches
    sym <- plotArgs(plotCalls(plot(fit, type = "bubble", bubscale = 0.5)),
                    "C_symbols")[[1L]]
    expect_equal(max(sym[[4L]]), 0.15)
    expect_error(plot(fit, type = "bubble", bubscale = 0),
                 "'bubscale' must be a single positive number")
})

test_that("unknown plot types are errors that list the valid ones", {
    fit <- quiet_fit(imds(oils_idiss(), method = "lbfgs"))
    nest <- plotNestedFit()
    src <- plotSourcesFit()
    ours <- "\"config\", \"shepard\", \"history\", \"bubble\", \"starts\""
    smacof <- "\"confplot\", \"Shepard\", \"bubbleplot\", \"resplot\", \"stressplot\""
    cases <- list(
        list(quote(plot(nest, type = "scree")), paste0(smacof, ", ", ours, ", not \"scree\"")),
        list(quote(plot(nest, plot.type = "histogram")), "\"histogram\" has no equivalent"),
        list(quote(plot(src, type = "scree")),
             paste0(ours, ", \"weights\", \"source\", not \"scree\"")),
        list(quote(plot(fit, type = "weights")), paste0(ours, ", not \"weights\"")))
    for (cs in cases)
        expect_error(plotCalls(eval(cs[[1L]])), cs[[2L]], fixed = TRUE)
    expect_error(plot(nest, levels = 3), "'levels' must be distinct level numbers in 1..2")
    # smacof's names draw the same page as ours
    expect_identical(plotStrings(plotCalls(plot(nest, plot.type = "Shepard"))),
                     plotStrings(plotCalls(plot(nest, type = "shepard"))))
})
