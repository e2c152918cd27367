# Every R block of the README runs, in order, in a fresh R session. The
# README is not in the built package: the test runs from the source tree.

readmeBlocks <- function(path)
{
    lines <- readLines(path, warn = FALSE)
    open <- grep("^```r\\s*$", lines)
    close <- grep("^```\\s*$", lines)
    lapply(open, function(o) {
        e <- close[close > o][1L]
        lines[seq.int(o + 1L, e - 1L)]
    })
}

test_that("the R blocks of the README are found and parsed", {
    f <- tempfile(fileext = ".md")
    on.exit(unlink(f))
    writeLines(c("text", "```r", "x <- 1", "```", "```sh", "make", "```",
                 "```r", "y <- x + 1", "y", "```"), f)
    expect_identical(readmeBlocks(f), list("x <- 1", c("y <- x + 1", "y")))
})

test_that("every R block of the README runs in order in a fresh session", {
    readme <- test_path("..", "..", "README.md")
    skip_if_not(file.exists(readme), "README.md is not in this tree")
    skip_if_not_installed("callr")
    blocks <- readmeBlocks(readme)
    expect_gte(length(blocks), 2L)
    code <- unlist(lapply(blocks, function(b) c(b, "")))
    script <- tempfile(fileext = ".R")
    dir <- tempfile()
    dir.create(dir)
    on.exit(unlink(c(script, dir), recursive = TRUE))
    # plots go to a null device, files to a scratch directory
    writeLines(c("grDevices::pdf(NULL)", code), script)
    res <- callr::rscript(script, wd = dir, show = FALSE, fail_on_status = FALSE,
                          env = c(callr::rcmd_safe_env(),
                                  R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep)))
    expect_identical(res$status, 0L, info = res$stderr)
    expect_false(grepl("Warning", res$stderr), info = res$stderr)
})
