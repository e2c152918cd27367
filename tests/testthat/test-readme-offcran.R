# Off CRAN (the second pass of `make test`): every R block of the README
# runs, in order, in a fresh R session. The README is not in the built
# package: the test runs from the source tree.

test_that("every R block of the README runs in order in a fresh session", {
    skip_on_cran()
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

test_that("a figure of the README that its results file no longer holds is named", {
    skip_on_cran()
    checker <- test_path("..", "..", "bench", "figures.R")
    skip_if_not(file.exists(checker), "bench/ is not in this tree")
    fig <- new.env()
    sys.source(checker, envir = fig)
    dir <- tempfile()
    dir.create(dir)
    on.exit(unlink(dir, recursive = TRUE))
    writeLines(c("# run", "| n | ratio |", "| 400 | 1.0022 |", "took 3.9 s"),
               file.path(dir, "res.md"))
    readme <- file.path(dir, "README.md")
    block <- function(...) writeLines(c(
        "intro 7", "<!-- figures from res.md, made by `make res` -->", ...,
        "<!-- end of figures -->", "after 12.5"), readme)
    # the figures as in the file; code and link targets are not figures
    block("At n = 400 the ratio is 1.0022, in 3.9 s (`nrep = 19`, [x](a1.md)).")
    expect_identical(fig$stale_figures(readme), character())
    # a figure the last run changed, and one that stands only inside another
    block("At n = 400 the ratio is 1.0021, in 3.9 s; 1.002 and 0.39.")
    expect_identical(sub(".*: ([0-9.]+) is not in .*", "\\1",
                         fig$stale_figures(readme)), c("1.0021", "1.002", "0.39"))
    expect_match(fig$stale_figures(readme)[1], "README.md:2: 1.0021 is not in res.md (made by `make res`)",
                 fixed = TRUE)
    # a results file that is gone
    unlink(file.path(dir, "res.md"))
    expect_match(fig$stale_figures(readme), "res.md is missing")
})

test_that("every measured figure of the README stands in its results file", {
    skip_on_cran()
    root <- test_path("..", "..")
    skip_if_not(file.exists(file.path(root, "README.md")) &&
                file.exists(file.path(root, "bench", "figures.R")),
                "README.md and bench/ are not in this tree")
    fig <- new.env()
    sys.source(file.path(root, "bench", "figures.R"), envir = fig)
    readme <- file.path(root, "README.md")
    expect_gte(length(fig$figure_blocks(readme)), 5L)
    expect_identical(fig$stale_figures(readme), character())
})
