# Nested shapes (histogram-valued data): the engine's stress and gradient,
# the fit, and its agreement with the interval fit at one level.

# Exact nested dissimilarities of n objects in p dimensions, K levels:
# centres, sizes growing level by level, and the model's own distances.
nested_truth <- function(n, p, K, model, seed)
{
    set.seed(seed)
    X <- matrix(rnorm(n * p), n, p)
    m <- if (model == "box") n * p else n
    grow <- Reduce(`+`, lapply(seq_len(K), function(k) runif(m, 0, 0.1)),
                   accumulate = TRUE)
    size <- lapply(grow, function(s) if (model == "box") matrix(s, n, p) else s)
    d <- lapply(size, function(s)
        if (model == "box") box_dist(X, s) else sphere_dist(X, s))
    list(X = X, size = size,
         h = hdiss(lapply(d, `[[`, "lower"), lapply(d, `[[`, "upper")))
}

test_that("each level is an interval pass on the sizes summed inside it", {
    # two objects in one dimension, centres 0 and 5, increments 1 then 0.5
    # for both: level 1 has L = 3, U = 7, level 2 L = 2, U = 8; against
    # (2, 10) and (1, 11) the stresses are 1 + 9 = 10 and 1 + 9 = 10
    L <- list(matrix(c(0, 2, 2, 0), 2), matrix(c(0, 1, 1, 0), 2))
    U <- list(matrix(c(0, 10, 10, 0), 2), matrix(c(0, 11, 11, 0), 2))
    prob <- Tavrex:::nestedProblem(hdiss(L, U), NULL, "box")
    prob$inv <- 1
    par <- c(0, 5, 1, 1, 0.5, 0.5)
    s <- Tavrex:::nestedStress(par, prob, 1L)
    expect_equal(s[1:3], c(20, 10, 10))
    # centres: each level's dt/da summed; increments: level 1's sizes move
    # both levels, level 2's only level 2
    g1 <- Tavrex:::engineStress(c(0, 5, 1, 1), 2, 1, "box", L[[1]], U[[1]])
    g2 <- Tavrex:::engineStress(c(0, 5, 1.5, 1.5), 2, 1, "box", L[[2]], U[[2]])
    expect_equal(s[-(1:3)], c(g1[2:3] + g2[2:3], g1[4:5] + g2[4:5], g2[4:5]))
    # level weights multiply each level's part
    prob$levelWeights <- c(0.5, 1.5)
    expect_equal(Tavrex:::nestedStress(par, prob, 1L)[1], 0.5 * 10 + 1.5 * 10)
})

test_that("the gradient matches central differences with weights and a missing pair", {
    cases <- expand.grid(model = c("box", "sphere"), roots = c(FALSE, TRUE),
                         stringsAsFactors = FALSE)
    for (i in seq_len(nrow(cases))) {
        model <- cases$model[i]
        roots <- cases$roots[i]
        t <- nested_truth(7, 2, 3, model, seed = 40 + i)
        h <- t$h
        # noise, so that no residual vanishes, and a pair missing at level 2
        set.seed(i)
        for (k in 1:3) {
            e <- matrix(runif(49, 0, 0.05), 7)
            e <- e + t(e)
            diag(e) <- 0
            h$lower[[k]] <- pmax(h$lower[[k]] - e * (4 - k) / 3, 0)
            h$upper[[k]] <- h$upper[[k]] + e * k / 3
        }
        h$lower[[2]][2, 5] <- h$lower[[2]][5, 2] <- NA
        W <- matrix(runif(49, 0.5, 2), 7)
        W <- W + t(W)
        prob <- suppressMessages(Tavrex:::nestedProblem(
            h, list(W, NULL, W), model))
        prob$levelWeights <- c(1, 2, 0.5)
        m <- if (model == "box") 14 else 7
        set.seed(100 + i)
        par <- c(rnorm(14), runif(3 * m, 0.05, 0.3))
        f <- function(v) Tavrex:::nestedStress(v, prob, 2L, roots = roots,
                                               gradient = FALSE)[1]
        g <- Tavrex:::nestedStress(par, prob, 2L, roots = roots)[-(1:4)]
        expect_equal(g, central_diff(f, par), tolerance = 1e-6,
                     label = paste(model, if (roots) "roots" else "sizes"))
    }
})

