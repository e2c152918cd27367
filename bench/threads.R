## The default fits of the two panels of tables (hard_problems.R,
## small_problems.R), a box fit at n = 200 and one at n = 1000, on 1 and 2
## threads (and a library of another version on 1 thread, with
## TAVREX_BASELINE=<library>, on TAVREX_BASELINE_THREADS threads): CPU and
## elapsed seconds of each fit, side by
## side in one run, and whether every fit is the same, bit for bit, on
## every thread count and in both versions (identical() on the whole fit
## object but its call).
## "2 threads" is the default: no option and no TAVREX_NUM_THREADS, the
## batch then takes two threads (batchThreads() in R/engine.R).
## Usage (from bench/): Rscript threads.R [threads.rds]   -> threads.md
## (under `taskset -c 2,3 Rscript threads.R threads_taskset.rds` the fits
## keep to two cores)
## Each configuration runs in a child R of its own, one after another,
## problem by problem (so that the load of the machine falls alike on
## each).
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1L] else "threads.rds"
source("small_problems.R")
source("problems.R")

problems <- c(hard_panel(), small_panel(),
              list(list(name = "gen200 box p2",
                        d = gen_problem(200, 2, "box", 0.1, 15),
                        model = "box", ndim = 2L),
                   list(name = "gen1000 box p2",
                        d = gen_problem(1000, 2, "box", 0.1, 16),
                        model = "box", ndim = 2L)))

baseline <- Sys.getenv("TAVREX_BASELINE")
configs <- list(list(name = "1 thread", threads = 1L, lib = NULL),
                list(name = "2 threads", threads = NULL, lib = NULL))
## the baseline's threads: TAVREX_BASELINE_THREADS (default 1)
bthreads <- as.integer(Sys.getenv("TAVREX_BASELINE_THREADS", "1"))
if (nzchar(baseline))
    configs <- c(list(list(name = sprintf("baseline, %d thread%s", bthreads,
                                          if (bthreads > 1L) "s" else ""),
                           threads = bthreads, lib = baseline)), configs)

## One fit in a child R: its CPU (every thread's) and elapsed seconds and
## the fit without its call.
fitIn <- function(pb, cfg) {
    callr::r(function(d, ndim, model, threads) {
        suppressMessages(library(Tavrex))
        options(Tavrex.threads = threads)
        if (is.null(threads))
            Sys.unsetenv("TAVREX_NUM_THREADS")
        batch <- if (exists("batchThreads", asNamespace("Tavrex")))
                     Tavrex:::batchThreads(Tavrex:::engineThreads())
                 else NA
        t0 <- proc.time()
        f <- suppressMessages(imds(d, ndim = ndim, model = model))
        t <- proc.time() - t0
        f$call <- NULL
        list(fit = f, cpu = t[["user.self"]] + t[["sys.self"]],
             elapsed = t[["elapsed"]], batch = batch)
    }, list(pb$d, pb$ndim, pb$model, cfg$threads),
    libpath = c(cfg$lib, .libPaths()))
}

load0 <- readLines("/proc/loadavg")
rows <- list()
for (pb in problems) {
    r <- lapply(configs, function(cfg) fitIn(pb, cfg))
    ## the reference: this version's first configuration (a baseline of
    ## another version may fit otherwise)
    ref <- r[[which(vapply(configs, function(cfg) is.null(cfg$lib),
                           TRUE))[1L]]]$fit
    for (k in seq_along(configs))
        rows[[length(rows) + 1L]] <- data.frame(
            name = pb$name, n = ref$nobj, config = configs[[k]]$name,
            cpu = r[[k]]$cpu, elapsed = r[[k]]$elapsed,
            identical = identical(r[[k]]$fit, ref), batch = r[[k]]$batch,
            stress = r[[k]]$fit$stress.norm)
    cat(sprintf("%-26s %s\n", pb$name, paste(vapply(seq_along(configs),
        function(k) sprintf("%s: cpu %5.2f el %5.2f%s", configs[[k]]$name,
                            r[[k]]$cpu, r[[k]]$elapsed,
                            if (identical(r[[k]]$fit, ref)) "" else " DIFFERS"),
        ""), collapse = " | ")))
}
load1 <- readLines("/proc/loadavg")
res <- do.call(rbind, rows)
affinity <- tryCatch(sub("^Cpus_allowed_list:\\s*", "", grep(
    "^Cpus_allowed_list", readLines("/proc/self/status"), value = TRUE)),
    error = function(e) NULL)
saveRDS(list(fits = res, load = c(start = load0, end = load1),
             affinity = affinity,
             baseline = Sys.getenv("TAVREX_BASELINE_NOTE", unset = NA),
             date = Sys.time()), out)
cat("load at start:", load0, "\nload at end:  ", load1, "\n")
cat("every fit identical on every configuration:", all(res$identical), "\n")
