# The faces data set: the published table, and a fit that groups each
# person's three images.

test_that("faces holds the published table", {
    expect_identical(dim(faces), c(27L, 12L))
    expect_identical(names(faces),
                     paste0(rep(c("AD", "BC", "AH", "DH", "EH", "GH"), each = 2),
                            c("_lo", "_hi")))
    expect_identical(rownames(faces)[c(1, 27)], c("FRA1", "ROM3"))
    # values checked against the table: the first and last images
    expect_identical(unlist(faces["FRA1", c("AD_lo", "AD_hi", "GH_lo", "GH_hi")],
                            use.names = FALSE), c(155, 157, 64.2, 67.8))
    expect_identical(unlist(faces["ROM3", c("BC_lo", "BC_hi", "EH_lo", "EH_hi")],
                            use.names = FALSE), c(63.13, 68.03, 49.41, 57.28))
    expect_true(all(faces[, c(TRUE, FALSE)] <= faces[, c(FALSE, TRUE)]))
})

test_that("a box fit of the faces puts each image next to its own person", {
    expect_message(d <- idiss(faces), "^idiss: 6 variable\\(s\\) paired by the suffixes lo/hi")
    expect_identical(colnames(d$centre), c("AD", "BC", "AH", "DH", "EH", "GH"))
    fit <- imds(d, ndim = 2)
    expect_identical(rownames(fit$conf), rownames(faces))
    expect_lt(fit$stress.norm, 0.05)
    person <- substr(rownames(faces), 1, 3)
    cd <- as.matrix(stats::dist(fit$conf))
    diag(cd) <- Inf
    nearest <- person[apply(cd, 1, which.min)]
    expect_gte(sum(nearest == person), 24)
})
