# Interval data -> box dissimilarities, on a table small enough to compute by
# hand. Objects (x1, x2): A = [0,2] x [0,2], B = [4,6] x [1,3],
# C = [1,3] x [5,7]; every half-width is 1, the centres are A (1,1), B (5,2),
# C (2,6). Gaps |c_i - c_j| - 2 and spans |c_i - c_j| + 2 per variable:
#   A-B: gaps (2, -1), spans (6, 3): lower 2,       upper sqrt(45)
#   A-C: gaps (-1, 3), spans (3, 7): lower 3,       upper sqrt(58)
#   B-C: gaps (1, 2),  spans (5, 6): lower sqrt(5), upper sqrt(61)

hand_lo <- matrix(c(0, 4, 1, 0, 1, 5), 3, 2,
                  dimnames = list(c("A", "B", "C"), c("x1", "x2")))
hand_hi <- hand_lo + 2

test_that("idiss gives the smallest and largest box distances", {
    d <- idiss(hand_lo, hand_hi, scale = "none")
    expect_s3_class(d, "idiss")
    expect_identical(d$labels, c("A", "B", "C"))
    expect_identical(d$scale, "none")
    expect_equal(d$lower[upper.tri(d$lower)], c(2, 3, sqrt(5)))
    expect_equal(d$upper[upper.tri(d$upper)], sqrt(c(45, 58, 61)))
    expect_identical(d$lower, t(d$lower))
    expect_identical(d$upper, t(d$upper))
    expect_identical(diag(d$lower), c(A = 0, B = 0, C = 0))
    expect_identical(diag(d$upper), c(A = 0, B = 0, C = 0))
    expect_identical(dimnames(d$upper), list(c("A", "B", "C"), c("A", "B", "C")))
})

test_that("idiss scales each variable before forming the boxes", {
    # ranges: x1 from 0 to 6, x2 from 0 to 7
    r <- idiss(hand_lo, hand_hi)
    expect_identical(r$scale, "range")
    expect_equal(r$lower[upper.tri(r$lower)],
                 c(2 / 6, 3 / 7, sqrt((1 / 6)^2 + (2 / 7)^2)))
    expect_equal(r$upper["A", "B"], sqrt((6 / 6)^2 + (3 / 7)^2))
    # standard deviations of the midpoints (1, 5, 2) and (1, 2, 6)
    s <- idiss(hand_lo, hand_hi, scale = "sd")
    expect_equal(s$lower["A", "B"], 2 / stats::sd(c(1, 5, 2)))
    expect_equal(s$upper["A", "C"],
                 sqrt((3 / stats::sd(c(1, 5, 2)))^2 + (7 / stats::sd(c(1, 2, 6)))^2))
    # a constant variable is left out instead of dividing by zero
    expect_message(flat <- idiss(cbind(hand_lo, x3 = 1), cbind(hand_hi, x3 = 1)),
                   "'x3'")
    expect_equal(flat$lower, r$lower)
})

test_that("one table of paired bound columns equals two tables of bounds", {
    paired <- data.frame(x1_lo = hand_lo[, 1], x1_hi = hand_hi[, 1],
                         x2_lo = hand_lo[, 2], x2_hi = hand_hi[, 2],
                         row.names = c("A", "B", "C"))
    expect_message(p <- idiss(paired), "^idiss: 2 variable\\(s\\) paired by the suffixes lo/hi")
    expect_identical(p, idiss(hand_lo, hand_hi))
    expect_identical(idiss(as.data.frame(hand_lo), as.data.frame(hand_hi)),
                     idiss(hand_lo, hand_hi))
    unnamed <- idiss(unname(hand_lo), unname(hand_hi))
    expect_identical(unnamed$labels, c("1", "2", "3"))
})

test_that("idiss prints its intervals and feeds imds", {
    d <- idiss(hand_lo, hand_hi, scale = "none")
    out <- capture.output(print(d))
    expect_identical(out[1], "Interval dissimilarities between 3 objects (scale: none)")
    expect_match(out[3], "^B +\\[2\\.00, 6\\.71\\]")
    fit <- imds(d, ndim = 1, itmax = 50)
    expect_identical(fit$lowerDiss, d$lower)
    expect_identical(rownames(fit$conf), c("A", "B", "C"))
})

