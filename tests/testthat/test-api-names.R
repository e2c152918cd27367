# Two sets of columns or objects meet by name, never silently by position;
# labels come from the data; smacof's names and generics work on a fit.

oilBounds <- function() {
    list(lo = as.matrix(oils[, c(TRUE, FALSE)]),
         hi = as.matrix(oils[, c(FALSE, TRUE)]))
}

test_that("inputs that once gave a wrong result as a success are errors or right", {
    b <- oilBounds()
    d <- suppressMessages(idiss(oils))
    # the default fit: the figures the issue gave come from it
    seven <- imds(d$lower[-6, -6], d$upper[-6, -6])
    olive <- predict(seven, d$lower[6, -6], d$upper[6, -6])
    L <- d$lower[6, -6, drop = FALSE][, c(7, 3, 1, 2, 6, 5, 4), drop = FALSE]
    U <- d$upper[6, -6, drop = FALSE][, c(7, 3, 1, 2, 6, 5, 4), drop = FALSE]
    Lbad <- L
    colnames(Lbad)[colnames(Lbad) == "Hog fat"] <- "Hog_fat"
    hp <- b$hi
    colnames(hp)[2] <- "hp_hi"
    cases <- list(
        list(what = "predict, columns reordered and one misspelt",
             run = function() predict(seven, Lbad, U),
             error = "'lower' has column names that do not match those of the fitted objects: not in the fitted objects: 'Hog_fat'; missing from 'lower': 'Hog fat'"),
        list(what = "predict, columns reordered",
             run = function() unname(predict(seven, L, U)$conf),
             value = unname(olive$conf)),
        list(what = "idiss, upper columns reordered",
             run = function() idiss(b$lo, b$hi[, c(2, 1, 4, 3)])$upper,
             value = idiss(b$lo, b$hi)$upper),
        list(what = "idiss, upper column named otherwise",
             run = function() idiss(b$lo, hp),
             error = "'upper' has column names that do not match those of 'lower': not in 'lower': 'hp'; missing from 'upper': 'freezing'"),
        list(what = "imds at 1e-170",
             run = function() imds(1e-170 * d$lower, 1e-170 * d$upper),
             error = "'upper' has dissimilarities whose squares underflow"))
    for (cs in cases) {
        if (!is.null(cs$error))
            expect_error(cs$run(), cs$error, fixed = TRUE, info = cs$what)
        else
            expect_equal(cs$run(), cs$value, info = cs$what)
    }
    # the place of Olive among the seven others
    expect_equal(round(unname(olive$conf[1, ]), 4), c(-0.0041, -0.1101))
})

test_that("position is used only without names, and said once", {
    b <- oilBounds()
    named <- suppressMessages(idiss(b$lo, b$hi))
    expect_message(plain <- idiss(unname(b$lo), unname(b$hi)),
                   "^idiss: variables of 'lower' and 'upper' paired by position \\(neither table has column names\\)")
    expect_equal(unname(plain$upper), unname(named$upper))
    # rows of the upper table matched to those of the lower one by name
    o <- c(8, 1:7)
    expect_equal(idiss(b$lo, b$hi[o, ])$lower, named$lower)
    # predict: one message for both unnamed bounds, and named matrices and
    # weights in any order
    d <- suppressMessages(idiss(oils))
    fit <- imds(d$lower[-6, -6], d$upper[-6, -6], method = "lbfgs")
    msgs <- character()
    withCallingHandlers(p0 <- predict(fit, unname(d$lower[6, -6]),
                                      unname(d$upper[6, -6])),
                        message = function(m) {
                            msgs <<- c(msgs, conditionMessage(m))
                            invokeRestart("muffleMessage")
                        })
    expect_length(msgs, 1L)
    expect_match(msgs, "^predict: the columns of 'lower' and 'upper' have no names")
    w <- stats::setNames(c(2, 1, 1, 1, 1, 1, 3), colnames(fit$lowerDiss))
    o <- c(7, 1:6)
    expect_equal(predict(fit, d$lower[6, -6][o], d$upper[6, -6][o],
                         weights = w[o])$conf,
                 predict(fit, d$lower[6, -6], d$upper[6, -6], weights = w)$conf)
    expect_error(predict(fit, d$lower[6, -6], d$upper[6, -6],
                         weights = stats::setNames(w, c("x", names(w)[-1]))),
                 "'weights' has column names .*not in the fitted objects: 'x'")
    # imds: upper and weights matched to lower by name
    W <- matrix(1, 8, 8, dimnames = dimnames(d$lower))
    W[1, 2] <- W[2, 1] <- 3
    ref <- imds(d$lower, d$upper, weights = W, method = "lbfgs")
    o <- c(8, 3, 1, 2, 7, 6, 5, 4)
    again <- imds(d$lower, d$upper[o, o], weights = W[o, o], method = "lbfgs")
    expect_equal(again$conf, ref$conf)
    Ubad <- d$upper
    rownames(Ubad)[8] <- colnames(Ubad)[8] <- "Hog_fat"
    expect_error(imds(d$lower, Ubad), "not in 'lower': 'Hog_fat'; missing from 'upper': 'Hog fat'")
})

