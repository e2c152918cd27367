## A testthat pass over the installed package, quiet (testthat's check
## reporter: no progress frames, failures in full) and closed by one line
## "N passed, N failed" (expectations, as testthat counts them).
## Usage, from the package root:
##   NOT_CRAN=true Rscript --vanilla .ci/testthat.R [FILTER]
## FILTER, a regular expression on the test files' names, picks the files:
## `make test` passes "offcran", the files whose tests R CMD check skips.
args <- commandArgs(trailingOnly = TRUE)
filter <- if (length(args) && nzchar(args[1L])) args[1L] else NULL
suppressPackageStartupMessages(library(testthat))
cat(sprintf("== testthat, NOT_CRAN=%s, files matching '%s'\n",
            Sys.getenv("NOT_CRAN"), if (is.null(filter)) "" else filter))
res <- test_dir("tests/testthat", filter = filter, package = "Tavrex",
                load_package = "installed", reporter = CheckReporter$new(),
                stop_on_failure = FALSE, stop_on_warning = FALSE)
## every expectation of every test: its class says how it ended
kinds <- unlist(lapply(res, function(t) vapply(t$results, function(e)
    class(e)[1L], "")))
failed <- sum(kinds %in% c("expectation_failure", "expectation_error"))
passed <- sum(kinds == "expectation_success")
cat(sprintf("%d test files, %d tests, %d skipped\n",
            length(unique(vapply(res, `[[`, "", "file"))), length(res),
            sum(kinds == "expectation_skip")))
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0L) 1L else 0L)
