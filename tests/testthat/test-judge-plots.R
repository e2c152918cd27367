# The plots of the judging tools, drawn to a file device for both models.

test_that("permutation, scree, jackknife and prediction plots draw for both models", {
    file <- tempfile(fileext = ".pdf")
    on.exit(unlink(file))
    grDevices::pdf(file)
    for (model in c("box", "sphere")) for (ndim in 1:2) {
        ex <- judgeExact(8, model, ndim = ndim, seed = 2)
        fit <- imds(ex$lower[1:7, 1:7], ex$upper[1:7, 1:7], model = model,
                    ndim = ndim, method = "bfgs")
        set.seed(1)
        pt <- imds_permtest(fit, nrep = 3)
        expect_identical(plot(pt), pt)
        jk <- imds_jackknife(fit)
        expect_identical(plot(jk), jk)
        pr <- predict(fit, ex$lower[8, 1:7], ex$upper[8, 1:7])
        expect_identical(plot(pr), pr)
        expect_identical(plot(pr, labels = FALSE, main = "new"), pr)
    }
    sc <- imds_scree(oils_idiss(), ndim = 1:2, model = "sphere", method = "bfgs")
    expect_identical(plot(sc), sc)
    expect_error(plot(jk, dims = c(1, 3)), "'dims'")
    grDevices::dev.off()
    expect_gt(file.size(file), 0)
})
