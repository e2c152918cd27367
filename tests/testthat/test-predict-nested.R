# predict() of a nested fit: the engine's placement, its agreement with the
# R objective, fitted objects placed again, and the checks of the new data.

# Nested shapes of n objects (K levels, sizes grown level by level) and
# their exact nested dissimilarities.
exact_nested <- function(n, p, K, model, seed)
{
    set.seed(seed)
    X <- matrix(rnorm(n * p), n, p)
    m <- if (model == "box") n * p else n
    grow <- Reduce(`+`, lapply(seq_len(K), function(k) runif(m, 0.02, 0.1)),
                   accumulate = TRUE)
    size <- lapply(grow, function(s) if (model == "box") matrix(s, n, p) else s)
    d <- lapply(size, function(s)
        if (model == "box") box_dist(X, s) else sphere_dist(X, s))
    list(X = X, size = size, lower = lapply(d, `[[`, "lower"),
         upper = lapply(d, `[[`, "upper"))
}

test_that("each fitted object placed again from its own row lands on its fitted shape", {
    for (model in c("box", "sphere")) {
        t <- exact_nested(12, 2, 3, model, seed = 5)
        fit <- suppressMessages(imds(hdiss(t$lower, t$upper), model = model))
        # an object's row, its own pair missing: the fit's shape is a
        # stationary point of the row's stress (the fit's gradient over that
        # object is twice the row's)
        self <- function(M) {
            diag(M) <- NA
            M
        }
        pr <- suppressMessages(predict(fit, lapply(fit$lowerDiss, self),
                                       lapply(fit$upperDiss, self)))
        expect_identical(rownames(pr$conf), rownames(fit$conf))
        expect_true(all(pr$stress.norm < 1e-10), label = model)
        expect_equal(unname(pr$conf), unname(fit$conf), tolerance = 1e-5,
                     label = model)
        size <- if (model == "box") pr$halfwidth else pr$radius
        want <- if (model == "box") fit$halfwidth else fit$radius
        expect_equal(unname(size), unname(want), tolerance = 1e-4,
                     label = model)
    }
    # micro-data that the model does not fit exactly: each fitted vendor
    # placed again from its rows of micro-data lands next to its fitted box
    # (nearer to it than to any other), with a stress no higher than at the
    # fitted box (a box's stress has flat directions: the minimum need not
    # be the fitted box itself)
    comp <- Tavrex::computers
    sub <- droplevels(comp[comp$vendor %in% c("IBM", "NAS", "DG", "HP", "NCR",
                                              "AMDAHL", "SIEMENS"), ])
    h <- suppressMessages(hdiss(sub, group = "vendor", coverage = c(0.5, 1)))
    fit <- suppressMessages(imds(h))
    pr <- suppressMessages(predict(fit, newdata = sub))
    near <- apply(pr$conf, 1, function(x)
        which.min(colSums((t(fit$conf) - x)^2)))
    expect_identical(unname(near), seq_len(fit$nobj))
    d <- Tavrex:::nestedNewDiss(fit, sub)
    at <- vapply(seq_len(fit$nobj), function(i) {
        w <- lapply(d$lower, function(M) as.numeric(seq_len(fit$nobj) != i))
        Tavrex:::newNestedStress(
            c(fit$conf[i, ], sqrt(c(fit$halfwidth[i, , 1],
                                    fit$halfwidth[i, , 2] - fit$halfwidth[i, , 1]))),
            unname(fit$conf), lapply(1:2, function(k) unname(fit$halfwidth[, , k])),
            lapply(d$lower, function(M) M[i, ] * w[[1]]),
            lapply(d$upper, function(M) M[i, ] * w[[1]]), w,
            fit$levels$weight, FALSE)
    }, numeric(1))
    placed <- vapply(seq_len(fit$nobj), function(i) {
        one <- function(x) lapply(x, function(M) {
            M <- M[i, , drop = FALSE]
            M[, i] <- NA
            M
        })
        suppressMessages(predict(fit, one(d$lower), one(d$upper)))$stress.norm
    }, numeric(1))
    norm <- vapply(seq_len(fit$nobj), function(i) sum(vapply(1:2, function(k)
        fit$levels$weight[k] * sum((d$lower[[k]][i, -i])^2 +
                                   (d$upper[[k]][i, -i])^2), 0)), 0)
    expect_true(all(placed <= at / norm * (1 + 1e-9)))
})

