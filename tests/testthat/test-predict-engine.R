# The engine's placement (enginePlace(), under predict()), the box
# dissimilarities from the data table and the stress against them: each
# row's result alone whatever the other rows and the threads, no worse than
# a careful optim() placement, stationary, and the table's figures equal to
# those of the dense matrices.

# L fixed objects and m new ones drawn alike, their dissimilarities the true
# distances times exp(N(0, 0.1^2)).
placeProblem <- function(shape, L, m, p, seed) {
    set.seed(seed)
    sphere <- shape == "sphere"
    draw <- function(k) list(X = matrix(rnorm(k * p), k, p),
                             S = if (sphere) runif(k, 0.05, 0.3)
                                 else matrix(runif(k * p, 0.05, 0.3), k, p))
    fx <- draw(L)
    nw <- draw(m)
    d <- if (sphere) sphere_dist(rbind(nw$X, fx$X), c(nw$S, fx$S))
         else box_dist(rbind(nw$X, fx$X), rbind(nw$S, fx$S))
    k <- seq_len(m)
    noise <- matrix(exp(rnorm(m * L, sd = 0.1)), m, L)
    lo <- unname(d$lower[k, -k, drop = FALSE]) * noise
    up <- pmax(unname(d$upper[k, -k, drop = FALSE]) * noise, lo)
    list(X = fx$X, size = fx$S, lower = lo, upper = up)
}

# The one-object stress in R (newBoxStress / newSphereStress) at a placed
# row k, its parameters as they are (not their roots).
rStress <- function(shape, pb, res, k, w = 1) {
    f <- if (shape == "sphere") Tavrex:::newSphereStress else Tavrex:::newBoxStress
    size <- if (shape == "sphere") res$size[k] else res$size[k, ]
    f(c(res$conf[k, ], size), pb$X, pb$size, pb$lower[k, ], pb$upper[k, ],
      w, roots = FALSE)
}

# The careful reference for row k: BFGS over the roots of the sizes from
# every start of predictStarts(), to a relative decrease of 1e-16; the
# lowest stress reached.
optimReference <- function(shape, pb, k) {
    f <- if (shape == "sphere") Tavrex:::newSphereStress else Tavrex:::newBoxStress
    ns <- if (shape == "sphere") 1L else ncol(pb$X)
    l <- pb$lower[k, ]
    u <- pb$upper[k, ]
    ref <- Inf
    for (c0 in Tavrex:::predictStarts(pb$X, l, u)) {
        o <- stats::optim(c(c0, rep(sqrt(0.1), ns)), f,
                          function(v, ...) f(v, ..., grad = TRUE),
                          pb$X, pb$size, l, u, 1, method = "BFGS",
                          control = list(maxit = 2000, reltol = 1e-16))
        ref <- min(ref, o$value)
    }
    ref
}

test_that("enginePlace: each row alone, whatever the other rows and the threads", {
    for (shape in c("box", "sphere")) {
        pb <- placeProblem(shape, 40, 6, 2, seed = 3)
        set.seed(4)
        W <- matrix(runif(6 * 40, 0, 2), 6, 40)
        W[2, 1:5] <- 0
        ref <- Tavrex:::enginePlace(shape, pb$X, pb$size, pb$lower, pb$upper, W)
        expect_identical(names(ref), c("conf", "size", "stress", "norm"))
        expect_identical(dim(ref$conf), c(6L, 2L))
        if (shape == "box") expect_identical(dim(ref$size), c(6L, 2L))
        else expect_length(ref$size, 6L)
        rows <- function(r, k) list(r$conf[k, ], if (shape == "box") r$size[k, ]
                                                 else r$size[k], r$stress[k], r$norm[k])
        # each row alone, and the rows in another order
        for (k in 1:6) {
            one <- Tavrex:::enginePlace(shape, pb$X, pb$size, pb$lower[k, , drop = FALSE],
                                        pb$upper[k, , drop = FALSE], W[k, , drop = FALSE])
            expect_identical(rows(one, 1), rows(ref, k), info = paste(shape, k))
        }
        o <- c(4, 1, 6, 2, 5, 3)
        sh <- Tavrex:::enginePlace(shape, pb$X, pb$size, pb$lower[o, ], pb$upper[o, ],
                                   W[o, ])
        for (i in 1:6)
            expect_identical(rows(sh, i), rows(ref, o[i]))
        # the threads, once set, share the rows out
        for (th in c(1L, 3L)) {
            withr::with_options(list(Tavrex.threads = th), {
                again <- Tavrex:::enginePlace(shape, pb$X, pb$size, pb$lower,
                                              pb$upper, W)
            })
            expect_identical(again, ref, info = paste(shape, th, "threads"))
        }
        # the stress and norm returned are those of the R formulas
        for (k in 1:6) {
            expect_equal(ref$stress[k], rStress(shape, pb, ref, k, W[k, ]),
                         tolerance = 1e-12)
            expect_equal(ref$norm[k], sum(W[k, ] * (pb$lower[k, ]^2 + pb$upper[k, ]^2)),
                         tolerance = 1e-14)
        }
    }
})

