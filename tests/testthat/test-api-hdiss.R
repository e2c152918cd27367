# hdiss(): nested interval dissimilarities from micro-data, matrices and
# tables, and the errors of bad input.

micro <- data.frame(g = c("a", "a", "a", "a", "b", "b", "c"),
                    x = c(1, 2, 3, 10, 4, 6, 5),
                    y = c(0, 0, 4, 4, 1, 2, 3))

test_that("micro-data give the central intervals of each coverage", {
    h <- hdiss(micro, group = "g", coverage = c(0.5, 1), scale = "none")
    expect_identical(h$levels, c("50%", "100%"))
    # group a, x: quantiles (type 7) 0.25 and 0.75 of 1, 2, 3, 10 are 1.75
    # and 4.75; y: 0 and 4. Group b: x 4.5 to 5.5, y 1.25 to 1.75
    lo <- h$centre[["50%"]] - h$halfwidth[["50%"]]
    hi <- h$centre[["50%"]] + h$halfwidth[["50%"]]
    expect_equal(lo[c("a", "b"), ], rbind(a = c(x = 1.75, y = 0),
                                          b = c(x = 4.5, y = 1.25)))
    expect_equal(hi[c("a", "b"), ], rbind(a = c(x = 4.75, y = 4),
                                          b = c(x = 5.5, y = 1.75)))
    # coverage 1 is the range
    expect_equal(unname(h$centre[["100%"]]["a", ] - h$halfwidth[["100%"]]["a", ]),
                 c(1, 0))
    expect_equal(unname(h$centre[["100%"]]["a", ] + h$halfwidth[["100%"]]["a", ]),
                 c(10, 4))
    # a group with one observation has zero-width levels
    expect_equal(unname(h$halfwidth[["50%"]]["c", ]), c(0, 0))
    expect_equal(unname(h$halfwidth[["100%"]]["c", ]), c(0, 0))
    # the box dissimilarities of a and b at 50%: both variables overlap,
    # lower 0; the spans are |3.25 - 5| + 1.5 + 0.5 = 3.75 and
    # |2 - 1.5| + 2 + 0.25 = 2.75
    expect_equal(h$lower[["50%"]]["a", "b"], 0)
    expect_equal(h$upper[["50%"]]["a", "b"], sqrt(3.75^2 + 2.75^2))
    # c (the point (5, 3)) from b at 100%: b is x 4..6, y 1..2: gap in y 1
    expect_equal(h$lower[["100%"]]["b", "c"], 1)
    expect_equal(h$upper[["100%"]]["b", "c"], sqrt(1^2 + 2^2))
    # the largest lower dissimilarity at 50%: b's y interval 1.25..1.75
    # against c's point 3
    expect_identical(capture.output(print(h)), c(
        "Nested interval dissimilarities between 3 objects, 2 levels (groups of 'g')",
        "  50%       lower 0.00 to 1.25, upper 1.82 to 4.65",
        "  100%      lower 0 to 1, upper 2.24 to 6.71"))
})

test_that("the variables share the scale of the outermost level", {
    h <- hdiss(micro, group = "g", coverage = c(0.5, 1))
    # ranges of the outermost level: x 1..10, y 0..4
    expect_equal(unname(h$units), c(9, 4))
    raw <- hdiss(micro, group = "g", coverage = c(0.5, 1), scale = "none")
    for (k in 1:2)
        expect_equal(h$halfwidth[[k]], sweep(raw$halfwidth[[k]], 2, c(9, 4), "/"))
    # invariant to the units of a variable
    m2 <- micro
    m2$x <- 1000 * m2$x
    expect_equal(hdiss(m2, group = "g", coverage = c(0.5, 1))$lower, h$lower)
})