test_that("the engine's placement is the R objective's minimum, alone, on any threads", {
    t <- exact_nested(15, 2, 3, "box", seed = 8)
    L <- lapply(t$lower, function(M) M[-(1:4), -(1:4)])
    U <- lapply(t$upper, function(M) M[-(1:4), -(1:4)])
    fit <- suppressMessages(imds(hdiss(L, U)))
    # four new objects, with noise, one pair missing at the inner levels
    set.seed(2)
    noisy <- function(x, s) lapply(x, function(M) M[1:4, -(1:4)] * s)
    s <- matrix(exp(rnorm(4 * 11, sd = 0.1)), 4)
    lo <- noisy(t$lower, s)
    hi <- noisy(t$upper, s)
    lo[[1]][2, 3] <- hi[[1]][2, 3] <- NA
    lo[[2]][2, 3] <- hi[[2]][2, 3] <- NA
    pr <- suppressMessages(predict(fit, lo, hi))
    # the R objective at the engine's result: the same stress; its gradient
    # zero at the minimum
    X <- unname(fit$conf)
    size <- lapply(1:3, function(k) unname(fit$halfwidth[, , k]))
    for (i in 1:4) {
        w <- lapply(lo, function(M) as.numeric(!is.na(M[i, ])))
        l <- lapply(lo, function(M) ifelse(is.na(M[i, ]), 0, M[i, ]))
        u <- lapply(hi, function(M) ifelse(is.na(M[i, ]), 0, M[i, ]))
        hw <- pr$halfwidth[i, , ]
        v <- c(pr$conf[i, ], sqrt(pmax(c(hw[, 1], hw[, 2] - hw[, 1],
                                         hw[, 3] - hw[, 2]), 0)))
        f <- Tavrex:::newNestedStress(v, X, size, l, u, w, fit$levels$weight,
                                      FALSE)
        norm <- sum(vapply(1:3, function(k)
            fit$levels$weight[k] * sum(w[[k]] * (l[[k]]^2 + u[[k]]^2)), 0))
        expect_equal(f / norm, pr$stress.norm[[i]], tolerance = 1e-8)
        g <- Tavrex:::newNestedStress(v, X, size, l, u, w, fit$levels$weight,
                                      FALSE, grad = TRUE)
        expect_lt(max(abs(g[1:2])) / norm, 1e-5)
    }
    # each object alone, and on three threads: the same bits
    for (i in c(2, 4)) {
        one <- suppressMessages(predict(fit, lapply(lo, function(M) M[i, , drop = FALSE]),
                                        lapply(hi, function(M) M[i, , drop = FALSE])))
        expect_identical(unname(one$conf), unname(pr$conf[i, , drop = FALSE]))
        expect_identical(unname(one$halfwidth), unname(pr$halfwidth[i, , , drop = FALSE]))
    }
    three <- withr::with_options(list(Tavrex.threads = 3L),
                                 suppressMessages(predict(fit, lo, hi)))
    expect_identical(three, pr)
})