# The same three boxes as interval columns of a symbolic table (RSDA's
# layout: complex numbers, minimum as real and maximum as imaginary part).
hand_symbolic <- function(lo = hand_lo, hi = hand_hi) {
    tab <- data.frame(name = rownames(lo), kind = factor(c("p", "q", "p")),
                      row.names = rownames(lo))
    for (k in colnames(lo))
        tab[[k]] <- structure(complex(real = lo[, k], imaginary = hi[, k]),
                              class = c("symbolic_interval", "vctrs_vctr"))
    class(tab) <- c("symbolic_tbl", "tbl_df", "tbl", "data.frame")
    tab
}

test_that("a symbolic table gives the dissimilarities of its two bound matrices", {
    ref <- idiss(hand_lo, hand_hi)
    expect_message(d <- idiss(hand_symbolic()),
                   "^idiss: skipping column\\(s\\) 'name', 'kind': not interval-valued")
    expect_identical(d, ref)
    expect_identical(dimnames(d$centre), list(c("A", "B", "C"), c("x1", "x2")))
    # interval columns alone, in another order: the variables follow the table
    tab <- hand_symbolic()[, c("x2", "x1")]
    class(tab) <- c("symbolic_tbl", "data.frame")
    expect_silent(d <- idiss(tab, scale = "sd"))
    expect_identical(d$lower, idiss(hand_lo, hand_hi, scale = "sd")$lower)
    expect_identical(colnames(d$halfwidth), c("x2", "x1"))
    # automatic row names give numbered objects, as for a plain matrix
    rownames(tab) <- NULL
    expect_identical(idiss(tab)$labels, c("1", "2", "3"))
})

test_that("columns named as lower and upper bounds pair up by name", {
    ref <- idiss(hand_lo, hand_hi)
    forms <- list(c("_min", "_max"), c(".min", ".max"), c("_lo", "_hi"),
                  c("_Lower", "_Upper"), c(".LO", ".HI"))
    for (f in forms) {
        # all lower bounds first, then the upper bounds in reverse order,
        # and a column of names that is no bound
        tab <- data.frame(hand_lo, hand_hi[, 2:1], id = c("a", "b", "c"))
        names(tab) <- c(paste0(c("x1", "x2"), f[1]), paste0(c("x2", "x1"), f[2]),
                        "id")
        said <- paste0("^idiss: 2 variable\\(s\\) paired by the suffixes ",
                       tolower(gsub("[._]", "", f[1])), "/", tolower(gsub("[._]", "", f[2])))
        expect_message(expect_message(d <- idiss(tab), said, info = f[1]),
                       "skipping column\\(s\\) 'id': not in a pair", info = f[1])
        expect_identical(d, ref, info = f[1])
        expect_message(m <- idiss(as.matrix(tab[, 1:4])), said, info = f[1])
        expect_identical(m, ref, info = f[1])
    }
    # two tables whose columns carry the suffixes name the variables without
    d <- idiss(oils[, c(TRUE, FALSE)], oils[, c(FALSE, TRUE)])
    expect_identical(colnames(d$centre), c("gravity", "freezing", "iodine",
                                           "saponification"))
    expect_message(o <- idiss(oils), "^idiss: 4 variable\\(s\\) paired by the suffixes lo/hi")
    expect_identical(o, d)
    # names that do not pair are an error asking for the columns, not a
    # guess; the columns named explicitly give the same dissimilarities
    alt <- data.frame(a = hand_lo[, 1], b = hand_hi[, 1], c = hand_lo[, 2],
                      d = hand_hi[, 2], row.names = c("A", "B", "C"))
    expect_error(idiss(alt), paste0("^'lower' has column names that do not ",
                                    "pair up .*'a', 'b', 'c', 'd'.*lower_cols"))
    expect_identical(idiss(alt, lower_cols = c("a", "c"),
                           upper_cols = c("b", "d"))$lower, ref$lower)
    expect_identical(colnames(idiss(alt, lower_cols = c(1, 3),
                                    upper_cols = c(2, 4))$centre), c("a", "c"))
    # columns without names alternate, and say so
    expect_message(un <- idiss(unname(as.matrix(alt))),
                   "^idiss: columns without names taken as lower and upper bounds in turn")
    expect_identical(unname(un$lower), unname(ref$lower))
})