test_that("one level is the interval fit: the same stress and gradient bits, the same fit", {
    for (model in c("box", "sphere")) {
        t <- nested_truth(12, 2, 1, model, seed = 3)
        L <- t$h$lower[[1]] * 0.9
        U <- t$h$upper[[1]] * 1.1 + 0.05
        diag(U) <- 0
        h <- hdiss(list(L), list(U))
        prob <- Tavrex:::nestedProblem(h, NULL, model)
        set.seed(4)
        par <- c(rnorm(24), runif(if (model == "box") 24 else 12))
        a <- Tavrex:::nestedStress(par, prob, 2L, roots = TRUE)
        b <- Tavrex:::engineStress(par, 12, 2, model, unname(L), unname(U),
                                   scale = prob$inv, roots = TRUE)
        expect_identical(a[-2], b)
        fa <- imds(h, model = model, method = "lbfgs")
        fb <- imds(L, U, model = model, method = "lbfgs")
        expect_equal(fa$stress.norm, fb$stress.norm, tolerance = 1e-12)
        expect_equal(fa$stress.raw, fb$stress.raw, tolerance = 1e-12)
        expect_equal(unname(fa$conf), unname(fb$conf), tolerance = 1e-10)
        size <- if (model == "box") fa$halfwidth[, , 1] else fa$radius[, 1]
        expect_equal(unname(size),
                     unname(if (model == "box") fb$halfwidth else fb$radius),
                     tolerance = 1e-10)
    }
})

test_that("exact nested configurations are recovered", {
    for (model in c("box", "sphere")) {
        t <- nested_truth(30, 2, 3, model, seed = 11)
        fit <- suppressMessages(imds(t$h, model = model))
        expect_lt(fit$stress.norm, 1e-8)
        al <- procrustes_align(fit$conf, t$X, scale = FALSE)$X
        expect_lt(sqrt(mean(rowSums((al - t$X)^2))), 1e-4, label = model)
        expect_true(all(fit$levels$stress.norm < 1e-8))
    }
})

test_that("every fit is nested, also after the search's moves", {
    # noisy levels, so that the search moves: every start's fit and the
    # winner keep s^1 <= s^2 <= s^3 in every size
    for (model in c("box", "sphere")) {
        t <- nested_truth(12, 2, 3, model, seed = 5)
        h <- t$h
        set.seed(6)
        for (k in 1:3) {
            e <- matrix(runif(144, 0, 0.3), 12)
            e <- e + t(e)
            diag(e) <- 0
            h$lower[[k]] <- pmax(h$lower[[k]] - e, 0)
            h$upper[[k]] <- h$upper[[k]] + e
        }
        for (k in 2:3) {
            h$lower[[k]] <- pmin(h$lower[[k]], h$lower[[k - 1]])
            h$upper[[k]] <- pmax(h$upper[[k]], h$upper[[k - 1]])
        }
        prob <- Tavrex:::nestedProblem(h, NULL, model)
        ctl <- list(model = model, method = "lbfgs", itmax = 10000,
                    eps = 1e-10, norm = prob$norm, verbose = FALSE)
        set.seed(7)
        starts <- lapply(1:6, function(i)
            Tavrex:::nestedStart("random", prob, 2L, ctl))
        run <- Tavrex:::searchBatch(structure(starts, full = 6L), NULL, ctl,
                                    problem = Tavrex:::nestedBatchProblem(prob, 2L))
        expect_gt(run$search$moves, 0)
        for (f in run$fits) {
            steps <- unlist(Map(`-`, f$size[-1], f$size[-3]))
            expect_true(all(steps >= 0), label = model)
        }
        fit <- suppressMessages(imds(h, model = model))
        s <- if (model == "box") fit$halfwidth else fit$radius
        d <- if (model == "box") s[, , -1] - s[, , -3] else s[, -1] - s[, -3]
        expect_true(all(d >= 0))
        expect_gt(fit$search$moves, 0)
    }
})