test_that("lists of matrices and of nested tables make the same levels", {
    inner <- data.frame(x_min = c(1, 4, 2), x_max = c(2, 5, 3),
                        y_min = c(0, 1, 3), y_max = c(1, 2, 4),
                        row.names = c("p", "q", "r"))
    outer <- inner
    outer[c("x_min", "y_min")] <- outer[c("x_min", "y_min")] - 0.5
    outer[c("x_max", "y_max")] <- outer[c("x_max", "y_max")] + 0.5
    h <- hdiss(list(inner, outer), scale = "none")
    d1 <- box_dist(cbind(c(1.5, 4.5, 2.5), c(0.5, 1.5, 3.5)), matrix(0.5, 3, 2))
    d2 <- box_dist(cbind(c(1.5, 4.5, 2.5), c(0.5, 1.5, 3.5)), matrix(1, 3, 2))
    expect_equal(unname(h$lower[[1]]), unname(d1$lower))
    expect_equal(unname(h$upper[[2]]), unname(d2$upper))
    hm <- hdiss(list(d1$lower, d2$lower), list(d1$upper, d2$upper))
    expect_equal(lapply(hm$lower, unname), lapply(h$lower, unname))
    # idiss objects in their own scales are put back on one scale
    hi <- suppressMessages(hdiss(list(idiss(inner), idiss(outer))))
    expect_equal(unname(hi$units), c(5, 5))
    expect_equal(unname(hi$upper[[2]]), unname(d2$upper) / 5)
})

test_that("bad input is refused with a message naming what is wrong", {
    L1 <- matrix(c(0, 2, 3, 2, 0, 2.5, 3, 2.5, 0), 3,
                 dimnames = list(c("a", "b", "c"), c("a", "b", "c")))
    U1 <- L1 + 1
    diag(U1) <- 0
    L2 <- L1 - 0.5
    diag(L2) <- 0
    L2["a", "c"] <- L2["c", "a"] <- 3.2
    U2 <- U1 + 0.5
    diag(U2) <- 0
    U2b <- U2
    U2b["b", "c"] <- U2b["c", "b"] <- 3
    na <- micro
    na$g <- NA
    tab <- data.frame(x_min = c(1, 4), x_max = c(2, 5), row.names = c("p", "q"))
    wide <- tab
    wide$x_min[2] <- 4.5
    cases <- list(
        list(quote(hdiss(list(L1, L2), list(U1, U2))),
             "for the pair ('a', 'c') the lower dissimilarity of level 1 (3) is below that of level 2 (3.2)"),
        list(quote(hdiss(list(L1, L1 * 0.8), list(U1, U2b))),
             "for the pair ('b', 'c') the upper dissimilarity of level 1 (3.5) is above that of level 2 (3)"),
        list(quote(hdiss(list(L1), list(U1, U2))),
             "'upper' must have as many levels as 'lower' (1), not 2"),
        list(quote(hdiss(list(tab, wide))),
             "for object 'q' on variable 'x' the lower bound of level 1 (4) is below that of level 2 (4.5)"),
        list(quote(hdiss(micro, group = "g", coverage = c(0.5, 1.2))),
             "'coverage' must lie in (0, 1] (not 1.2)"),
        list(quote(hdiss(micro, group = "g", coverage = c(0, 1))),
             "'coverage' must lie in (0, 1] (not 0)"),
        list(quote(hdiss(micro, group = "g", coverage = c(0.8, 0.5, 1))),
             "'coverage' must be strictly increasing"),
        list(quote(hdiss(micro, group = "h")),
             "'group' names no column of 'lower' ('h')"),
        list(quote(hdiss(na, group = "g")), "'group' column 'g' is all NA"),
        list(quote(hdiss(micro)), "'group' is missing"),
        # a hand-edited object whose levels are reversed
        list(quote(hdiss(rev_h)),
             "has levels that are not nested: for the pair"),
        # an idiss() level that left out a variable whose point no interval
        # of the level outside shares cannot be nested again
        list(quote(hdiss(list(suppressMessages(idiss(flat)), idiss(apart)))),
             "level 1: its \"idiss\" object lacks variable(s) 'y', which idiss() left out"))
    h <- hdiss(micro, group = "g", coverage = c(0.5, 0.8, 1))
    rev_h <- h
    rev_h$lower <- rev(h$lower)
    rev_h$upper <- rev(h$upper)
    names(rev_h$lower) <- names(rev_h$upper) <- rev_h$levels
    tab2 <- tab
    tab2$y_min <- c(0, 1)
    tab2$y_max <- c(2, 3)
    flat <- tab2
    flat$y_min <- flat$y_max <- c(1, 1)
    apart <- tab2
    apart$y_min <- c(0, 2)
    apart$y_max <- c(1, 3)
    for (cs in cases)
        expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE,
                     label = deparse(cs[[1]]))
})