test_that("a reversed interval names its first object and variable and counts them", {
    # B is reversed on x2, C on x1: B comes first among the objects
    lo <- hand_lo
    lo["B", "x2"] <- hand_hi["B", "x2"] + 1
    lo["C", "x1"] <- hand_hi["C", "x1"] + 0.5
    msg <- paste0("^'lower' has 2 reversed interval\\(s\\) \\(minimum above ",
                  "maximum\\), the first for object 'B' on variable 'x2'$")
    expect_error(idiss(lo, hand_hi), msg)
    paired <- data.frame(x1_min = lo[, 1], x2_min = lo[, 2],
                         x1_max = hand_hi[, 1], x2_max = hand_hi[, 2],
                         row.names = c("A", "B", "C"))
    expect_error(suppressMessages(idiss(paired)), msg)
    expect_error(suppressMessages(idiss(hand_symbolic(lo, hand_hi))), msg)
    expect_error(idiss(unname(lo), unname(hand_hi)),
                 "the first for object '2' on variable 'V2'$")
})

test_that("a variable whose intervals are all one point is left out", {
    ref <- idiss(hand_lo, hand_hi)
    expect_message(flat <- idiss(cbind(hand_lo, x3 = 4, x4 = -1),
                                 cbind(hand_hi, x3 = 4, x4 = -1)),
                   "^idiss: skipping variable\\(s\\) 'x3', 'x4': every interval is the same point")
    expect_identical(flat, ref)
    # equal points that differ between objects, or a common non-degenerate
    # interval, are kept
    kept <- idiss(cbind(hand_lo, x3 = c(1, 1, 2)), cbind(hand_hi, x3 = c(1, 1, 2)))
    expect_identical(colnames(kept$centre), c("x1", "x2", "x3"))
    expect_silent(idiss(cbind(hand_lo, x3 = 0), cbind(hand_hi, x3 = 1)))
    expect_error(idiss(matrix(2, 3, 2), matrix(2, 3, 2)),
                 "^'lower' has no variable whose intervals differ")
})

test_that("missing intervals: dissimilarities over the shared variables, scaled to all", {
    # B without x2 (one bound or both missing alike): A-B and B-C use x1
    # alone, their squares doubled (2 variables / 1 shared); A-C keeps both
    ref <- idiss(hand_lo, hand_hi, scale = "none")
    for (which in c("lower", "upper", "both")) {
        lo <- hand_lo
        hi <- hand_hi
        if (which != "upper") lo["B", "x2"] <- NA
        if (which != "lower") hi["B", "x2"] <- NaN
        expect_message(d <- idiss(lo, hi, scale = "none"),
                       "^idiss: 1 missing interval\\(s\\) in 1 object\\(s\\) \\('B' on 'x2'\\)",
                       info = which)
        expect_equal(d$lower["A", "B"], sqrt(2 * 2^2), info = which)
        expect_equal(d$upper["A", "B"], sqrt(2 * 6^2), info = which)
        expect_equal(d$lower["B", "C"], sqrt(2 * 1^2), info = which)
        expect_equal(d$upper["B", "C"], sqrt(2 * 5^2), info = which)
        expect_identical(d$lower["A", "C"], ref$lower["A", "C"])
        expect_identical(d$upper["A", "C"], ref$upper["A", "C"])
        expect_true(is.na(d$centre["B", "x2"]))
    }
    # A without x2 and C without x1 share nothing: their pair is missing
    lo <- hand_lo
    lo["A", "x2"] <- NA
    lo["C", "x1"] <- NA
    msgs <- character()
    d <- withCallingHandlers(idiss(lo, hand_hi, scale = "none"), message = function(m) {
        msgs <<- c(msgs, conditionMessage(m))
        invokeRestart("muffleMessage")
    })
    expect_match(msgs[1], "2 missing interval\\(s\\) in 2 object\\(s\\) \\('A' on 'x2', 'C' on 'x1'\\)")
    expect_match(msgs[2], "^idiss: 1 pair\\(s\\) of objects share no variable \\('A' and 'C'\\)")
    expect_true(is.na(d$lower["A", "C"]) && is.na(d$upper["C", "A"]))
    # scaling by range ignores the missing values
    r <- suppressMessages(idiss(lo, hand_hi))
    expect_equal(r$lower["A", "B"], sqrt(2 * (2 / 6)^2))
    # the fit takes the missing pair as missing, and no data start
    expect_message(fit <- imds(d, ndim = 1, method = "lbfgs", itmax = 20),
                   "^imds: 1 of 3 pairs have missing")
    expect_true(is.na(residuals(fit)$lower["A", "C"]))
    expect_error(imds(d, init = "data"), "^'init' .*without missing intervals")
    # a variable with no complete interval is left out
    hi <- cbind(hand_hi, x3 = c(1, NA, 3))
    lo <- cbind(hand_lo, x3 = c(NA, 1, NA))
    expect_message(d3 <- idiss(lo, hi), "skipping variable\\(s\\) 'x3': no interval has both bounds")
    expect_identical(d3$lower, idiss(hand_lo, hand_hi)$lower)
})

