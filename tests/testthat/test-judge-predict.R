# Placing new objects: exact recovery of a left-out object, the analytic
# gradients of the one-object stress, and the forms of the input.

test_that("a left-out object of an exact configuration goes back where it was", {
    for (model in c("box", "sphere")) for (seed in 1:2) {
        ex <- judgeExact(10, model, seed = seed)
        keep <- 1:9
        start <- if (model == "box")
                     list(conf = ex$conf[keep, ], halfwidth = ex$size[keep, ])
                 else list(conf = ex$conf[keep, ], radius = ex$size[keep])
        fit <- imds(ex$lower[keep, keep], ex$upper[keep, keep], model = model,
                    method = "bfgs", init = start)
        pr <- predict(fit, ex$lower[10, keep], ex$upper[10, keep])
        info <- paste(model, seed)
        expect_lt(pr$stress[[1]], 1e-8)
        # imds() returns its configuration in the canonical frame of its
        # centres: the truth moves with it
        frame <- Tavrex:::canonicalFrame(ex$conf[keep, ], model)
        truth <- Tavrex:::inFrame(frame, ex$conf[10, , drop = FALSE], model)
        expect_equal(unname(pr$conf[1, ]), c(truth), tolerance = 1e-5,
                     info = info)
        size <- if (model == "box") unname(pr$halfwidth[1, ])
                else unname(pr$radius[1])
        expect_equal(size, if (model == "box") ex$size[10, frame$perm]
                           else ex$size[10],
                     tolerance = 1e-5, info = info)
        expect_equal(unname(pr$lowerDist[1, ]), unname(ex$lower[10, keep]),
                     tolerance = 1e-6)
    }
})

test_that("the one-object stress gradients match finite differences", {
    ex <- judgeExact(7, "box", ndim = 3, seed = 8)
    set.seed(9)
    l <- runif(7, 0, 1)
    u <- l + runif(7, 0, 1)
    v <- c(rnorm(3, sd = 0.5), runif(3, 0.2, 0.6))
    fd <- function(f, v, ...) vapply(seq_along(v), function(i) {
        e <- replace(numeric(length(v)), i, 1e-6)
        (f(v + e, ...) - f(v - e, ...)) / 2e-6
    }, numeric(1))
    g <- Tavrex:::newBoxStress(v, ex$conf, ex$size, l, u, grad = TRUE)
    expect_equal(g, fd(Tavrex:::newBoxStress, v, ex$conf, ex$size, l, u),
                 tolerance = 1e-6)
    r <- rowMeans(ex$size)
    g <- Tavrex:::newSphereStress(v[1:4], ex$conf, r, l, u, grad = TRUE)
    expect_equal(g, fd(Tavrex:::newSphereStress, v[1:4], ex$conf, r, l, u),
                 tolerance = 1e-6)
    # the stress is that of the evaluators over the n + 1 objects, less the
    # pairs among the fitted ones
    C <- rbind(v[1:3], ex$conf)
    H <- rbind(v[4:6]^2, ex$size)
    Lall <- rbind(c(0, l), cbind(l, ex$lower))
    Uall <- rbind(c(0, u), cbind(u, ex$upper))
    expect_equal(Tavrex:::newBoxStress(v, ex$conf, ex$size, l, u),
                 box_stress(C, H, Lall, Uall) -
                     box_stress(ex$conf, ex$size, ex$lower, ex$upper),
                 tolerance = 1e-10)
})

test_that("several new objects, named columns and vectors give the same placement", {
    ex <- judgeExact(9, "sphere", seed = 3)
    keep <- 1:7
    lab <- paste0("o", 1:9)
    L <- ex$lower
    U <- ex$upper
    dimnames(L) <- dimnames(U) <- list(lab, lab)
    fit <- imds(L[keep, keep], U[keep, keep], model = "sphere", method = "bfgs")
    both <- predict(fit, L[8:9, keep], U[8:9, keep])
    expect_identical(rownames(both$conf), c("o8", "o9"))
    expect_identical(dim(both$lowerDist), c(2L, 7L))
    one <- predict(fit, L[9, keep], U[9, keep])
    expect_equal(unname(one$conf[1, ]), unname(both$conf[2, ]))
    o <- c(3, 7, 1, 2, 6, 5, 4)
    shuffled <- predict(fit, L[8:9, keep][, o], U[8:9, keep][, o])
    expect_equal(shuffled$conf, both$conf)
    expect_equal(shuffled$stress, both$stress)
    expect_equal(both$stress.norm, both$stress.raw / rowSums(L[8:9, keep]^2 +
                                                         U[8:9, keep]^2))
})

test_that("missing dissimilarities of new objects weigh nothing; weights scale freely", {
    ex <- judgeExact(10, "box", seed = 6)
    keep <- 1:8
    fit <- imds(ex$lower[keep, keep], ex$upper[keep, keep], method = "bfgs",
                init = list(conf = ex$conf[keep, ], halfwidth = ex$size[keep, ]))
    l <- ex$lower[9:10, keep]
    u <- ex$upper[9:10, keep]
    w <- matrix(1, 2, 8)
    w[1, 3] <- w[2, 5] <- 0
    ref <- predict(fit, l, u, weights = w)
    # exact data: every object still goes back where it was
    expect_lt(max(ref$stress), 1e-8)
    l2 <- l
    l2[1, 3] <- NA
    u2 <- u
    u2[2, 5] <- NA
    expect_message(na <- predict(fit, l2, u2),
                   "^predict: 2 missing dissimilarities of new objects to fitted ones")
    expect_equal(na$conf, ref$conf, tolerance = 1e-10)
    # a wrong value where the weight is zero changes nothing
    l2[1, 3] <- 0
    u2[2, 5] <- 50
    expect_equal(predict(fit, l2, u2, weights = w)$conf, ref$conf, tolerance = 1e-10)
    # the weighted stress of a noisy object, and weights times a constant
    set.seed(2)
    ln <- l[1, ] * runif(8, 0.8, 1.2)
    un <- pmax(ln, u[1, ] * runif(8, 0.8, 1.2))
    wv <- runif(8, 0.5, 2)
    a <- predict(fit, ln, un, weights = wv)
    b <- predict(fit, ln, un, weights = 7 * wv)
    expect_equal(b$conf, a$conf, tolerance = 1e-8)
    expect_equal(b$stress.raw, a$stress.raw, tolerance = 1e-10)
    wn <- wv / mean(wv)
    expect_equal(a$stress.raw[[1]], sum(wn * ((ln - a$lowerDist[1, ])^2 +
                                          (un - a$upperDist[1, ])^2)))
})
