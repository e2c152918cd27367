# Permutation test, random-stress norms and the scree of stress by dimension.

test_that("the permutation test rejects a structured fit and not a noise fit", {
    for (model in c("box", "sphere")) {
        ex <- judgeExact(8, model)
        fit <- imds(ex$lower, ex$upper, model = model, method = "bfgs",
                    init = ex$start)
        set.seed(11)
        pt <- imds_permtest(fit, nrep = 19)
        expect_s3_class(pt, "imds_permtest")
        expect_length(pt$null, 19)
        # the smallest p-value possible: no permuted fit comes near zero
        expect_identical(pt$pvalue, 1 / 20, info = model)
        expect_gt(min(pt$null), 100 * fit$stress.norm + 1e-6)
    }
    # pure noise: the observed fit is one more draw from the null, and the
    # test does not reject it at 5%
    no <- judgeNoise(8, seed = 5)
    fit <- imds(no$lower, no$upper, model = "box", method = "bfgs")
    set.seed(11)
    pt <- imds_permtest(fit, nrep = 39)
    expect_gt(pt$pvalue, 0.05)
    expect_identical(pt$pvalue, (1 + sum(pt$null <= pt$stress)) / 40)
})

test_that("permuted refits use the settings of the fit's call", {
    ex <- judgeExact(7, "sphere")
    its <- 3
    fit <- imds(ex$lower, ex$upper, model = "sphere", method = "bfgs",
                itmax = its)
    # the same permutations refitted by hand with the same settings
    set.seed(2)
    pt <- imds_permtest(fit, nrep = 3)
    set.seed(2)
    up <- upper.tri(ex$lower)
    lo <- ex$lower[up]
    hi <- ex$upper[up]
    perms <- lapply(1:3, function(b) sample.int(length(lo)))
    byHand <- vapply(perms, function(o) {
        L <- U <- matrix(0, 7, 7)
        L[up] <- lo[o]
        U[up] <- hi[o]
        imds(L + t(L), U + t(U), model = "sphere", method = "bfgs",
             itmax = 3)$stress.norm
    }, numeric(1))
    expect_identical(pt$null, byHand)
    # '...' overrides the call's settings
    set.seed(2)
    expect_false(identical(imds_permtest(fit, nrep = 3, itmax = 200)$null,
                           byHand))
})

test_that("refits come from the fit, not from the caller's variables", {
    ex <- judgeExact(7, "sphere")
    k <- 3
    lo <- ex$lower
    fit <- imds(lo, ex$upper, model = "sphere", method = "bfgs", itmax = k)
    set.seed(2)
    before <- imds_permtest(fit, nrep = 3)$null
    jk <- imds_jackknife(fit)
    # the variables of the call changed, then gone
    k <- 500
    lo <- lo * 10
    set.seed(2)
    expect_identical(imds_permtest(fit, nrep = 3)$null, before)
    rm(k, lo)
    set.seed(2)
    expect_identical(imds_permtest(fit, nrep = 3)$null, before)
    expect_identical(imds_jackknife(fit)$positions, jk$positions)
    # a fit made where its variables never existed for the caller
    f <- function() {
        its <- 3
        imds(ex$lower, ex$upper, model = "sphere", method = "bfgs",
             itmax = its)
    }
    set.seed(2)
    expect_identical(imds_permtest(f(), nrep = 3)$null, before)
})

test_that("permuted refits take one start unless asked for the fit's own", {
    no <- judgeNoise(7, seed = 8)
    fit <- imds(idiss(no$lower, no$upper, scale = "none"), model = "box")
    byHand <- function(nstart) {
        set.seed(4)
        up <- upper.tri(no$lower)
        lo <- fit$lowerDiss[up]
        hi <- fit$upperDiss[up]
        perms <- lapply(1:3, function(b) sample.int(length(lo)))
        sample.int(.Machine$integer.max, 3)
        vapply(perms, function(o) {
            L <- U <- matrix(0, 7, 7)
            L[up] <- lo[o]
            U[up] <- hi[o]
            imds(L + t(L), U + t(U), model = "box",
                 nstart = nstart)$stress.norm
        }, numeric(1))
    }
    set.seed(4)
    one <- imds_permtest(fit, nrep = 3)
    expect_identical(one$null, byHand(1))
    expect_identical(one$nstart, 1L)
    # nstart = NULL: the whole strategy of the default fit (the permuted
    # intervals have no boxes, so it has no data starts)
    set.seed(4)
    all <- imds_permtest(fit, nrep = 3, nstart = NULL)
    expect_identical(all$null, byHand(NULL))
    # no higher than one start, up to the tolerance within which two fits
    # count as at the same minimum (L-BFGS-B ends a little apart on it)
    expect_true(all(all$null <= one$null * (1 + 1e-5)))
})

test_that("results are reproducible under set.seed and do not disturb the caller's stream", {
    no <- judgeNoise(7, seed = 3)
    fit <- imds(no$lower, no$upper, model = "sphere", method = "bfgs",
                nstart = 2)
    set.seed(5)
    a <- imds_permtest(fit, nrep = 4)
    after <- runif(1)
    set.seed(5)
    b <- imds_permtest(fit, nrep = 4)
    expect_identical(a$null, b$null)
    expect_identical(runif(1), after)
    # the refits draw from their own streams: the caller's stream advances
    # by the permutations and one seed per refit, whatever the refits draw
    set.seed(5)
    for (i in 1:4) sample.int(21)
    sample.int(.Machine$integer.max, 4)
    expect_identical(runif(1), after)

    set.seed(6)
    r1 <- imds_randomstress(6, ndim = 1, model = "box", nrep = 5,
                            method = "bfgs", nstart = 2)
    set.seed(6)
    r2 <- imds_randomstress(6, ndim = 1, model = "box", nrep = 5,
                            method = "bfgs", nstart = 2)
    expect_identical(r1$stress, r2$stress)
})

