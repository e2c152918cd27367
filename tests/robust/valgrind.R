## The test files that exercise the native code, in one R process, which
## tests/robust/run starts under valgrind: the solvers (mmbox, mmsph, chunks
## of long fits), the evaluators (bidist, boxobj, gradients, evaluators), the
## engine (engine, weights) and the library's loading (host). The other
## files test R code above these calls (argument checks, units and extreme
## values, methods, plots, the judging tools' refits) and would run the same
## native paths again for most of an hour; the native faults are the fault
## program's and the fuzzers' (tests/robust/run). Children (callr, future workers) run outside valgrind.
## Usage: R -d valgrind ... -f tests/robust/valgrind.R --args [FILTER]
## where FILTER, a regular expression on the test file names, picks other
## files ("." for all but the interrupt tests).
args <- commandArgs(trailingOnly = TRUE)
Sys.setenv(NOT_CRAN = "true")
## Tests that compare a fit in this process with one in a future worker (a
## child R outside valgrind, whose floating point differs from valgrind's
## in the last bits) skip themselves when this is set.
Sys.setenv(TAVREX_VALGRIND = "true")
suppressPackageStartupMessages(library(testthat))
dir <- file.path("tests", "testthat")
native <- paste0("^test-(mmbox|mmsph|api-chunks|bidist|boxobj|gradients|",
                 "api-evaluators|engine|api-weights|host)\\.R$")
files <- list.files(dir, "^test-.*\\.R$")
files <- files[!grepl("interrupt", files)]
files <- files[grepl(if (length(args) && nzchar(args[1])) args[1] else native,
                     files)]
failed <- 0L
start <- proc.time()[["elapsed"]]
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
cat(sprintf("valgrind seconds: %.0f\n", proc.time()[["elapsed"]] - start))
