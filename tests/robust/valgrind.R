## The testthat suite inside one R process, which tests/robust/run starts
## under valgrind. The interrupt test is left out: it runs its fit in a child
## R (callr), outside valgrind, and only waits for it. Other children (the
## host-initialisation test, future workers) also run outside valgrind.
## Usage: R -d valgrind ... -f tests/robust/valgrind.R --args [FILTER]
## where FILTER, a regular expression on the test file names, picks a subset.
args <- commandArgs(trailingOnly = TRUE)
Sys.setenv(NOT_CRAN = "true")
## Tests that compare a fit in this process with one in a future worker (a
## child R outside valgrind, whose floating point differs from valgrind's
## in the last bits) skip themselves when this is set.
Sys.setenv(TAVREX_VALGRIND = "true")
suppressPackageStartupMessages(library(testthat))
dir <- file.path("tests", "testthat")
files <- list.files(dir, "^test-.*\\.R$")
files <- files[files != "test-api-interrupt.R"]
if (length(args) && nzchar(args[1]))
    files <- files[grepl(args[1], files)]
failed <- 0L
for (f in files) {
    t0 <- proc.time()[["elapsed"]]
    res <- as.data.frame(test_file(file.path(dir, f), package = "Tavrex",
                                   load_package = "installed",
                                   reporter = "silent"))
    bad <- sum(res$failed) + sum(res$error)
    failed <- failed + bad
    cat(sprintf("%-26s %4d expectations, %d failed, %5.0f s\n", f,
                sum(res$nb), bad, proc.time()[["elapsed"]] - t0))
}
cat(sprintf("test files: %d, failed: %d\n", length(files), failed))