test_that("prefix, suffix, inner and block layouts equal the explicit pairing", {
    ref <- idiss(hand_lo, hand_hi)
    layout <- function(lo_names, hi_names, msg) {
        tab <- data.frame(hand_lo, hand_hi, row.names = c("A", "B", "C"))
        names(tab) <- c(lo_names, hi_names)
        expect_message(d <- idiss(tab), msg, info = msg)
        expect_identical(d$lower, ref$lower, info = msg)
        expect_identical(d$upper, ref$upper, info = msg)
        expect_identical(colnames(d$centre), c("x1", "x2"), info = msg)
        explicit <- idiss(tab, lower_cols = lo_names, upper_cols = hi_names)
        expect_identical(explicit$lower, ref$lower, info = msg)
    }
    layout(c("x1_min", "x2_min"), c("x1_max", "x2_max"),
           "^idiss: 2 variable\\(s\\) paired by the suffixes min/max in their column names \\('x1_min' with 'x1_max', \\.\\.\\.\\)")
    layout(c("min_x1", "min.x2"), c("max_x1", "max.x2"), "paired by the prefixes min/max")
    layout(c("tmin_x1", "tmin_x2"), c("tmax_x1", "tmax_x2"),
           "paired by the markers min/max")
    layout(c("Low.x1", "Low.x2"), c("High.x1", "High.x2"), "prefixes low/high")
    layout(c("x1_lower", "x2_lower"), c("x1_upper", "x2_upper"), "suffixes lower/upper")
    layout(c("x1", "x2"), c("x1.1", "x2.1"),
           "^idiss: the first 2 columns taken as the lower bounds and the last 2")
    # monthly temperatures: tmin_Jan ... tmin_Dec, tmax_Jan ... tmax_Dec
    set.seed(3)
    tmin <- matrix(round(rnorm(5 * 12, 5, 4), 1), 5, 12)
    tmax <- tmin + round(runif(5 * 12, 2, 9), 1)
    tab <- data.frame(tmin, tmax)
    names(tab) <- c(paste0("tmin_", month.abb), paste0("tmax_", month.abb))
    expect_message(d <- idiss(tab), "12 variable\\(s\\) paired by the markers min/max")
    expect_identical(colnames(d$centre), month.abb)
    expect_identical(d$lower, idiss(tmin, tmax)$lower)
    # the same columns as two tables pair by the same rules, in any order,
    # and so does a list of the two tables
    lo <- tab[1:12]
    hi <- tab[c(24:13)]
    two <- suppressMessages(idiss(lo, hi))
    expect_identical(two, d)
    expect_identical(suppressMessages(idiss(list(lower = lo, upper = hi))), d)
    # names that do not pair, and bad columns, are errors naming the argument
    tab <- data.frame(hand_lo, hand_hi)
    names(tab) <- c("a", "b", "c", "d")
    expect_error(idiss(tab), "^'lower' has column names that do not pair up")
    expect_error(idiss(tab, lower_cols = c("a", "z"), upper_cols = c("c", "d")),
                 "^'lower_cols' names column\\(s\\) not in 'lower': 'z'$")
    expect_error(idiss(tab, lower_cols = "a"), "^'upper_cols' is missing")
    expect_error(idiss(tab, lower_cols = c("a", "b"), upper_cols = "c"),
                 "^'upper_cols' must name as many columns as 'lower_cols'")
    expect_error(idiss(hand_lo, hand_hi, lower_cols = "x1", upper_cols = "x2"),
                 "^'lower_cols' names columns of one table")
    # tables without rows say so, whichever form they come in
    expect_error(suppressMessages(idiss(oils[0, ])), "^'lower' has no rows")
    expect_error(idiss(hand_lo[0, ], hand_hi[0, ]), "^'lower' has no rows")
    expect_error(idiss(hand_lo, hand_hi[0, ]), "^'upper' has no rows")
})

