# Several sources of interval dissimilarities for the same objects: a common
# configuration seen by each source through its own weights.

# Boxes (or spheres) of n objects seen by three sources whose weights differ
# by a factor of 3 between dimensions and sources, as exact interval data.
sources_fixture <- function(model = "box", n = 20, seed = 1) {
    set.seed(seed)
    X <- matrix(rnorm(2 * n), n, 2, dimnames = list(paste0("o", 1:n), NULL))
    H <- matrix(runif(2 * n, 0.05, 0.3), n, 2)
    r <- runif(n, 0.05, 0.3)
    Wt <- if (model == "box") rbind(c(1, 3), c(3, 1), c(1.5, 1.5))
          else rbind(c(1, 1), c(3, 3), c(2, 2))
    src <- lapply(1:3, function(k) {
        Xk <- sweep(X, 2, Wt[k, ], "*")
        if (model == "box") box_dist(Xk, sweep(H, 2, Wt[k, ], "*"))
        else sphere_dist(Xk, r * Wt[k, 1])
    })
    names(src) <- c("a", "b", "c")
    list(src = src, X = X, weights = Wt)
}

# The weights normalised as the fit reports them (root mean square 1 over
# the sources in each dimension), and a fit's weights with their columns
# matched to them (diagonal weights identify the axes up to their order).
normalised <- function(W) sweep(W, 2, sqrt(colMeans(W^2)), "/")
matched <- function(fitW, W) {
    perms <- list(1:2, 2:1)
    err <- vapply(perms, function(o) max(abs(fitW[, o] - W)), numeric(1))
    unname(fitW[, perms[[which.min(err)]]])
}

test_that("exact sources are recovered with their weights", {
    cases <- list(list(model = "box", constraint = "indscal"),
                  list(model = "sphere", constraint = "isotropic"),
                  list(model = "box", constraint = "isotropic"))
    for (cs in cases) {
        info <- paste(cs$model, cs$constraint)
        fx <- sources_fixture(cs$model)
        src <- fx$src
        Wt <- fx$weights
        if (cs$model == "box" && cs$constraint == "isotropic") {
            Wt <- cbind(Wt[, 1], Wt[, 1])
            src <- lapply(1:3, function(k) {
                X <- fx$X * Wt[k, 1]
                set.seed(1); rnorm(40); H <- matrix(runif(40, 0.05, 0.3), 20)
                box_dist(X, H * Wt[k, 1])
            })
        }
        fit <- imds(src, model = cs$model, constraint = cs$constraint)
        expect_s3_class(fit, "imds_sources")
        expect_lt(fit$stress.norm, 1e-8)
        expect_equal(matched(fit$cweights, normalised(Wt)),
                     unname(normalised(Wt)), tolerance = 1e-4, info = info)
        expect_lt(max(fit$stress.source$stress.norm), 1e-8)
        expect_equal(colMeans(fit$conf), c(D1 = 0, D2 = 0), tolerance = 1e-12)
        # each source's view reproduces its data
        for (k in 1:3)
            expect_lt(max(abs(fit$sources[[k]]$upperDist - src[[k]]$upper)),
                      1e-3, label = paste(info, k))
    }
})

test_that("identical sources with constraint 'identity' give the one-source fit", {
    d <- sources_fixture()$src$a
    set.seed(4)
    noisy <- list(lower = d$lower * runif(400, 0.8, 1), upper = d$upper)
    noisy$lower <- (noisy$lower + t(noisy$lower)) / 2
    one <- suppressMessages(imds(noisy, ndim = 2))
    # the same minimum up to the stopping rules (a quarter turn of boxes is
    # the same fit: the distances are compared)
    same <- function(fit, K, info) {
        expect_equal(fit$stress.norm, one$stress.norm, tolerance = 1e-6,
                     info = info)
        expect_equal(fit$stress.source$stress.norm, rep(one$stress.norm, K),
                     tolerance = 1e-6, info = info)
        for (k in seq_len(K)) {
            expect_equal(fit$sources[[k]]$lowerDist, one$lowerDist,
                         tolerance = 1e-4, info = info)
            expect_equal(fit$sources[[k]]$upperDist, one$upperDist,
                         tolerance = 1e-4, info = info)
        }
    }
    for (K in 2:3) {
        fit <- imds(rep(list(noisy), K), ndim = 2, constraint = "identity")
        same(fit, K, paste("K =", K))
        expect_equal(unname(fit$cweights), matrix(1, K, 2))
    }
    # a list of one source is that fit too (its weights would be the
    # configuration's own scale: they are 1)
    fit1 <- imds(list(noisy), ndim = 2)
    expect_equal(fit1$constraint, "identity")
    same(fit1, 1, "one source")
})

