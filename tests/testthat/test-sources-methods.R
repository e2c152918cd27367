# Results, methods and judging tools of fits of several sources.

two_sources <- function() {
    set.seed(1)
    X <- matrix(rnorm(20), 10, dimnames = list(letters[1:10], NULL))
    H <- matrix(runif(20, 0.05, 0.2), 10)
    list(a = box_dist(X, H),
         b = box_dist(X %*% diag(c(2, 1)), H %*% diag(c(2, 1))))
}

test_that("each source's view is the common space times its weights", {
    fit <- imds(two_sources())
    for (k in 1:2) {
        v <- imds_source(fit, k)
        expect_s3_class(v, "imds")
        expect_equal(v$conf, sweep(fit$conf, 2, fit$cweights[k, ], "*"))
        expect_equal(v$halfwidth,
                     sweep(fit$halfwidth, 2, fit$cweights[k, ], "*"))
        expect_equal(v$stress.norm, fit$stress.source$stress.norm[k])
        # the view's distances are those of its shapes
        d <- box_dist(v$conf, v$halfwidth)
        expect_equal(v$upperDist, d$upper, tolerance = 1e-12)
        expect_equal(sum(v$spp), 100)
    }
    expect_identical(imds_source(fit, "b")$source, "b")
    # the raw stress is the sources' sum; shares add to 100
    expect_equal(fit$stress.raw, sum(fit$stress.source$stress.raw))
    expect_equal(sum(fit$stress.source$share), 100)
    expect_equal(names(fitted(fit)), c("a", "b"))
    expect_equal(residuals(fit)$b$upper,
                 fit$sources$b$upperDiss - fit$sources$b$upperDist)
    expect_error(imds_source(fit, 3), "'source' must be the number \\(1 to 2\\)")
    expect_error(imds_source(imds_source(fit, 1), 1), "must be a fit of several")
    expect_error(predict(fit), "'object' is a fit of several sources")
})

test_that("print and summary say what was fitted", {
    fit <- imds(two_sources())
    out <- capture.output(print(fit))
    expect_true("Model: boxes from 2 sources, constraint \"indscal\" " %in% out)
    expect_true("Source weights:" %in% out)
    # exact data: the print says so
    expect_true("Exact fit" %in% out)
    expect_true(fit$confidence$exact)
    s <- summary(fit)
    expect_s3_class(s, "summary.imds_sources")
    expect_equal(s$sources, fit$stress.source)
    expect_equal(rownames(s$objects), letters[1:10])
    expect_output(print(s), "Interval MDS of 2 sources: boxes \\(constraint \"indscal\"\\)")
})

test_that("every plot of a fit of several sources draws", {
    fit <- imds(two_sources())
    grDevices::pdf(NULL)
    on.exit(grDevices::dev.off())
    for (type in c("config", "weights", "source", "shepard", "resplot",
                   "bubble", "stressplot", "history", "starts", "Shepard"))
        expect_invisible(plot(fit, type = type))
    expect_invisible(plot(fit, type = "shepard", source = "b"))
    expect_error(plot(fit, type = "shepard", source = "z"),
                 "'source' must be the number")
    tab <- as.data.frame(fit, source = "b")
    expect_equal(tab$D1_max - tab$D1, unname(fit$sources$b$size[, 1]))
    skip_if_not_installed("ggplot2")
    for (type in c("config", "weights", "shepard", "bubble"))
        expect_s3_class(ggplot2::autoplot(fit, type = type), "ggplot")
    pr <- ggplot2::fortify(fit, type = "pairs")
    expect_equal(sort(unique(pr$source)), c("a", "b"))
    expect_equal(nrow(pr), 2 * 2 * 45)
})

test_that("the judging tools refit several sources", {
    fit <- imds(two_sources())
    set.seed(2)
    pt <- imds_permtest(fit, nrep = 3)
    expect_s3_class(pt, "imds_permtest")
    expect_length(pt$null, 3)
    expect_equal(pt$pvalue, (1 + sum(pt$null <= pt$stress)) / 4)
    # exact data: no permutation fits as well
    expect_true(all(pt$null > 100 * fit$stress.norm))
    jk <- imds_jackknife(fit)
    expect_equal(dim(jk$stress.source), c(10, 2))
    expect_equal(dimnames(jk$stress.source), list(letters[1:10], c("a", "b")))
    # an exact configuration stays exact and in place without any object
    expect_lt(max(jk$stress.source), 1e-8)
    expect_gt(jk$stability, 0.999)
    # a start of one's own is fitted alone
    f1 <- imds(two_sources(), init = list(conf = fit$conf,
                                          halfwidth = fit$halfwidth,
                                          cweights = fit$cweights))
    expect_equal(f1$nstart, 1L)
    expect_lt(f1$stress.norm, 1e-8)
    expect_error(imds(two_sources(), init = list(conf = fit$conf)),
                 "'init' lacks the element\\(s\\) 'halfwidth', 'cweights'")
})