test_that("labels come from an ID column and from the names of the new objects", {
    tab <- data.frame(id = rownames(oils), oils, row.names = NULL)
    msgs <- character()
    d <- withCallingHandlers(idiss(tab), message = function(m) {
        msgs <<- c(msgs, conditionMessage(m))
        invokeRestart("muffleMessage")
    })
    expect_identical(d$labels, rownames(oils))
    expect_match(msgs[1], "^idiss: column 'id' \\(8 distinct names\\) taken as the object names")
    expect_equal(unname(d$upper), unname(suppressMessages(idiss(oils))$upper))
    # a few duplicated or missing names are made unique, with a message, as
    # duplicated row names are; a column of mostly repeated values is a
    # category, not an ID: skipped as before
    cases <- list(list(id = c(rownames(oils)[1:7], rownames(oils)[1]),
                       labels = c(rownames(oils)[1:7], paste0(rownames(oils)[1], ".1")),
                       said = "duplicated object name\\(s\\) made unique"),
                  list(id = c(NA, rownames(oils)[-1]),
                       labels = c("NA", rownames(oils)[-1]),
                       said = "\\(7 distinct names, 1 missing\\) taken as the object names"),
                  list(id = rep(c("a", "b"), 4), labels = as.character(1:8),
                       said = "skipping column\\(s\\) 'id'"))
    for (cs in cases) {
        tab$id <- cs$id
        msgs <- character()
        d <- withCallingHandlers(idiss(tab), message = function(m) {
            msgs <<- c(msgs, conditionMessage(m))
            invokeRestart("muffleMessage")
        })
        expect_identical(d$labels, cs$labels)
        expect_true(any(grepl(cs$said, msgs)), info = paste(msgs, collapse = " | "))
    }

    fit <- imds(suppressMessages(idiss(oils[-8, ])), method = "lbfgs")
    # reading newdata says nothing of how idiss() reads a table
    expect_silent(p <- predict(fit, newdata = oils[8, ]))
    expect_identical(rownames(p$conf), "Hog fat")
    rows <- tab <- data.frame(id = rownames(oils), oils, row.names = NULL)
    expect_identical(rownames(predict(fit, newdata = rows[7:8, ])$conf),
                     c("Beef tallow", "Hog fat"))
    d <- suppressMessages(idiss(oils))
    seven <- imds(d$lower[-6, -6], d$upper[-6, -6], method = "lbfgs")
    olive <- d$lower[6, -6]
    olive_hi <- d$upper[6, -6]
    pr <- predict(seven, olive, olive_hi)
    expect_identical(rownames(pr$conf), "olive")
    expect_equal(pr$stress, sqrt(pr$stress.norm))
    out <- capture.output(print(pr))
    expect_identical(out[1], "1 new object placed in a fit of 7 boxes in 2 dimensions")
    expect_match(out[3], "D1 +D2 +h1 +h2 +Stress-1 +stress.norm$")
    expect_match(out[4], sprintf("^olive .* %s +%s$", format(pr$stress, digits = 4),
                                 format(pr$stress.norm, digits = 4)))
    expect_false(any(grepl("Call:", out)))
})

test_that("smacof's names: stress is Stress-1, and its generics work on a fit", {
    d <- suppressMessages(idiss(oils))
    fit <- imds(d, method = "lbfgs")
    s <- summary(fit)
    expect_identical(fit$stress, s$fit$stress)
    expect_equal(fit$stress, sqrt(fit$stress.norm))
    up <- upper.tri(d$lower)
    expect_equal(fit$stress.raw, sum((d$lower - fit$lowerDist)[up]^2 +
                                     (d$upper - fit$upperDist)[up]^2))
    expect_true(sprintf("Stress-1: %s ", format(fit$stress, digits = 4)) %in%
                capture.output(print(fit)))
    expect_identical(fit$starts$stress, sqrt(fit$starts$stress.norm))

    skip_if_not_installed("smacof")
    set.seed(3)
    pt <- smacof::permtest(fit, nrep = 4)
    set.seed(3)
    expect_identical(pt$null, imds_permtest(fit, nrep = 4)$null)
    expect_s3_class(pt, "imds_permtest")
    jk <- smacof::jackmds(fit)
    expect_s3_class(jk, "imds_jackknife")
    expect_error(smacof::permtest(fit, data = oils), "'data' is an argument of smacof's")
})
