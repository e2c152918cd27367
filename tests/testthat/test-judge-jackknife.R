# Jackknife over objects: perfect stability for exact data, and per-object
# results that follow the objects when they are relabelled.

test_that("the jackknife of an exact configuration is perfectly stable", {
    for (model in c("box", "sphere")) {
        ex <- judgeExact(8, model, seed = 4)
        fit <- imds(ex$lower, ex$upper, model = model, method = "bfgs",
                    init = ex$start)
        jk <- imds_jackknife(fit)
        expect_s3_class(jk, "imds_jackknife")
        expect_equal(jk$stability, 1, tolerance = 1e-8, info = model)
        expect_lt(max(jk$dispersion), 1e-10)
        expect_equal(jk$conf, fit$conf, tolerance = 1e-6)
        expect_true(all(is.na(jk$positions[cbind(1:8, 1, 1:8)])))
        expect_false(anyNA(jk$positions[2:8, , 1]))
        expect_lt(max(jk$stress), 1e-10)
    }
})

test_that("dispersions follow the objects when they are relabelled", {
    fit <- imds(oils_idiss(), model = "sphere", method = "bfgs")
    jk <- imds_jackknife(fit)
    expect_gt(jk$stability, 0.9)
    expect_lt(jk$stability, 1)
    o <- c(5, 2, 8, 1, 7, 3, 6, 4)
    L <- fit$lowerDiss[o, o]
    U <- fit$upperDiss[o, o]
    fit2 <- imds(L, U, model = "sphere", method = "bfgs",
                 init = list(conf = fit$conf[o, ], radius = fit$radius[o]))
    jk2 <- imds_jackknife(fit2)
    expect_equal(jk2$dispersion, jk$dispersion[o], tolerance = 1e-4)
    expect_equal(jk2$stability, jk$stability, tolerance = 1e-4)
    # dispersion is the mean squared distance to the jackknife centre
    j <- 3
    P <- t(jk$positions[j, , -j])
    expect_equal(unname(jk$dispersion[j]),
                 sum(sweep(P, 2, jk$conf[j, ])^2) / 7)
    expect_output(print(jk), "Stability")
})

test_that("leave-one-out fits start from the other objects' boxes", {
    # two interval variables in two dimensions: the data's boxes are an
    # exact box fit, and so are the boxes of every seven of the eight oils;
    # the first start of the strategy is the data's boxes
    set.seed(3)
    mid <- matrix(rnorm(16), 8, 2)
    half <- matrix(runif(16, 0.05, 0.4), 8, 2)
    d <- quiet_idiss(mid - half, mid + half)
    fit <- imds(d, nstart = 1)
    expect_lt(fit$stress.norm, 1e-20)
    jk <- imds_jackknife(fit)
    expect_lt(max(jk$stress), 1e-20)
    expect_equal(jk$stability, 1, tolerance = 1e-10)
    # the data without an object are its boxes and dissimilarities without it
    d3 <- Tavrex:::dropObject(d, 3)
    expect_identical(d3$lower, d$lower[-3, -3])
    expect_equal(unname(box_dist(d3$centre, d3$halfwidth)$lower),
                 unname(d3$lower))
    expect_identical(rownames(d3$centre), d$labels[-3])
})
