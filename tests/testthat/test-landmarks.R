# The landmark route of imds(): landmarks fitted jointly, every other object
# placed against them; an ordinary fit object that says which objects were
# landmarks, its stress over every pair (exact or estimated).

## n objects of an exact configuration in 2-D: boxes or spheres, their
## distances as the dissimilarities (a fit can reach stress 0).
exact_case <- function(n = 40, model = "box", seed = 1) {
    set.seed(seed)
    X <- matrix(rnorm(2 * n), n, 2)
    rownames(X) <- paste0("o", seq_len(n))
    if (model == "box") {
        H <- matrix(runif(2 * n, 0.05, 0.3), n, 2)
        d <- box_dist(X, H)
    } else {
        d <- sphere_dist(X, runif(n, 0.05, 0.3))
    }
    dimnames(d$lower) <- dimnames(d$upper) <- list(rownames(X), rownames(X))
    d
}

## The raw stress of a fit recomputed over every pair from its centres and
## sizes and the full matrices.
pair_stress <- function(fit, lower, upper) {
    d <- if (fit$model == "box") box_dist(fit$conf, fit$halfwidth)
         else sphere_dist(fit$conf, fit$radius)
    up <- upper.tri(lower)
    ok <- up & !is.na(lower)
    c(raw = sum((lower[ok] - d$lower[ok])^2 + (upper[ok] - d$upper[ok])^2),
      norm = sum(lower[ok]^2 + upper[ok]^2))
}

test_that("exact boxes and spheres are recovered: landmarks fitted, the others placed at stress 0", {
    for (model in c("box", "sphere")) {
        d <- exact_case(36, model)
        set.seed(2)
        fit <- quiet_fit(imds(d$lower, d$upper, model = model, landmarks = 14))
        expect_s3_class(fit, "imds")
        expect_length(fit$landmarks, 14L)
        expect_identical(names(fit$landmarks), rownames(d$lower)[fit$landmarks])
        expect_lt(fit$stress.norm, 1e-10)
        # the stress reported is over every pair, not the landmarks' alone
        s <- pair_stress(fit, d$lower, d$upper)
        expect_equal(fit$stress.raw, s[["raw"]], tolerance = 1e-8)
        expect_equal(fit$stress.norm, s[["raw"]] / s[["norm"]], tolerance = 1e-8)
        # the configuration is centred, its distances those of the data
        expect_equal(unname(colMeans(fit$conf)), c(0, 0), tolerance = 1e-12)
        expect_equal(fitted(fit)$lower, d$lower, tolerance = 1e-5)
        expect_equal(fitted(fit)$upper, d$upper, tolerance = 1e-5)
    }
})

test_that("a landmark fit is an ordinary fit: print, summary, as.data.frame, residuals and predict", {
    d <- exact_case(30)
    set.seed(3)
    fit <- quiet_fit(imds(d$lower, d$upper, landmarks = 12))
    out <- capture.output(print(fit))
    expect_true("Landmarks: 12 of 30 objects fitted jointly, the others placed against them" %in% out)
    expect_true(any(grepl("^Stress \\(normalized\\): (< )?[0-9.e-]+ $", out)))
    s <- summary(fit)
    expect_identical(rownames(s$objects), rownames(d$lower))
    expect_equal(sum(s$objects$spp), 100)
    expect_identical(nrow(as.data.frame(fit)), 30L)
    r <- residuals(fit)
    expect_equal(r$lower, d$lower - fitted(fit)$lower)
    # an object of the data placed again (against the others) lands where
    # its distances say
    p <- predict(fit, d$lower[5, ], d$upper[5, ], weights = replace(rep(1, 30), 5, 0))
    expect_lt(p$stress.norm, 1e-8)
    # verbose: the landmarks' fit between the route's own lines
    set.seed(3)
    out <- capture.output(v <- quiet_fit(imds(d$lower, d$upper, landmarks = 12,
                                              method = "lbfgs", verbose = TRUE)))
    expect_identical(out[1L], "landmarks: 12 of 30 objects, fitted jointly")
    expect_true("placing 18 objects against the landmarks in 1 chunk(s)" %in% out)
    expect_match(out[length(out)], "^normalized stress [0-9.e-]+$")
    expect_identical(v$landmarks, fit$landmarks)
})