test_that("the methods give the levels' shapes, distances and residuals", {
    t <- nested_truth(8, 2, 2, "box", seed = 9)
    h <- t$h
    h$upper[[2]][1, 2] <- h$upper[[2]][2, 1] <- h$upper[[2]][1, 2] + 0.3
    fit <- imds(h, method = "lbfgs")
    df <- as.data.frame(fit)
    expect_identical(dim(df), c(16L, 9L))
    expect_identical(df$level, rep(c("level 1", "level 2"), each = 8))
    expect_equal(df$D2_max, c(fit$conf[, 2] + fit$halfwidth[, 2, 1],
                              fit$conf[, 2] + fit$halfwidth[, 2, 2]),
                 ignore_attr = TRUE)
    # distances of the shapes of each level, residuals against the data
    d2 <- box_dist(fit$conf, fit$halfwidth[, , 2])
    expect_equal(fitted(fit)[[2]]$upper, d2$upper, ignore_attr = TRUE)
    expect_equal(residuals(fit)[[2]]$upper[1, 2],
                 h$upper[[2]][1, 2] - d2$upper[1, 2])
    # the overall normalised stress is the levels' raw stresses over their
    # sums of squares
    ss <- vapply(1:2, function(k) sum(h$lower[[k]]^2 + h$upper[[k]]^2) / 2,
                 numeric(1))
    expect_equal(fit$stress.norm, sum(fit$levels$stress.raw) / sum(ss))
    expect_equal(fit$levels$stress.norm, fit$levels$stress.raw / ss)
    out <- capture.output(print(fit))
    expect_true("Stress by level:" %in% out)
    expect_true("Levels: 2 (level 1, level 2) " %in% out)
    pdf(NULL)
    on.exit(dev.off())
    for (type in c("config", "shepard", "history"))
        expect_silent(plot(fit, type = type))
    sfit <- imds(h, model = "sphere", method = "lbfgs", ndim = 1)
    expect_silent(plot(sfit))
    skip_if_not_installed("ggplot2")
    expect_identical(ggplot2::fortify(fit), df)
    for (f in list(fit, imds(h, model = "sphere", method = "lbfgs")))
        expect_s3_class(ggplot2::ggplot_build(ggplot2::autoplot(f)),
                        "ggplot_built")
})

test_that("the nested fit refuses what it does not take, naming it", {
    t <- nested_truth(6, 2, 2, "box", seed = 12)
    fit <- imds(t$h, method = "lbfgs")
    cases <- list(
        list(quote(imds(t$h, method = "majorization")),
             "'method' must be \"auto\" or \"lbfgs\" for nested levels"),
        list(quote(imds(t$h, weights = c(1, -1))),
             "'weights' given as level weights must be 2 non-negative finite numbers, one per level, not all zero"),
        list(quote(imds(t$h, weights = c(0, 0))),
             "'weights' given as level weights must be 2 non-negative finite numbers, one per level, not all zero"),
        list(quote(imds(t$h, weights = list(NULL))),
             "'weights' given as a list must have one matrix (or NULL) per level, 2, not 1"),
        list(quote(imds(t$h, init = "data")),
             "'init' \"data\" needs the nested boxes of the data"),
        list(quote(imds(t$h, init = list(conf = matrix(0, 6, 2),
                                         halfwidth = array(1, c(6, 2, 3))))),
             "'init$halfwidth' must be an array of dimensions 6 x 2 x 2"),
        list(quote(predict(fit, newdata = data.frame(g = "a", x = 1))),
             "'newdata' needs a fit of micro-data"),
        # a hand-edited object whose levels are reversed
        list(quote(imds(reversed, method = "lbfgs")),
             "'lower' has levels that are not nested: for the pair"))
    reversed <- t$h
    reversed$lower <- rev(t$h$lower)
    reversed$upper <- rev(t$h$upper)
    for (cs in cases)
        expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE,
                     label = deparse(cs[[1]])[1])
})

