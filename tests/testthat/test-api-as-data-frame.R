# The fitted shapes as interval data, and back.

adf_fixture <- function() {
    set.seed(21)
    conf <- matrix(stats::rnorm(20), 10, 2)
    d <- box_dist(conf, matrix(stats::runif(20, 0, 0.3), 10, 2))
    idiss_like <- list(lower = d$lower, upper = d$upper * 1.05)
    idiss_like
}

test_that("the interval table gives back the fitted distances", {
    d <- adf_fixture()
    for (model in c("box", "sphere")) {
        fit <- imds(d$lower, d$upper, model = model, itmax = 200)
        tab <- as.data.frame(fit)
        expect_s3_class(tab, "data.frame")
        expect_identical(rownames(tab), rownames(fit$conf))
        pairs <- c("D1_min", "D1_max", "D2_min", "D2_max")
        expect_identical(names(tab),
                         c("name", "D1", "D2", if (model == "sphere") "radius",
                           pairs))
        expect_identical(tab$name, rownames(fit$conf))
        expect_identical(unname(as.matrix(tab[, c("D1", "D2")])), unname(fit$conf))
        expect_identical(tab[pairs], as.data.frame(fit, centres = FALSE))
        lo <- as.matrix(tab[, c("D1_min", "D2_min")])
        hi <- as.matrix(tab[, c("D1_max", "D2_max")])
        ctr <- unname((lo + hi) / 2)
        half <- unname((hi - lo) / 2)
        expect_equal(ctr, unname(fit$conf), tolerance = 1e-14, info = model)
        dist <- box_dist(ctr, half)
        if (model == "box") {
            expect_equal(dist$lower, unname(fit$lowerDist), tolerance = 1e-12, ignore_attr = TRUE)
            expect_equal(dist$upper, unname(fit$upperDist), tolerance = 1e-12, ignore_attr = TRUE)
            # the boxes as interval data: their box dissimilarities are the
            # fitted distances (idiss() says how it paired the columns)
            expect_message(back <- idiss(as.data.frame(fit, centres = FALSE),
                                         scale = "none"),
                           "^idiss: 2 variable\\(s\\) paired by the suffixes min/max")
            # with the names and centres, idiss() skips them and says so
            expect_message(expect_message(same <- idiss(tab, scale = "none"),
                                          "^idiss: 2 variable\\(s\\) paired"),
                           "'name', 'D1', 'D2'")
            expect_identical(same$lower, back$lower)
            expect_equal(back$lower, fit$lowerDist, tolerance = 1e-12, ignore_attr = TRUE)
            expect_equal(back$upper, fit$upperDist, tolerance = 1e-12, ignore_attr = TRUE)
        } else {
            expect_equal(half, cbind(fit$radius, fit$radius, deparse.level = 0),
                         tolerance = 1e-14, ignore_attr = TRUE)
            expect_identical(unname(as.matrix(tab[, c("D1", "D2")])),
                             unname(fit$conf))
            sd <- sphere_dist(as.matrix(tab[, c("D1", "D2")]), tab$radius)
            expect_equal(sd$lower, unname(fit$lowerDist), tolerance = 1e-12, ignore_attr = TRUE)
            expect_equal(sd$upper, unname(fit$upperDist), tolerance = 1e-12, ignore_attr = TRUE)
            expect_message(expect_message(idiss(tab), "^idiss: 2 variable\\(s\\) paired"),
                           "'name', 'D1', 'D2', 'radius'")
        }
    }
})

test_that("a one-dimensional fit gives one pair of columns", {
    fit <- imds(oils_idiss(), ndim = 1)
    tab <- as.data.frame(fit)
    expect_identical(names(tab), c("name", "D1", "D1_min", "D1_max"))
    expect_error(as.data.frame(fit, centres = "no"), "'centres' must be TRUE or FALSE")
    expect_equal(tab$D1_max - tab$D1_min, unname(2 * fit$halfwidth[, 1]),
                 tolerance = 1e-14)
    expect_identical(rownames(tab), rownames(oils))
})