test_that("predict() of a nested fit refuses bad new data, naming the argument, object and level", {
    comp <- Tavrex::computers
    sub <- droplevels(comp[comp$vendor %in% c("IBM", "NAS", "DG", "HP", "NCR"), ])
    h <- suppressMessages(hdiss(sub, group = "vendor", coverage = c(0.5, 1)))
    fit <- suppressMessages(imds(h, method = "lbfgs"))
    new <- comp[comp$vendor == "CDC", ]
    d <- Tavrex:::nestedNewDiss(fit, new)
    factorCol <- new
    factorCol$cycle <- factor(factorCol$cycle)
    charCol <- new
    charCol$memory <- as.character(charCol$memory)
    infCol <- new
    infCol$cache[1] <- Inf
    noGroup <- new
    noGroup$vendor <- NA
    swapped <- rev(d$lower)
    upSwapped <- list(d$upper[[1]] * 1.5, d$upper[[2]])
    reversed <- list(d$upper[[1]] + 1, d$lower[[2]])
    unknown <- lapply(d$lower, function(M) { M[] <- NA; M })
    cases <- list(
        list(quote(predict(fit, newdata = factorCol)),
             "'newdata' column 'cycle' must be numeric, as the fit's variable is, not a factor"),
        list(quote(predict(fit, newdata = charCol)),
             "'newdata' column 'memory' must be numeric, as the fit's variable is, not of class 'character'"),
        list(quote(predict(fit, newdata = infCol)),
             "'newdata' has an infinite value in column 'cache'"),
        list(quote(predict(fit, newdata = new[0, ])), "'newdata' has no rows"),
        list(quote(predict(fit, newdata = noGroup)),
             "'newdata' has no group: its column 'vendor' is all NA"),
        list(quote(predict(fit, newdata = new[c("vendor", "cycle")])),
             "'newdata' lacks the column(s) 'memory', 'cache', 'perf'"),
        list(quote(predict(fit, newdata = as.matrix(new[3:6]))),
             "'newdata' must be a data frame of micro-data"),
        list(quote(predict(fit, d$lower, d$upper, newdata = new)),
             "'newdata' replaces 'lower' and 'upper'"),
        list(quote(predict(fit, d$lower)), "'upper' is missing"),
        list(quote(predict(fit, d$lower[[1]], d$upper[[1]])),
             "'lower' must be a list of 2 matrices, one per level (inner level first)"),
        list(quote(predict(fit, d$lower[1], d$upper)),
             "'lower' must be a list of 2 matrices"),
        list(quote(predict(fit, swapped, d$upper)),
             "'lower' has levels that are not nested: for the new object 'CDC' and the fitted object"),
        list(quote(predict(fit, d$lower, upSwapped)),
             "'upper' has levels that are not nested: for the new object 'CDC' and the fitted object 'DG' the upper dissimilarity of 50%"),
        list(quote(predict(fit, reversed, d$upper)),
             "'lower' must not exceed 'upper' (50%, new object 'CDC', fitted object 'DG')"),
        list(quote(predict(fit, d$lower, list(d$upper[[1]], rbind(d$upper[[2]], d$upper[[2]])))),
             "'upper' must have as many new objects (rows) at every level: 100% has 2, 50% of 'lower' 1"),
        list(quote(predict(fit, unknown, unknown)),
             "'lower' leaves the new object 'CDC' without any known dissimilarity at 50%"),
        list(quote(predict(fit, list(-d$lower[[1]], d$lower[[2]]), d$upper)),
             "50%: 'lower' must not contain negative dissimilarities"),
        list(quote(Tavrex:::predict.imds_nested(list(), d$lower, d$upper)),
             "'object' must be a nested fit"))
    for (cs in cases)
        expect_error(suppressMessages(eval(cs[[1]])), cs[[2]], fixed = TRUE,
                     label = deparse(cs[[1]])[1])
    # crossings within rounding of the data's size are nested: the result is
    # that of the levels made exactly nested
    nudged <- d$lower
    nudged[[1]] <- nudged[[2]] * (1 - 4 * .Machine$double.eps)
    exact <- list(d$lower[[2]], d$lower[[2]])
    expect_identical(predict(fit, nudged, d$upper), predict(fit, exact, d$upper))
})

test_that("an interrupted nested prediction stops between two chunks of objects", {
    skip_on_cran()
    skip_on_os("windows")
    skip_if_not_installed("callr")
    # 3000 new objects (seconds of placement): the interrupt is pending when
    # the engine starts, which takes it after its first chunk and frees its
    # threads on the way out
    interruptCase(quote({
        h <- hdiss(list(d$lower, d$lower * 0.9), list(d$upper, d$upper * 1.1))
        f <- imds(h, method = "lbfgs", itmax = 20)
        rows <- rep(seq_len(nrow(d$lower)), 100)
        predict(f, list(d$lower[rows, ], d$lower[rows, ] * 0.9),
                list(d$upper[rows, ], d$upper[rows, ] * 1.1))
    }), "engineNestedPlace", 30, messages = "")
})