test_that("predict() places a left-out object of an exact nested configuration", {
    for (model in c("box", "sphere")) {
        t <- nested_truth(15, 2, 3, model, seed = 21)
        L <- lapply(t$h$lower, function(M) M[-1, -1])
        U <- lapply(t$h$upper, function(M) M[-1, -1])
        fit <- suppressMessages(imds(hdiss(L, U), model = model))
        pr <- predict(fit, lapply(t$h$lower, function(M) M[1, -1]),
                      lapply(t$h$upper, function(M) M[1, -1]))
        expect_lt(pr$stress.norm[[1]], 1e-9)
        # its sizes are the true ones, level by level
        got <- if (model == "box") pr$halfwidth[1, , ] else pr$radius[1, ]
        want <- if (model == "box") sapply(t$size, function(s) s[1, ])
                else sapply(t$size, `[`, 1)
        expect_equal(unname(got), unname(want), tolerance = 1e-3)
    }
})

test_that("predict() reads new groups of micro-data with the fit's coverages and divisors", {
    computers <- Tavrex::computers
    sub <- computers[computers$vendor %in% c("IBM", "NAS", "DG", "HP", "NCR"), ]
    h <- suppressMessages(hdiss(sub, group = "vendor", coverage = c(0.5, 1)))
    fit <- imds(h, method = "lbfgs")
    new <- computers[computers$vendor == "CDC", ]
    d <- Tavrex:::nestedNewDiss(fit, new)
    # CDC's 50% intervals, by hand, on the fit's divisors
    v <- new[c("cycle", "memory", "cache", "perf")]
    lo <- apply(v, 2, quantile, 0.25) / h$units
    hi <- apply(v, 2, quantile, 0.75) / h$units
    want <- box_dist(rbind((lo + hi) / 2, h$centre[[1]]),
                     rbind((hi - lo) / 2, h$halfwidth[[1]]))
    expect_equal(unname(d$lower[[1]][1, ]), unname(want$lower[1, -1]))
    expect_equal(unname(d$upper[[1]][1, ]), unname(want$upper[1, -1]))
    pr <- predict(fit, newdata = new)
    expect_identical(rownames(pr$conf), "CDC")
    expect_identical(dim(pr$halfwidth), c(1L, 2L, 2L))
    expect_true(all(pr$halfwidth[, , 2] >= pr$halfwidth[, , 1]))
})

test_that("the judging tools refit nested levels", {
    t <- nested_truth(8, 2, 2, "box", seed = 31)
    fit <- suppressMessages(imds(t$h))
    expect_lt(fit$stress.norm, 1e-8)
    # permuted pairs (each pair's levels moved together) fit worse than
    # the exact configuration
    set.seed(1)
    pt <- suppressMessages(imds_permtest(fit, nrep = 4))
    expect_true(all(pt$null > 1e-4))
    expect_equal(pt$pvalue, 1 / 5)
    # leaving one object out of an exact configuration changes nothing
    jk <- imds_jackknife(fit)
    expect_true(all(jk$stress < 1e-8))
    expect_equal(jk$stability, 1, tolerance = 1e-6)
    expect_equal(unname(jk$conf), unname(fit$conf), tolerance = 1e-4)
    # the scree: exact in two dimensions
    sc <- suppressMessages(imds_scree(t$h, ndim = 1:2))
    expect_lt(sc$stress[2], 1e-8)
    expect_gt(sc$stress[1], sc$stress[2])
})

test_that("micro-data with nested boxes on their own axes start from an exact fit", {
    # each group's values symmetric about its centre on both variables: its
    # central intervals share the centre, and two variables in two
    # dimensions are an exact nested box configuration
    set.seed(41)
    centre <- matrix(runif(12, 0, 10), 6, 2)
    spread <- matrix(runif(12, 0.2, 1), 6, 2)
    micro <- do.call(rbind, lapply(1:6, function(g)
        data.frame(g = letters[g],
                   x = centre[g, 1] + spread[g, 1] * c(-3, -1, 0, 1, 3),
                   y = centre[g, 2] + spread[g, 2] * c(-2, -1, 0, 1, 2))))
    h <- hdiss(micro, group = "g", coverage = c(0.5, 1), scale = "none")
    fit <- imds(h, init = "data", method = "lbfgs")
    expect_lt(fit$stress.norm, 1e-12)
    # the box of level 1 is the central half of the values: x from -1 to 1
    # spreads, y likewise
    expect_equal(unname(fit$halfwidth[, , 1]), unname(spread), tolerance = 1e-6)
    expect_equal(unname(fit$halfwidth[, , 2]), sweep(spread, 2, c(3, 2), "*"),
                 tolerance = 1e-6)
})