test_that("enginePlace in chunks of rows gives each row its own result", {
    # more rows than one call of the engine takes
    m <- Tavrex:::PLACE_CHUNK + 40L
    for (shape in c("box", "sphere")) {
        pb <- placeProblem(shape, 8, m, 2, seed = 21)
        all <- Tavrex:::enginePlace(shape, pb$X, pb$size, pb$lower, pb$upper)
        k <- c(1L, Tavrex:::PLACE_CHUNK, m)
        part <- Tavrex:::enginePlace(shape, pb$X, pb$size, pb$lower[k, ],
                                     pb$upper[k, ])
        expect_identical(part$conf, all$conf[k, ])
        expect_identical(part$stress, all$stress[k])
        expect_identical(part$size, if (shape == "box") all$size[k, ] else all$size[k])
    }
})

test_that("enginePlace from every start is no worse than optim(); its result a local minimum", {
    every <- list(fits = 4L, maxit = 1000L, tol = -1e-10, memory = 6L)
    for (shape in c("box", "sphere")) for (p in 2:3) {
        pb <- placeProblem(shape, 60, 5, p, seed = 10 + p)
        res <- Tavrex:::enginePlace(shape, pb$X, pb$size, pb$lower, pb$upper)
        all4 <- Tavrex:::enginePlace(shape, pb$X, pb$size, pb$lower, pb$upper,
                                     control = every)
        f <- if (shape == "sphere") Tavrex:::newSphereStress else Tavrex:::newBoxStress
        for (k in 1:5) {
            l <- pb$lower[k, ]
            u <- pb$upper[k, ]
            ref <- optimReference(shape, pb, k)
            info <- paste(shape, p, k)
            expect_lte(all4$stress[k], ref * (1 + 1e-7), label = info)
            # the default fits the two best starts: the same minimum or
            # another close to it
            expect_lte(res$stress[k], ref * (1 + 1e-3), label = info)
            expect_gte(res$stress[k], all4$stress[k])
            # a local minimum (the box stress has kinks where a centre
            # coordinate meets a fixed one's, so steps, not the gradient):
            # no step along a parameter lowers the stress by more than the
            # fit's stopping rule leaves (a relative decrease of 1e-10 per
            # step, slow along a kink)
            v <- c(res$conf[k, ], if (shape == "sphere") res$size[k] else res$size[k, ])
            for (i in seq_along(v)) for (h in c(1e-5, -1e-5)) {
                a <- replace(v, i, v[i] + h)
                if (i > p && a[i] < 0) next
                expect_gte(f(a, pb$X, pb$size, l, u, roots = FALSE),
                           res$stress[k] * (1 - 1e-8), label = paste(info, i, h))
            }
        }
    }
})

test_that("enginePlace against many fixed objects: rows alone and on threads, as low as optim()", {
    # L = 600 (an even count of pairs, summed two at a time) and 599 (odd,
    # padded)
    for (shape in c("box", "sphere")) for (p in 2:3) {
        pb <- placeProblem(shape, 600 - (p == 3), 3, p, seed = 50 + p)
        res <- Tavrex:::enginePlace(shape, pb$X, pb$size, pb$lower, pb$upper)
        withr::with_options(list(Tavrex.threads = 3L), {
            th <- Tavrex:::enginePlace(shape, pb$X, pb$size, pb$lower, pb$upper)
        })
        expect_identical(th, res, info = paste(shape, p))
        last <- Tavrex:::enginePlace(shape, pb$X, pb$size, pb$lower[3, , drop = FALSE],
                                     pb$upper[3, , drop = FALSE])
        expect_identical(last$stress, res$stress[3])
        for (k in 1:3) {
            ref <- optimReference(shape, pb, k)
            info <- paste(shape, p, k)
            expect_lte(res$stress[k], ref * (1 + 1e-6), label = info)
            expect_equal(res$stress[k], rStress(shape, pb, res, k), tolerance = 1e-12)
        }
    }
})

test_that("predict() places from the fit as enginePlace() does, with names and weights", {
    ex <- judgeExact(12, "box", seed = 12)
    keep <- 1:9
    fit <- imds(ex$lower[keep, keep], ex$upper[keep, keep], method = "bfgs")
    set.seed(1)
    lo <- ex$lower[10:12, keep] * runif(27, 0.9, 1.1)
    up <- pmax(lo, ex$upper[10:12, keep] * runif(27, 0.9, 1.1))
    w <- matrix(runif(27, 0.5, 1.5), 3, 9)
    pr <- predict(fit, lo, up, weights = w)
    wn <- w / rowMeans(w)
    ep <- Tavrex:::enginePlace("box", unname(fit$conf), unname(fit$halfwidth),
                               unname(lo), unname(up), wn)
    expect_identical(unname(pr$conf), ep$conf)
    expect_identical(unname(pr$halfwidth), ep$size)
    expect_equal(unname(pr$stress.raw), ep$stress, tolerance = 1e-12)
    # the distances reported are those of the placed boxes
    d <- box_dist(rbind(pr$conf, fit$conf), rbind(pr$halfwidth, fit$halfwidth))
    expect_equal(unname(pr$lowerDist), unname(d$lower[1:3, -(1:3)]), tolerance = 1e-12)
    expect_equal(unname(pr$upperDist), unname(d$upper[1:3, -(1:3)]), tolerance = 1e-12)
    # a sphere fit: the distances of the placed spheres
    sx <- judgeExact(10, "sphere", seed = 2)
    sf <- imds(sx$lower[1:8, 1:8], sx$upper[1:8, 1:8], model = "sphere",
               method = "bfgs")
    sp <- predict(sf, sx$lower[9:10, 1:8], sx$upper[9:10, 1:8])
    d <- sphere_dist(rbind(sp$conf, sf$conf), c(sp$radius, sf$radius))
    expect_equal(unname(sp$lowerDist), unname(d$lower[1:2, -(1:2)]), tolerance = 1e-12)
    expect_equal(unname(sp$upperDist), unname(d$upper[1:2, -(1:2)]), tolerance = 1e-12)
})

