# The reading of the README's R blocks, which test-readme-offcran.R runs.

test_that("the R blocks of the README are found and parsed", {
    f <- tempfile(fileext = ".md")
    on.exit(unlink(f))
    writeLines(c("text", "```r", "x <- 1", "```", "```sh", "make", "```",
                 "```r", "y <- x + 1", "y", "```"), f)
    expect_identical(readmeBlocks(f), list("x <- 1", c("y <- x + 1", "y")))
})