test_that("the landmarks come from R's seed; given by indices or labels they are the same fit", {
    d <- exact_case(24)
    set.seed(9)
    a <- quiet_fit(imds(d$lower, d$upper, landmarks = 10))
    set.seed(9)
    b <- quiet_fit(imds(d$lower, d$upper, landmarks = 10))
    a$call <- b$call <- NULL
    expect_identical(a, b)
    set.seed(10)
    c2 <- quiet_fit(imds(d$lower, d$upper, landmarks = 10))
    expect_false(identical(c2$landmarks, a$landmarks))
    lm <- c(2L, 5L, 7L, 11L, 13L, 17L, 19L, 23L)
    byIndex <- quiet_fit(imds(d$lower, d$upper, landmarks = rev(lm)))
    byLabel <- quiet_fit(imds(d$lower, d$upper, landmarks = paste0("o", lm)))
    expect_identical(unname(byIndex$landmarks), lm)
    byIndex$call <- byLabel$call <- NULL
    expect_identical(byIndex, byLabel)
})

test_that("landmarks = NULL fits every object jointly up to the size, on landmarks beyond", {
    d <- exact_case(20)
    full <- quiet_fit(imds(d$lower, d$upper, landmarks = FALSE))
    dflt <- quiet_fit(imds(d$lower, d$upper))
    full$call <- dflt$call <- NULL
    expect_identical(dflt, full)
    expect_null(dflt$landmarks)
    withr::local_options(Tavrex.landmarkNobj = 19L)
    set.seed(1)
    lm <- quiet_fit(imds(d$lower, d$upper))
    # the default number: 1000, at most half the objects
    expect_length(lm$landmarks, 10L)
    # FALSE keeps the full fit at any size
    again <- quiet_fit(imds(d$lower, d$upper, landmarks = FALSE))
    again$call <- NULL
    expect_identical(again, full)
})

test_that("bad landmarks are refused naming the argument", {
    d <- exact_case(12)
    un <- lapply(d, unname)
    h <- hdiss(list(d$lower, 0.5 * d$lower), list(d$upper, 1.5 * d$upper))
    cases <- list(
        list(d, 3, "must be at least 4"),
        list(d, 12, "must be at most 11"),
        list(d, c(1, 1, 2, 3, 4), "must not give an object twice"),
        list(d, c(1, 2, 3, 40), "must be indices of objects from 1 to 12"),
        list(d, c(1, 2, NA, 4), "must be indices"),
        list(d, 1:3, "must give from 4 to 11 landmarks"),
        list(d, c("o1", "o2", "zz", "o4"), "names object\\(s\\) not in the data: 'zz'"),
        list(un, c("o1", "o2", "o3", "o4"), "gives labels but the objects have no names"),
        list(d, NA, "must be NULL, TRUE, FALSE"),
        list(d, list(1), "must be NULL, TRUE, FALSE"),
        list(h, TRUE, "applies to one matrix of intervals"),
        list(list(d, d), 5, "applies to one matrix of intervals"))
    for (k in cases)
        expect_error(imds(k[[1]], landmarks = k[[2]]), paste0("^'landmarks' .*", k[[3]]),
                     info = deparse(k[[2]]))
})

test_that("missing pairs and weights: placement leaves them out, the stress weighs them", {
    d <- exact_case(30)
    L <- d$lower
    U <- d$upper
    L[2, 3] <- L[3, 2] <- NA
    W <- matrix(1, 30, 30)
    W[1, ] <- W[, 1] <- 2
    set.seed(4)
    fit <- suppressMessages(imds(L, U, weights = W, landmarks = 12))
    expect_true(is.na(residuals(fit)$lower[2, 3]))
    expect_lt(fit$stress.norm, 1e-8)
    # every object of no known dissimilarity to a landmark is refused
    L2 <- d$lower
    U2 <- d$upper
    lm <- 1:6
    L2[7, lm] <- L2[lm, 7] <- NA
    expect_error(suppressMessages(imds(L2, U2, landmarks = lm)),
                 "leaves object 'o7' without a landmark of positive weight")
})

test_that("an interval table's landmark fit forms nothing n x n and sums the stress from the table", {
    withr::local_options(Tavrex.idissTableNobj = 40L, Tavrex.resultDenseNobj = 40L)
    n <- 60
    d <- randomIntervals(n, seed = 6)
    expect_null(unclass(d)$lower)
    set.seed(7)
    fit <- quiet_fit(imds(d, landmarks = 15))
    expect_null(fit$lowerDist)
    expect_null(fit$lowerDiss)
    M <- list(lower = as.matrix(d, "lower"), upper = as.matrix(d, "upper"))
    s <- pair_stress(fit, M$lower, M$upper)
    expect_equal(fit$stress.raw, s[["raw"]], tolerance = 1e-12)
    expect_equal(fit$stress.norm, s[["raw"]] / s[["norm"]], tolerance = 1e-12)
    expect_null(fit$stress.estimate)
    # each object's share: its pairs' residuals over the whole sum
    f <- fitted(fit)
    w <- (M$lower - f$lower)^2 + (M$upper - f$upper)^2
    diag(w) <- 0
    expect_equal(unname(fit$spp), unname(100 * rowSums(w) / sum(w)),
                 tolerance = 1e-10)
    # fitted() and residuals() form the matrices when asked
    expect_equal(f$lower, box_dist(fit$conf, fit$halfwidth)$lower,
                 ignore_attr = TRUE)
    expect_equal(residuals(fit)$upper, M$upper - f$upper)
    # the same landmarks from the matrices give the same fit
    set.seed(7)
    dense <- quiet_fit(imds(M$lower, M$upper, landmarks = 15))
    expect_identical(dense$landmarks, fit$landmarks)
    expect_equal(dense$conf, fit$conf, tolerance = 1e-6)
})