test_that("hdiss() takes its own output and keeps the levels' names", {
    h <- hdiss(micro, group = "g", coverage = c(0.5, 0.8, 1))
    # the levels' matrices again: rounding of a few units in the last place
    # between levels is no crossing
    again <- hdiss(unname(h$lower), unname(h$upper))
    expect_identical(unname(lapply(again$lower, unname)),
                     unname(lapply(h$lower, unname)))
    named <- hdiss(h$lower, h$upper)
    expect_identical(named$levels, h$levels)
    expect_identical(hdiss(h), h)
    # a list of tables named by its levels keeps the names
    inner <- data.frame(x_min = c(1, 4, 2), x_max = c(2, 5, 3),
                        y_min = c(0, 1, 3), y_max = c(1, 2, 4))
    outer <- inner + c(-0.5, 0.5)[c(1, 2, 1, 2)][col(inner)]
    hl <- suppressMessages(hdiss(list(core = inner, all = outer)))
    expect_identical(hl$levels, c("core", "all"))
    # tiny and huge units give the same levels, scaled back
    tiny <- suppressMessages(hdiss(list(inner * 1e-160, outer * 1e-160),
                                   scale = "none"))
    ref <- suppressMessages(hdiss(list(inner, outer), scale = "none"))
    expect_equal(tiny$upper[[2]] * 1e160, ref$upper[[2]], tolerance = 1e-14)
    expect_true(all(tiny$upper[[1]][upper.tri(tiny$upper[[1]])] > 0))
})

test_that("levels are named by the names of coverage, and an idiss() level's left-out point is put back", {
    h <- hdiss(micro, group = "g", coverage = c(core = 0.5, all = 1))
    expect_identical(h$levels, c("core", "all"))
    expect_identical(h$coverage, c(0.5, 1))
    expect_identical(names(h$lower), c("core", "all"))
    # a level without a name is named by its coverage or number
    named <- list(
        list(hdiss(micro, group = "g", coverage = c(0.5, 1)), c("50%", "100%")),
        list(hdiss(micro, group = "g", coverage = c(core = 0.5, 1)),
             c("core", "100%")),
        list(hdiss(list(core = h$lower[[1]], h$lower[[2]]),
                   list(h$upper[[1]], h$upper[[2]])), c("core", "level 2")),
        list(hdiss(list(a = h$lower[[1]], a = h$lower[[2]]),
                   list(h$upper[[1]], h$upper[[2]])), c("a", "a.1")))
    for (cs in named)
        expect_identical(cs[[1]]$levels, cs[[2]])
    # y is one point, 1.5, at the inner level: idiss() leaves it out, and
    # any point inside every outer interval of y gives the same
    # dissimilarities, so the idiss objects give the tables' levels
    inner <- data.frame(x_min = c(1, 4, 2), x_max = c(2, 5, 3),
                        y_min = 1.5, y_max = 1.5, row.names = c("p", "q", "r"))
    outer <- data.frame(x_min = c(0, 3, 1), x_max = c(3, 6, 4),
                        y_min = c(0, 1, 1.2), y_max = c(2, 3, 2.5),
                        row.names = c("p", "q", "r"))
    from_tables <- hdiss(list(core = inner, all = outer))
    expect_message(from_idiss <- hdiss(list(core = suppressMessages(idiss(inner)),
                                            all = suppressMessages(idiss(outer)))),
                   "core lacks variable 'y', which idiss\\(\\) left out .*taken as the point 1.6, inside every interval of all")
    expect_equal(from_idiss$lower, from_tables$lower, tolerance = 1e-14)
    expect_equal(from_idiss$upper, from_tables$upper, tolerance = 1e-14)
    expect_identical(from_idiss$vars, c("x", "y"))
    expect_identical(from_idiss$levels, c("core", "all"))
})