test_that("bound errors name the argument, the object, the variable and the bound", {
    hi <- hand_hi
    hi["B", "x2"] <- Inf
    expect_error(idiss(hand_lo, hi),
                 "^'upper' has an infinite upper bound for object 'B' on variable 'x2'$")
    tab <- data.frame(x1_lo = hand_lo[, 1], x1_hi = hi[, 1], x2_lo = hand_lo[, 2],
                      x2_hi = hi[, 2], row.names = c("A", "B", "C"))
    expect_error(suppressMessages(idiss(tab)),
                 "^'lower' has an infinite upper bound for object 'B' on variable 'x2'$")
    # duplicated object names are made unique, with a message
    lo <- rbind(hand_lo, A = c(2, 2))
    expect_message(d <- idiss(lo, lo + 1),
                   "^idiss: duplicated object name\\(s\\) made unique: 'A' -> 'A.1'")
    expect_identical(d$labels, c("A", "B", "C", "A.1"))
})

test_that("a left-out row of exact interval data goes back where the full fit put it", {
    # boxes in two variables are an exact box configuration in two dimensions
    set.seed(11)
    n <- 12
    lo <- matrix(round(runif(2 * n, 0, 10), 2), n, 2,
                 dimnames = list(paste0("r", 1:n), c("u", "v")))
    hi <- lo + round(runif(2 * n, 0.2, 1.5), 2)
    # rows 1 and 2 hold the extremes, so that the range scaling stays the same
    lo[1, ] <- -1
    hi[2, ] <- 13
    tab <- data.frame(u_min = lo[, 1], u_max = hi[, 1], v_min = lo[, 2],
                      v_max = hi[, 2], row.names = rownames(lo))
    k <- 7
    for (scale in c("none", "range")) {
        full <- suppressMessages(imds(idiss(tab, scale = scale)))
        part <- suppressMessages(imds(idiss(tab[-k, ], scale = scale)))
        expect_lt(full$stress.norm, 1e-8)
        expect_lt(part$stress.norm, 1e-8)
        pr <- suppressMessages(predict(part, newdata = tab[k, ]))
        expect_identical(rownames(pr$conf), "r7")
        expect_lt(pr$stress.norm[[1]], 1e-8)
        # the same place, once the part's configuration is moved onto the full
        al <- procrustes_align(part$conf, full$conf[-k, ], scale = FALSE)
        moved <- pr$conf %*% al$rotation + matrix(al$translation, 1)
        expect_equal(unname(moved[1, ]), unname(full$conf[k, ]), tolerance = 1e-6,
                     info = scale)
        # the dissimilarities computed from the row are those of the full data
        expect_equal(unname(pr$lowerDist[1, ]), unname(full$lowerDiss[k, -k]),
                     tolerance = 1e-6)
    }
    # the data kept by the fit, and what predict() needs
    expect_identical(names(part$data$units), c("u", "v"))
    expect_error(suppressMessages(predict(part, newdata = tab[k, c("u_min", "u_max")])),
                 "^'newdata' lacks the variable\\(s\\) 'v'")
    expect_error(predict(part, lower = full$lowerDiss[k, -k], newdata = tab[k, ]),
                 "^'newdata' replaces 'lower' and 'upper'")
    plain <- imds(full$lowerDiss, full$upperDiss, method = "lbfgs", itmax = 5)
    expect_error(predict(plain, newdata = tab[k, ]),
                 "^'newdata' needs a fit made from interval data")
    expect_error(predict(plain), "^'lower' is missing")
})
