## The judging tools and a fit under a plan of future, as tables.R times
## them, on 1 and 2 threads of this version and on its default and on 1 thread of another
## (TAVREX_BASELINE=<library>), each in a child R of its own, side by
## side: CPU (every thread's, the plan's workers' apart) and elapsed
## seconds, and whether the results are the same bits.
## Usage (from bench/): Rscript threads_judge.R   (prints a table)
source("hard_problems.R")
source("problems.R")
baseline <- Sys.getenv("TAVREX_BASELINE")
configs <- list(list(name = "1 thread", threads = 1L, lib = NULL),
                list(name = "2 threads", threads = 2L, lib = NULL),
                list(name = "default", threads = NULL, lib = NULL))
if (nzchar(baseline))
    configs <- c(list(list(name = "baseline, 1 thread", threads = 1L,
                           lib = baseline)), configs)
cases <- list(
    list(what = "imds_jackknife(), box fit of 32 objects", run = function() {
        cars <- cars93_table()
        f <- suppressMessages(imds(idiss(cars$lower, cars$upper)))
        list(f, function() imds_jackknife(f))
    }),
    list(what = "imds_permtest(nrep = 100), n = 50", run = function() {
        f <- imds(gen_problem(50, 2, "box", 0.1, 12))
        list(f, function() imds_permtest(f, nrep = 100))
    }),
    list(what = "imds_scree(ndim = 1:3), box, 32 objects", run = function() {
        cars <- cars93_table()
        d <- suppressMessages(idiss(cars$lower, cars$upper))
        list(NULL, function() suppressMessages(imds_scree(d, ndim = 1:3)))
    }),
    list(what = "imds_permtest(nrep = 10, nstart = NULL), 32 objects",
         run = function() {
        cars <- cars93_table()
        f <- suppressMessages(imds(idiss(cars$lower, cars$upper)))
        list(f, function() imds_permtest(f, nrep = 10, nstart = NULL))
    }),
    list(what = "faces box p2, plan(multisession, workers = 2)", run = function() {
        fd <- suppressMessages(idiss(faces))
        future::plan(future::multisession, workers = 2)
        invisible(future::value(future::future(1)))
        list(NULL, function() suppressMessages(imds(fd)))
    }))
one <- function(case, cfg) callr::r(function(case, threads, dir) {
    suppressMessages(library(Tavrex))
    setwd(dir)
    source("hard_problems.R")
    source("problems.R")
    options(Tavrex.threads = threads)
    if (is.null(threads))
        Sys.unsetenv("TAVREX_NUM_THREADS")
    set.seed(3)
    made <- case$run()
    t0 <- proc.time()
    v <- made[[2L]]()
    t <- proc.time() - t0
    if (is.list(v))
        v$call <- NULL
    list(value = v, cpu = t[["user.self"]] + t[["sys.self"]],
         elapsed = t[["elapsed"]])
}, list(case, cfg$threads, getwd()), libpath = c(cfg$lib, .libPaths()))
cat("load at start:", readLines("/proc/loadavg"), "\n")
for (case in cases) {
    r <- lapply(configs, function(cfg) one(case, cfg))
    cat(sprintf("%-48s %s\n", case$what, paste(vapply(seq_along(configs),
        function(k) sprintf("%s: cpu %5.2f el %5.2f%s", configs[[k]]$name,
                            r[[k]]$cpu, r[[k]]$elapsed,
                            if (identical(r[[k]]$value, r[[1L]]$value)) ""
                            else " DIFFERS"), ""), collapse = " | ")))
}
cat("load at end:", readLines("/proc/loadavg"), "\n")
