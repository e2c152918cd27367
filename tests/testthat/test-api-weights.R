# Pair weights and missing dissimilarities: exact recovery with pairs
# missing, what a pair of weight zero may not change, invariance to the
# scale of the weights, and the weight graphs that have no joint fit.

weights_exact <- function(model, n = 30, seed = 1) {
    set.seed(seed)
    conf <- matrix(stats::rnorm(2 * n), n)
    rownames(conf) <- paste0("o", seq_len(n))
    d <- if (model == "box") box_dist(conf, matrix(stats::runif(2 * n, 0.05, 0.3), n))
         else sphere_dist(conf, stats::runif(n, 0.05, 0.3))
    list(conf = conf, lower = d$lower, upper = d$upper)
}

# NA in a fraction of the pairs, drawn at random, on both sides.
drop_pairs <- function(d, frac, seed = 1) {
    set.seed(seed)
    n <- nrow(d$lower)
    up <- which(upper.tri(d$lower))
    gone <- matrix(FALSE, n, n)
    gone[sample(up, round(frac * length(up)))] <- TRUE
    gone <- gone | t(gone)
    d$lower[gone] <- NA
    d$upper[gone] <- NA
    d
}

test_that("exact configurations are recovered with 10% to 50% of the pairs missing", {
    for (model in c("box", "sphere")) for (frac in c(0.1, 0.3, 0.5)) {
        ex <- weights_exact(model)
        d <- drop_pairs(ex, frac)
        info <- paste(model, frac)
        expect_message(fit <- imds(d$lower, d$upper, model = model),
                       sprintf("^imds: %d of 435 pairs have missing", round(frac * 435)),
                       info = info)
        expect_lt(fit$stress.norm, 1e-8)
        # up to rotation, reflection and translation
        al <- procrustes_align(fit$conf, ex$conf, scale = FALSE)
        expect_lt(al$rmsd, 1e-4)
        # the missing pairs have no residuals; the fit predicts them
        miss <- is.na(d$lower)
        expect_true(all(is.na(residuals(fit)$lower[miss])), info = info)
        expect_equal(unname(fitted(fit)$upper[miss]), unname(ex$upper[miss]),
                     tolerance = 1e-4, info = info)
    }
})

test_that("a pair of weight zero changes nothing, and NA equals weight zero", {
    ex <- weights_exact("box", n = 10, seed = 4)
    W <- matrix(1, 10, 10)
    W[2, 5] <- W[5, 2] <- 0
    for (method in c("lbfgs", "bfgs", "auto")) {
        ref <- imds(ex$lower, ex$upper, weights = W, method = method,
                    nstart = if (method == "auto") 3)
        L <- ex$lower
        U <- ex$upper
        L[2, 5] <- L[5, 2] <- 0
        U[2, 5] <- U[5, 2] <- 100
        other <- imds(L, U, weights = W, method = method,
                      nstart = if (method == "auto") 3)
        expect_identical(other$conf, ref$conf, info = method)
        expect_identical(other$stress, ref$stress, info = method)
        L[2, 5] <- L[5, 2] <- NA
        expect_message(na <- imds(L, U, method = method,
                                  nstart = if (method == "auto") 3),
                       "1 with one bound missing")
        expect_identical(na$conf, ref$conf, info = method)
        expect_identical(na$weights, ref$weights)
        expect_true(is.na(ref$lowerDiss[2, 5]) && is.na(ref$upperDiss[5, 2]))
    }
})

test_that("weights times a constant give the same fit, weights of one none at all", {
    set.seed(5)
    ex <- weights_exact("sphere", n = 12, seed = 5)
    noise <- judgeNoise(12, seed = 5)
    L <- ex$lower + 0.3 * noise$lower
    U <- L + (ex$upper - ex$lower) + 0.3 * noise$upper
    W <- matrix(stats::runif(144, 0.2, 3), 12)
    W <- W + t(W)
    for (model in c("box", "sphere")) {
        a <- imds(L, U, model = model, weights = W, method = "lbfgs")
        b <- imds(L, U, model = model, weights = 7 * W, method = "lbfgs")
        # the same up to the rounding of the weights divided by their mean
        expect_equal(b$conf, a$conf, tolerance = 1e-7)
        expect_equal(b$stress.norm, a$stress.norm, tolerance = 1e-8)
        # the weights are kept divided by their mean: the raw stress too
        expect_equal(b$stress.raw, a$stress.raw, tolerance = 1e-8)
        expect_equal(mean(a$weights[upper.tri(a$weights)]), 1)
        expect_equal(b$weights, a$weights, tolerance = 1e-14)
        # the weighted stress of the returned configuration
        d <- fitted(a)
        up <- upper.tri(L)
        terms <- a$weights * ((L - d$lower)^2 + (U - d$upper)^2)
        expect_equal(a$stress.raw, sum(terms[up]), tolerance = 1e-10)
        expect_equal(a$stress.norm,
                     a$stress.raw / sum((a$weights * (L^2 + U^2))[up]),
                     tolerance = 1e-10)
        expect_equal(sum(a$spp), 100)
        expect_equal(unname(a$spp),
                     unname(100 * rowSums(terms) / (2 * a$stress.raw)),
                     tolerance = 1e-10)
        # the units of the data and of the weights change nothing
        u <- imds(L * 1e3, U * 1e3, model = model, weights = W / 3,
                  method = "lbfgs")
        expect_equal(u$conf, a$conf * 1e3, tolerance = 1e-8)
        expect_equal(u$stress.norm, a$stress.norm, tolerance = 1e-8)
    }
    # a "dist" object is the same as its matrix
    expect_identical(imds(L, U, weights = stats::as.dist(W), method = "lbfgs")$conf,
                     imds(L, U, weights = W, method = "lbfgs")$conf)
    # equal weights are no weights: the unweighted fit, bit for bit
    ref <- imds(L, U, method = "lbfgs")
    same <- imds(L, U, method = "lbfgs", weights = matrix(3, 12, 12))
    expect_identical(same$conf, ref$conf)
    expect_null(same$weights)
    expect_null(ref$weights)
})

