## The test files that reach the native code, run by tests/robust/run in
## several R processes under valgrind at once. Each process takes the next
## file no other has taken (claimed by creating a directory, which only one
## process can), the longest first, until none is left.
##
## Every file that reaches Tavrex.so or TavrexEngine.so runs, but the
## interrupt tests (they signal the process itself) and the files whose
## native work, if any, runs in child processes only or not at all (the
## README in a fresh session and its text, the host's loading in a child,
## the documentation, Procrustes alignment). Children (callr, future
## workers) run outside valgrind.
##
## Usage: R -d valgrind ... -f tests/robust/valgrind.R --args CLAIMS [FILTER]
## CLAIMS is a directory shared by the processes of one run; FILTER, a
## regular expression on the test file names, picks other files ("." for
## all but the interrupt tests). Prints one line per file it ran and
##   test files: N, failed: F
##   valgrind seconds: S
args <- commandArgs(trailingOnly = TRUE)
claims <- args[1]
Sys.setenv(NOT_CRAN = "true")
## Tests that compare a fit in this process with one in a future worker (a
## child R outside valgrind, whose floating point differs from valgrind's
## in the last bits) skip themselves when this is set.
Sys.setenv(TAVREX_VALGRIND = "true")
suppressPackageStartupMessages(library(testthat))
dir <- file.path("tests", "testthat")
skip <- paste0("interrupt|^test-readme|^test-host-offcran|^test-api-docs|",
               "^test-judge-procrustes")
files <- list.files(dir, "^test-.*\\.R$")
files <- if (length(args) > 1L && nzchar(args[2])) {
    files[grepl(args[2], files) & !grepl("interrupt", files)]
} else {
    files[!grepl(skip, files)]
}
## the longest first (the larger files take longer), so that the processes
## end together
files <- files[order(-file.size(file.path(dir, files)))]
dir.create(claims, showWarnings = FALSE, recursive = TRUE)
ran <- 0L
failed <- 0L
start <- proc.time()[["elapsed"]]
for (f in files) {
    if (!dir.create(file.path(claims, f), showWarnings = FALSE))
        next  # another process has it
    t0 <- proc.time()[["elapsed"]]
    res <- as.data.frame(test_file(file.path(dir, f), package = "Tavrex",
                                   load_package = "installed",
                                   reporter = "silent"))
    bad <- sum(res$failed) + sum(res$error)
    failed <- failed + bad
    ran <- ran + 1L
    cat(sprintf("%-32s %4d expectations, %d failed, %5.0f s\n", f,
                sum(res$nb), bad, proc.time()[["elapsed"]] - t0))
}
cat(sprintf("test files: %d, failed: %d\n", ran, failed))
cat(sprintf("valgrind seconds: %.0f\n", proc.time()[["elapsed"]] - start))