test_that("the gradient matches central differences, weights included", {
    fx <- sources_fixture(n = 6)
    W <- lapply(1:3, function(k) {
        set.seed(k); w <- matrix(runif(36, 0.5, 2), 6); w + t(w)
    })
    cases <- list(
        list(model = "box", constraint = "indscal", weights = NULL),
        list(model = "box", constraint = "indscal", weights = W),
        list(model = "box", constraint = "isotropic", weights = NULL),
        list(model = "box", constraint = "identity", weights = W),
        list(model = "sphere", constraint = "isotropic", weights = W))
    for (cs in cases) {
        src <- fx$src
        if (cs$model == "sphere")
            src <- sources_fixture("sphere", n = 6)$src
        prob <- Tavrex:::sourcesProblem(src, 2, cs$model, cs$constraint,
                                        cs$weights)
        set.seed(9)
        nsize <- if (cs$model == "box") 12 else 6
        par <- c(rnorm(12), runif(nsize, 0.1, 0.5),
                 runif(3 * prob$q, 0.5, 2))
        for (roots in c(FALSE, TRUE)) {
            info <- paste(cs$model, cs$constraint, !is.null(cs$weights), roots)
            out <- Tavrex:::sourcesStress(par, prob, roots = roots)
            f <- function(v) Tavrex:::sourcesStress(v, prob, roots = roots,
                                                    gradient = FALSE)[1]
            expect_equal(out[-(1:4)], central_diff(f, par), tolerance = 1e-6,
                         info = info)
            # the total is the sum of the sources' stresses
            expect_equal(out[1], sum(out[2:4]), info = info)
        }
        # each source's stress is the one-source stress of its view
        u <- Tavrex:::sourcesUnpack(par, prob)
        cw <- if (prob$q == 0) matrix(1, 3, 2) else matrix(u$cw, 3, 2)
        per <- Tavrex:::sourcesStress(par, prob, gradient = FALSE)[2:4]
        for (k in 1:3) {
            v <- Tavrex:::sourceView(u$conf, u$size, cw, k, cs$model)
            one <- Tavrex:::engineStress(c(v$conf, v$size), 6, 2, cs$model,
                                         prob$lower[[k]], prob$upper[[k]],
                                         prob$weights[[k]], prob$inv,
                                         gradient = FALSE)
            expect_equal(per[k], one, tolerance = 1e-14)
        }
    }
})

test_that("a source with a missing pair leaves that pair out of its stress", {
    fx <- sources_fixture()
    src <- fx$src
    src$b$lower[3, 7] <- src$b$lower[7, 3] <- NA
    src$b$upper[3, 7] <- src$b$upper[7, 3] <- NA
    expect_message(fit <- imds(src), "source 'b': 1 of 190 pairs have missing")
    expect_lt(fit$stress.norm, 1e-8)
    b <- fit$sources$b
    expect_true(is.na(b$lowerDiss[3, 7]) && is.na(b$upperDiss[7, 3]))
    expect_equal(b$weights[3, 7], 0)
    # the stress of source b by hand, over its known pairs
    on <- upper.tri(b$lowerDiss) & !is.na(b$lowerDiss)
    raw <- sum((b$lowerDiss - b$lowerDist)[on]^2 +
               (b$upperDiss - b$upperDist)[on]^2)
    expect_equal(b$stress.raw, raw, tolerance = 1e-8)
    expect_equal(matched(fit$cweights, normalised(fx$weights)),
                 unname(normalised(fx$weights)), tolerance = 1e-4)
})

test_that("objects are matched by their labels", {
    fx <- sources_fixture()
    src <- fx$src
    o <- c(20:1)
    shuffled <- src
    shuffled$c <- list(lower = src$c$lower[o, o], upper = src$c$upper[o, o])
    fit <- imds(src)
    fit2 <- imds(shuffled)
    expect_identical(rownames(fit2$conf), rownames(src$a$lower))
    expect_equal(fit2$conf, fit$conf, tolerance = 1e-12)
    expect_equal(fit2$cweights, fit$cweights, tolerance = 1e-12)
    # the other forms of a source: "dist" pairs and idiss objects
    asdist <- lapply(src, function(s) list(as.dist(s$lower), as.dist(s$upper)))
    fit3 <- imds(asdist)
    expect_equal(fit3$stress.norm, fit$stress.norm, tolerance = 1e-10)
})

