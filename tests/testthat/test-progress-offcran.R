# Off CRAN (the second pass of `make test`): progress signalled from
# future workers, and the silence of a script and of a knitr document run
# in a fresh R.

test_that("steps come back from the workers of a plan, the results unchanged", {
    skip_on_cran()
    skip_if_not_installed("progressr")
    skip_if_not_installed("future.apply")
    skip_under_valgrind()
    d <- oils_idiss()
    fit <- imds(d, model = "sphere", method = "bfgs")
    run <- function() {
        set.seed(4)
        list(pt = imds_permtest(fit, nrep = 6)$null,
             fit = imds(d, model = "box", method = "majorization",
                        nstart = 4)$conf)
    }
    seqRun <- run()
    old <- future::plan(future::multisession, workers = 2)
    on.exit(future::plan(old), add = TRUE)
    # quick refits stay in the calling process; sent anyway here
    withr::local_options(list(Tavrex.sendSeconds = 0))
    par <- signalled(run())
    expect_identical(par$value, seqRun)
    # the first piece of each loop runs here, the others on the workers
    # (a refit names its piece; a start sent comes back unnumbered), in
    # the order they come back
    expect_identical(sort(par$events), sort(c(
        steps_in_order(6, "permutation"), "initiate 4",
        "update start 1 of 4", rep("update start", 3), "finish")))
})

test_that("a script and a knitr document print no progress of their own", {
    skip_on_cran()
    skip_if_not_installed("callr")
    skip_if_not_installed("progressr")
    skip_if_not_installed("knitr")
    # a fresh Rscript; the permutation test runs for some three seconds
    # (160 refits of three starts), long enough for a line or a bar that
    # waits a second or two before it shows
    code <- c(
        "suppressMessages(library(Tavrex))",
        "d <- suppressMessages(idiss(oils))",
        "fit <- imds(d, model = 'sphere', method = 'bfgs')",
        "set.seed(1)",
        "pt <- imds_permtest(fit, nrep = 160, nstart = 3, method = 'majorization')",
        "jk <- imds_jackknife(fit)",
        "rs <- imds_randomstress(8, nrep = 10, model = 'sphere')",
        "sc <- imds_scree(d, ndim = 1:2, model = 'sphere')",
        "cat('ok\\n')")
    dir <- withr::local_tempdir()
    script <- file.path(dir, "tools.R")
    writeLines(code, script)
    callr::rscript(script, stdout = file.path(dir, "out"),
                   stderr = file.path(dir, "err"), show = FALSE)
    expect_identical(readLines(file.path(dir, "out")), "ok")
    expect_identical(readLines(file.path(dir, "err")), character(0))
    # the same chunk knitted: its output holds the code and nothing else
    rmd <- file.path(dir, "tools.Rmd")
    writeLines(c("```{r}", code[-length(code)], "```"), rmd)
    callr::r(function(rmd) knitr::knit(rmd, quiet = TRUE,
                                       envir = new.env()),
             list(rmd), wd = dir)
    md <- readLines(file.path(dir, "tools.md"))
    expect_false(any(grepl("^#", md)))
    expect_false(any(grepl("permutation|done|%", md)))
})

test_that("without progressr the tools run as before, quietly", {
    skip_on_cran()
    skip_if_not_installed("callr")
    # a child R that sees Tavrex's library and R's own only, not the site
    # library that holds progressr
    lib <- dirname(find.package("Tavrex"))
    child <- function(lib) {
        assign(".lib.loc", c(lib, .Library), envir = environment(.libPaths))
        if (requireNamespace("progressr", quietly = TRUE))
            return(NULL)
        library(Tavrex)
        fit <- imds(suppressMessages(idiss(oils)), model = "sphere",
                    method = "bfgs")
        set.seed(2)
        msg <- utils::capture.output(type = "message", out <-
            utils::capture.output(type = "output", {
                null <- imds_permtest(fit, nrep = 4)$null
                conf <- imds(fit$lowerDiss, fit$upperDiss, model = "box",
                             method = "majorization", nstart = 3)$conf
            }))
        list(null = null, conf = conf, printed = c(out, msg))
    }
    got <- callr::r(child, list(lib))
    skip_if(is.null(got), "progressr is in Tavrex's own library")
    expect_identical(got$printed, character(0))
    fit <- imds(oils_idiss(), model = "sphere", method = "bfgs")
    set.seed(2)
    expect_identical(got$null, imds_permtest(fit, nrep = 4)$null)
    expect_identical(got$conf, imds(fit$lowerDiss, fit$upperDiss,
                                    model = "box", method = "majorization",
                                    nstart = 3)$conf)
})