test_that("the Torgerson start fills missing pairs by shortest paths", {
    # separated spheres with collinear centres: the midpoint dissimilarity
    # is the centre distance, and a missing pair whose objects have a known
    # one between them gets its exact distance as the path through it
    x <- c(0, 2, 5, 9, 14, 20)
    r <- c(0.3, 0.5, 0.2, 0.6, 0.4, 0.1)
    d <- sphere_dist(cbind(x), r)
    W <- matrix(1, 6, 6)
    diag(W) <- 0
    W[1, 3] <- W[3, 1] <- W[2, 5] <- W[5, 2] <- W[4, 6] <- W[6, 4] <- 0
    diss <- list(lower = d$lower * W, upper = d$upper * W, weights = W)
    start <- Tavrex:::torgersonStart(diss, 1L, "sphere")
    expect_equal(abs(start$conf[, 1] - start$conf[1, 1]), x, tolerance = 1e-10)
    expect_equal(start$size, r, tolerance = 1e-10)
    # the mean of the known midpoints would not do
    filled <- Tavrex:::fillMissing((diss$lower + diss$upper) / 2, W)
    expect_equal(filled, as.matrix(stats::dist(x)), ignore_attr = TRUE,
                 tolerance = 1e-12)
})

test_that("the standard scale and the normalisation leave out the missing pairs", {
    ex <- weights_exact("box", n = 8, seed = 2)
    d <- drop_pairs(ex, 0.2, seed = 2)
    fit <- suppressMessages(imds(d$lower, d$upper, method = "lbfgs", itmax = 3))
    known <- !is.na(d$lower) & upper.tri(d$lower)
    expect_equal(fit$scale, sqrt(mean(c(d$lower[known]^2, d$upper[known]^2))))
    expect_identical(is.na(fit$lowerDiss), is.na(d$lower))
    expect_equal(fit$stress.norm,
                 fit$stress.raw / sum(d$lower[known]^2 + d$upper[known]^2))
})

test_that("weights whose graph falls apart, and majorization with weights, are refused", {
    ex <- weights_exact("box", n = 6, seed = 3)
    W <- matrix(0, 6, 6)
    W[1:4, 1:4] <- 1
    W[5:6, 5:6] <- 2
    expect_error(imds(ex$lower, ex$upper, weights = W),
                 paste0("^'weights' split the objects into 2 groups .*",
                        "groups of 4 \\(first 'o1'\\), 2 \\(first 'o5'\\)"))
    # an object whose every pair is missing is a group of its own
    L <- ex$lower
    L[3, ] <- L[, 3] <- NA
    L[3, 3] <- 0
    expect_error(suppressMessages(imds(L, ex$upper)),
                 "^'lower' split the objects into 2 groups .*1 \\(first 'o3'\\)")
    W <- matrix(1, 6, 6)
    W[1, 2] <- W[2, 1] <- 0.5
    expect_error(imds(ex$lower, ex$upper, weights = W, method = "majorization"),
                 "^'method' \"majorization\" takes no pair weights .*\"auto\", \"lbfgs\" or \"bfgs\"")
    L <- ex$lower
    L[1, 2] <- L[2, 1] <- NA
    expect_error(suppressMessages(imds(L, ex$upper, method = "majorization")),
                 "^'method'")
})

test_that("matrix errors name the argument and the first pair", {
    ex <- weights_exact("box", n = 5, seed = 6)
    U <- ex$upper
    U[2, 4] <- U[4, 2] <- Inf
    expect_error(imds(ex$lower, U),
                 "^'upper' has an infinite value for the pair \\('o2', 'o4'\\)$")
    U <- ex$upper
    U[1, 3] <- NA
    expect_error(suppressMessages(imds(ex$lower, U)),
                 "^'upper' must be a symmetric matrix \\(it is not for the pair \\('o1', 'o3'\\)\\)$")
    expect_error(box_stress(ex$conf, matrix(0.1, 5, 2), ex$lower, U),
                 "^'upper' has a missing or NaN value for the pair \\('o1', 'o3'\\)$")
    L <- ex$lower
    L[2, 3] <- L[3, 2] <- ex$upper[2, 3] + 1
    expect_error(imds(L, ex$upper),
                 "^'lower' must not exceed 'upper' .*1 pair\\(s\\), the first \\('o2', 'o3'\\)\\)$")
    # duplicated names are made unique at input
    dn <- c("a", "b", "a", "c", "b")
    L <- ex$lower
    U <- ex$upper
    dimnames(L) <- dimnames(U) <- list(dn, dn)
    expect_message(fit <- imds(L, U, method = "lbfgs", itmax = 5),
                   "^imds: duplicated object name\\(s\\) made unique: 'a' -> 'a.1', 'b' -> 'b.1'")
    expect_identical(rownames(fit$conf), c("a", "b", "a.1", "c", "b.1"))
    expect_silent(summary(fit))
    expect_identical(rownames(as.data.frame(fit)), rownames(fit$conf))
})