test_that("a landmark fit without its n x n matrices draws its pairs: values of the pairs drawn, both shapes, both data", {
    withr::local_options(Tavrex.idissTableNobj = 40L, Tavrex.resultDenseNobj = 40L)
    n <- 60
    d <- randomIntervals(n, seed = 6)
    M <- list(lower = as.matrix(d, "lower"), upper = as.matrix(d, "upper"))
    for (data in list(table = d, matrices = M)) for (model in c("box", "sphere")) {
        set.seed(7)
        fit <- quiet_fit(if (inherits(data, "idiss")) imds(data, model = model, landmarks = 15)
                         else imds(data$lower, data$upper, model = model, landmarks = 15))
        expect_null(fit$lowerDist)
        seed <- .Random.seed
        pv <- Tavrex:::pairValues(fit)
        expect_identical(.Random.seed, seed)          # the user's stream untouched
        expect_length(pv$i, min(Tavrex:::PLOT_PAIRS, n * (n - 1) / 2))
        expect_true(all(pv$i < pv$j))
        ij <- cbind(pv$i, pv$j)
        f <- fitted(fit)
        expect_equal(pv$fl, unname(f$lower[ij]), tolerance = 1e-12)
        expect_equal(pv$fu, unname(f$upper[ij]), tolerance = 1e-12)
        expect_equal(pv$dl, unname(M$lower[ij]), tolerance = 1e-12)
        expect_equal(pv$du, unname(M$upper[ij]), tolerance = 1e-12)
        grDevices::pdf(NULL)
        for (type in c("shepard", "resplot"))
            expect_silent(plot(fit, type = type))
        grDevices::dev.off()
        if (requireNamespace("ggplot2", quietly = TRUE))
            expect_silent(ggplot2::ggplot_build(ggplot2::autoplot(fit, type = "shepard")))
    }
})

test_that("beyond the exact limit the stress is estimated from pairs drawn, with its standard error", {
    withr::local_options(Tavrex.idissTableNobj = 40L, Tavrex.resultDenseNobj = 40L,
                         Tavrex.exactPairs = 100, Tavrex.stressPairs = 20000)
    n <- 70
    d <- randomIntervals(n, seed = 8)
    set.seed(1)
    fit <- quiet_fit(imds(d, model = "sphere", landmarks = 12))
    e <- fit$stress.estimate
    expect_equal(e$pairs, 20000)
    s <- pair_stress(fit, as.matrix(d, "lower"), as.matrix(d, "upper"))
    exact <- s[["raw"]] / s[["norm"]]
    expect_lt(abs(fit$stress.norm - exact), 4 * e$se)
    expect_lt(e$se, 0.05 * exact)
    expect_equal(e$se1, e$se / (2 * sqrt(fit$stress.norm)))
    expect_equal(fit$stress, sqrt(fit$stress.norm))
    out <- capture.output(print(fit))
    pm <- sub("+", "\\+", Tavrex:::plusMinus(), fixed = TRUE)   # as a pattern
    expect_true(any(grepl(paste0("^Stress \\(normalized\\): about [0-9.e-]+ ", pm, " ",
                                 "[0-9.e-]+ from 20 000 pairs$"), out)))
    expect_true(any(grepl(paste0("^Stress-1: about [0-9.e-]+ ", pm, " [0-9.e-]+ $"), out)))
    expect_identical(Tavrex:::pairCount(1e6), "10^6")
})

test_that("the landmark route knows its memory before it fits, and the full fit names it as the way out", {
    d <- exact_case(40)
    withr::local_options(Tavrex.memory_limit = 1e5)
    err <- expect_error(imds(d$lower, d$upper), class = "tavrex_memory_error")
    expect_match(conditionMessage(err), "fit on landmarks \\(landmarks = TRUE")
    withr::local_options(Tavrex.memory_limit = 1e4)
    expect_error(imds(d$lower, d$upper, landmarks = 10),
                 "a fit of 40 objects needs about", class = "tavrex_memory_error")
})