test_that("random-stress norms come from uniform random intervals", {
    set.seed(1)
    rs <- imds_randomstress(7, ndim = 2, model = "sphere", nrep = 6,
                            method = "bfgs")
    expect_s3_class(rs, "imds_randomstress")
    expect_length(rs$stress, 6)
    expect_true(all(rs$stress > 0.001 & rs$stress < 1))
    expect_identical(rs$quantiles,
                     quantile(rs$stress, c(0.01, 0.05, 0.5, 0.95, 0.99)))
    # the first data set is the documented generator's
    set.seed(1)
    m <- 21
    a <- matrix(runif(2 * m), m, 2)
    L <- U <- matrix(0, 7, 7)
    L[upper.tri(L)] <- pmin(a[, 1], a[, 2])
    U[upper.tri(U)] <- pmax(a[, 1], a[, 2])
    for (b in 2:6) runif(2 * m)
    seed1 <- sample.int(.Machine$integer.max, 6)[1]
    f <- Tavrex:::withSeed(seed1, RNGkind(),
                           imds(L + t(L), U + t(U), model = "sphere",
                                method = "bfgs"))
    expect_identical(rs$stress[1], f$stress.norm)
    expect_output(print(rs), "Quantiles")
})

test_that("the scree reports the fits' stresses and finds the true dimension", {
    ex <- judgeExact(8, "box")
    sc <- imds_scree(ex, ndim = 3:1, model = "box", method = "bfgs",
                     nstart = 2)
    expect_identical(sc$ndim, 1:3)
    expect_identical(sc$stress,
                     vapply(sc$fits, `[[`, numeric(1), "stress.norm"))
    expect_gt(sc$stress[1], 0.01)
    expect_lt(sc$stress[2], 1e-8)
    expect_identical(vapply(sc$fits, `[[`, integer(1), "ndim"), 1:3)
    expect_output(print(sc), "ndim")
})

test_that("the scree fits each dimension as imds() does, data starts included", {
    d <- oils_idiss()
    sc <- imds_scree(d, ndim = 1:3)
    # the data's boxes are among the starts of the default box fit: the
    # scree reaches the same stress in the dimension fitted
    expect_identical(sc$stress[2], imds(d)$stress.norm)
    expect_identical(sc$fits[[3]]$conf, imds(d, ndim = 3)$conf)
    expect_true(any(startsWith(sc$fits[[2]]$starts$init, "data")))
    # the same for a plain pair of matrices and for spheres
    m <- list(lower = d$lower, upper = d$upper)
    sc <- imds_scree(m, ndim = 2, model = "sphere", nstart = 3)
    expect_identical(sc$stress,
                     imds(m, model = "sphere", nstart = 3)$stress.norm)
})

test_that("verbose refits print one line each, with their stress", {
    no <- judgeNoise(6, seed = 2)
    fit <- imds(no$lower, no$upper, model = "sphere", method = "bfgs")
    set.seed(1)
    out <- capture.output(pt <- imds_permtest(fit, nrep = 3, verbose = TRUE))
    expect_length(out, 3)
    expect_match(out, "^permutation [1-3] of 3: [0-9.e-]+ \\([0-9.]+ s\\)$")
    expect_identical(as.numeric(sub("^.*: (.*) \\(.*$", "\\1", out)),
                     signif(pt$null, 7))
    # every k / 20 refits when there are many
    set.seed(1)
    out <- capture.output(rs <- imds_randomstress(5, ndim = 1, model = "sphere",
                                            nrep = 40, verbose = TRUE,
                                            method = "bfgs", itmax = 5))
    expect_identical(sub(":.*", "", out), sprintf("data set %d of 40",
                                                  seq(2, 40, by = 2)))
    # quiet otherwise (tests run non-interactively: no bar either)
    expect_silent(imds_permtest(fit, nrep = 2))
})

test_that("verbose lines follow the refits, with their value and the time", {
    lines <- function(k, verbose = TRUE)
        Tavrex:::judgeLines(k, verbose, "fit", identity)
    both <- lines(2)
    out <- capture.output(for (i in 1:2) both(i, i / 10))
    expect_match(out, "^fit [12] of 2: 0\\.[12] \\([0-9]+\\.[0-9] s\\)$")
    expect_identical(sub(" \\(.*", "", out), c("fit 1 of 2: 0.1", "fit 2 of 2: 0.2"))
    # every k %/% 20 refits from 40 on, and the last
    many <- lines(45)
    out <- capture.output(for (i in 1:45) many(i, i))
    expect_identical(sub(":.*", "", out),
                     sprintf("fit %d of 45", c(seq(2, 44, by = 2), 45)))
    # without verbose, nothing at all
    none <- lines(3, verbose = FALSE)
    expect_silent(for (i in 1:3) none(i, 0))
})

test_that("the scree takes missing pairs as imds() does", {
    d <- oils_idiss()
    d$lower[2, 5] <- d$lower[5, 2] <- NA
    d$upper[2, 5] <- d$upper[5, 2] <- NA
    sc <- suppressMessages(imds_scree(d, ndim = 2, model = "sphere"))
    fit <- suppressMessages(imds(d, ndim = 2, model = "sphere"))
    expect_equal(sc$stress, fit$stress.norm, tolerance = 1e-12)
})