test_that("random stress of nested levels draws nested uniform intervals", {
    set.seed(3)
    rs <- imds_randomstress(7, nrep = 3, levels = 3, method = "lbfgs")
    expect_length(rs$stress, 3)
    expect_true(all(rs$stress > 0 & rs$stress < 1))
    expect_match(capture.output(print(rs))[1],
                 "to random nested (3 levels) interval dissimilarities of 7 objects",
                 fixed = TRUE)
    # the same draws, by hand: each pair's six numbers in order, level k
    # from the (4 - k)-th to the (3 + k)-th
    set.seed(3)
    a <- t(apply(matrix(runif(2 * 3 * 21), 21), 1, sort))
    full <- function(x) {
        M <- matrix(0, 7, 7)
        M[upper.tri(M)] <- x
        M + t(M)
    }
    f <- imds(hdiss(lapply(3:1, function(k) full(a[, k])),
                    lapply(4:6, function(k) full(a[, k]))),
              method = "lbfgs", nstart = 1)
    expect_equal(rs$stress[1], f$stress.norm)
})

test_that("the nested fit does not depend on units or on a common factor of the weights", {
    t <- nested_truth(10, 2, 2, "sphere", seed = 51)
    h <- t$h
    set.seed(52)
    W <- matrix(runif(100, 0.5, 2), 10)
    W <- W + t(W)
    fit <- imds(h, model = "sphere", method = "lbfgs", weights = list(W, W))
    h1000 <- h
    h1000$lower <- lapply(h$lower, `*`, 1000)
    h1000$upper <- lapply(h$upper, `*`, 1000)
    big <- imds(h1000, model = "sphere", method = "lbfgs",
                weights = list(3 * W, 3 * W))
    expect_equal(big$stress.norm, fit$stress.norm, tolerance = 1e-10)
    expect_equal(big$conf, 1000 * fit$conf, tolerance = 1e-8)
    expect_equal(big$radius, 1000 * fit$radius, tolerance = 1e-8)
    # equal level weights are no level weights; one matrix is every level's
    expect_identical(imds(h, method = "lbfgs", weights = c(2, 2))$stress.raw,
                     imds(h, method = "lbfgs")$stress.raw)
    expect_identical(imds(h, model = "sphere", method = "lbfgs",
                          weights = W)$stress.raw, fit$stress.raw)
})

test_that("a level of weight 0 takes no part, given as a level weight or as zero pair weights", {
    t <- nested_truth(8, 2, 2, "box", seed = 3)
    # the inner level made inconsistent: only a fit that ignores it is exact
    h <- t$h
    h$lower[[1]] <- h$lower[[2]] + 0.5 * (h$upper[[2]] - h$lower[[2]])
    h$upper[[1]] <- h$lower[[1]]
    h <- hdiss(h)
    W0 <- list(matrix(0, 8, 8), matrix(1, 8, 8))
    cases <- list(level = c(0, 1), pairs = W0)
    fits <- lapply(cases, function(w) imds(h, weights = w))
    for (nm in names(fits)) {
        f <- fits[[nm]]
        expect_identical(f$levels$weight, c(0, 2), info = nm)
        # the stress is the outer level's alone, which the truth fits
        expect_equal(f$stress.norm, f$levels$stress.norm[2], info = nm)
        expect_lt(f$stress.norm, 1e-8, label = nm)
        expect_gt(f$levels$stress.norm[1], 1e-4, label = nm)
    }
    expect_equal(fits$level$stress.norm, fits$pairs$stress.norm,
                 tolerance = 1e-6)
    # the refits of the judging tools keep the level out
    jk <- imds_jackknife(fits$level)
    expect_gt(jk$stability, 0.99)
})