test_that("bad sources are refused with errors naming them", {
    fx <- sources_fixture(n = 6)
    src <- fx$src
    small <- lapply(src$b, function(m) m[1:5, 1:5])
    relabel <- src$b
    rownames(relabel$lower) <- colnames(relabel$lower) <-
        rownames(relabel$upper) <- colnames(relabel$upper) <-
        c(paste0("o", 1:5), "zz")
    negW <- matrix(1, 6, 6)
    negW[2, 3] <- negW[3, 2] <- -1
    reversed <- src$c
    reversed$lower[1, 2] <- reversed$lower[2, 1] <- 99
    unnamedSmall <- lapply(small, unname)
    cases <- list(
        list(args = list(list(a = lapply(src$a, unname), b = unnamedSmall)),
             error = "sources of different sizes: source 'b' has 5 objects, source 'a' has 6; name the objects"),
        list(args = list(src, weights = list(NULL, negW, NULL)),
             error = "'weights\\[\\[2\\]\\]' has a negative weight for the pair \\('o2', 'o3'\\)"),
        list(args = list(src, weights = list(NULL, NULL)),
             error = "'weights' must be NULL, one matrix, a list of 3 \\(one per source\\) or 3 source weights"),
        list(args = list(src, model = "sphere", constraint = "indscal"),
             error = "'constraint' \"indscal\" stretches each dimension"),
        list(args = list(src, constraint = "idioscal"),
             error = "'constraint' must be one of \"indscal\", \"identity\", \"isotropic\""),
        list(args = list(src$a, constraint = "indscal"),
             error = "'constraint' applies to a list of sources only"),
        list(args = list(src, method = "lbfgs"),
             error = "'method' must be \"auto\" for a list of sources"),
        list(args = list(list(a = src$a, b = 1:3)),
             error = "holds source 'b', which is not a source"),
        list(args = list(list(a = src$a, c = reversed)),
             error = "source 'c': 'lower' must not exceed 'upper'"),
        list(args = list(list()),
             error = "'lower' is an empty list: give at least one source"),
        list(args = list(src, init = "torgerson"),
             error = "'init' must be NULL or, for a list of sources, a list"))
    for (cs in cases)
        expect_error(do.call(imds, cs$args), cs$error)
    # named sources with objects of their own: the fit is of all of them,
    # and each source's lacking objects are named
    lacks <- list(list(args = list(list(a = src$a, b = small)),
                       said = "source 'b' lacks object\\(s\\) 'o6'", n = 6L),
                  list(args = list(list(a = src$a, b = relabel)),
                       said = c("source 'a' lacks object\\(s\\) 'zz'",
                                "source 'b' lacks object\\(s\\) 'o6'"), n = 7L))
    for (cs in lacks) {
        msgs <- character()
        f <- withCallingHandlers(do.call(imds, cs$args), message = function(m) {
            msgs <<- c(msgs, conditionMessage(m))
            invokeRestart("muffleMessage")
        })
        expect_identical(f$nobj, cs$n)
        for (said in cs$said)
            expect_true(any(grepl(said, msgs)), info = said)
    }
})

test_that("the search after the starts keeps its fit consistent", {
    fx <- sources_fixture(n = 12, seed = 3)
    set.seed(7)
    noisy <- lapply(fx$src, function(s) {
        e <- matrix(exp(rnorm(144, sd = 0.15)), 12)
        e[lower.tri(e)] <- t(e)[lower.tri(e)]
        list(lower = s$lower * e, upper = pmax(s$upper * e, s$lower * e))
    })
    fit <- imds(noisy)
    expect_gt(fit$search$moves, 0)
    # the stress reported is that of the configuration returned, recomputed
    # from the sources' views by the one-source evaluator
    raw <- sum(vapply(1:3, function(k) {
        v <- imds_source(fit, k)
        box_stress(v$conf, v$halfwidth, noisy[[k]]$lower, noisy[[k]]$upper)
    }, numeric(1)))
    expect_equal(fit$stress.raw, raw, tolerance = 1e-10)
    expect_lte(fit$stress.norm,
               min(fit$starts$stress.norm, na.rm = TRUE) * (1 + 1e-10))
    # the same fit at every call (its own random stream)
    expect_identical(imds(noisy)$conf, fit$conf)
})

test_that("the fit does not depend on the units of the data", {
    src <- sources_fixture(n = 12, seed = 5)$src
    set.seed(3)
    src$b$lower <- src$b$lower * 0.9
    fit <- imds(src)
    big <- imds(lapply(src, function(s) lapply(s, `*`, 1000)))
    expect_equal(big$conf, 1000 * fit$conf, tolerance = 1e-6)
    expect_equal(big$halfwidth, 1000 * fit$halfwidth, tolerance = 1e-6)
    expect_equal(big$cweights, fit$cweights, tolerance = 1e-6)
    expect_equal(big$stress.norm, fit$stress.norm, tolerance = 1e-6)
    expect_equal(big$stress.raw, 1e6 * fit$stress.raw, tolerance = 1e-6)
    # spheres take one weight per source by default
    sph <- imds(sources_fixture("sphere", n = 12)$src, model = "sphere")
    expect_identical(sph$constraint, "isotropic")
    expect_equal(sph$cweights[, 1], sph$cweights[, 2])
})