test_that("engineCrossDiss equals idiss()'s dissimilarities, missing intervals included", {
    d <- suppressMessages(idiss(oils))
    C <- unname(d$centre)
    H <- unname(d$halfwidth)
    cd <- Tavrex:::engineCrossDiss(C[1:3, ], H[1:3, ], C[4:8, ], H[4:8, ])
    expect_identical(cd, list(lower = unname(d$lower[1:3, 4:8]),
                              upper = unname(d$upper[1:3, 4:8])))
    # with missing intervals: crossBoxDistances() bit for bit, NA where no
    # variable is shared
    set.seed(5)
    A <- matrix(rnorm(12), 4, 3)
    B <- matrix(rnorm(15), 5, 3)
    HA <- matrix(runif(12, 0, 0.4), 4, 3)
    HB <- matrix(runif(15, 0, 0.4), 5, 3)
    A[2, 1] <- HA[3, 2] <- B[4, 3] <- NA
    A[1, ] <- NA
    A[1, 2] <- 0.3
    B[5, 2] <- NA
    B[5, 1] <- B[5, 3] <- NA
    cd <- Tavrex:::engineCrossDiss(A, HA, B, HB)
    ref <- Tavrex:::crossBoxDistances(A, HA, B, HB)
    expect_identical(cd, ref)
    expect_true(is.na(cd$lower[1, 5]))
})

test_that("engineTableStress equals the stress of the dense matrices", {
    d <- suppressMessages(idiss(faces))
    C <- unname(d$centre)
    H <- unname(d$halfwidth)
    n <- nrow(C)
    for (shape in c("box", "sphere")) {
        fit <- suppressMessages(imds(d, model = shape, method = "lbfgs"))
        size <- if (shape == "box") fit$halfwidth else fit$radius
        ts <- Tavrex:::engineTableStress(shape, fit$conf, size, C, H)
        expect_identical(names(ts), c("raw", "norm"))
        dense <- if (shape == "box") box_stress(fit$conf, fit$halfwidth, d$lower, d$upper)
                 else sphere_stress(fit$conf, fit$radius, d$lower, d$upper)
        expect_equal(ts[["raw"]], dense, tolerance = 1e-12, info = shape)
        up <- d$upper[upper.tri(d$upper)]
        lo <- d$lower[upper.tri(d$lower)]
        expect_equal(ts[["norm"]], sum(lo^2 + up^2), tolerance = 1e-13)
        # the fit's own figures
        expect_equal(ts[["raw"]] / ts[["norm"]], fit$stress.norm, tolerance = 1e-8)
        # given pairs: the sum over them, in either order of the two columns
        set.seed(3)
        pr <- cbind(sample(n, 200, TRUE), sample(n, 200, TRUE))
        pr <- pr[pr[, 1] != pr[, 2], ]
        D <- if (shape == "box") box_dist(fit$conf, fit$halfwidth)
             else sphere_dist(fit$conf, fit$radius)
        want <- sum((d$lower[pr] - D$lower[pr])^2 + (d$upper[pr] - D$upper[pr])^2)
        got <- Tavrex:::engineTableStress(shape, fit$conf, size, C, H, pairs = pr)
        expect_equal(got[["raw"]], want, tolerance = 1e-12)
        expect_identical(Tavrex:::engineTableStress(shape, fit$conf, size, C, H,
                                                    pairs = pr[, 2:1])[["raw"]],
                         got[["raw"]])
        expect_error(Tavrex:::engineTableStress(shape, fit$conf, size, C, H,
                                                pairs = rbind(c(1, 2), c(3, 3))),
                     "pair 2 of 'pairs' is one object twice")
        expect_error(Tavrex:::engineTableStress(shape, fit$conf, size, C, H,
                                                pairs = cbind(1, n + 1)),
                     "'pairs' must hold objects 1 to 27")
        # the same bits on 1 and 3 threads
        for (th in c(1L, 3L))
            withr::with_options(list(Tavrex.threads = th), expect_identical(
                Tavrex:::engineTableStress(shape, fit$conf, size, C, H), ts))
    }
})
