## imds_refine() after the landmark route at n = 10 000 (boxes in 2-D, the
## generated table of bench/landmarks.R, L = 1000 random landmarks): the
## normalized stress after 0, 5, 10 and 20 iterations over every pair, its
## ratio to the full fit's, and the CPU of each refinement (each from the
## same placed fit), on one engine thread. The full fit runs in the same
## script (FULL=1, the default) in a child process beside the refinements,
## so that both are measured in one run; FULL=0 takes the full fit's stress
## from bench/landmarks.md (0.00575875).
##
##   TAVREX_NUM_THREADS=1 Rscript bench/refine.R        # printed; copied into bench/refine.md
##   N=2000 L=200 FULL=0 Rscript bench/refine.R         # a quick look
##   THREADS=1 Rscript bench/refine.R                   # instead: maxit = 5 on 1 and 3 threads
src <- parse("bench/landmarks.R")
for (e in src)
    if (is.call(e) && identical(e[[1L]], as.name("<-")) &&
        identical(e[[2L]], as.name("gen_table")))
        eval(e)
suppressMessages(library(Tavrex))
n <- as.integer(Sys.getenv("N", "10000"))
L <- as.integer(Sys.getenv("L", "1000"))
full_run <- Sys.getenv("FULL", "1") == "1"
cpu <- function(expr) {
    t <- proc.time()
    force(expr)
    t <- proc.time() - t
    t[["user.self"]] + t[["sys.self"]] + t[["user.child"]] + t[["sys.child"]]
}
load0 <- readLines("/proc/loadavg")
if (Sys.getenv("THREADS") == "1") {
    ## the same refinement on 1 and 3 threads: CPU, elapsed, the same bits
    d <- suppressMessages(idiss(gen_table(n)))
    options(Tavrex.threads = 1L)
    set.seed(42)
    fit <- suppressMessages(imds(d, landmarks = L))
    cat("load", readLines("/proc/loadavg"), "\n")
    out <- list()
    for (th in c(1L, 3L)) {
        options(Tavrex.threads = th)
        t <- system.time(out[[as.character(th)]] <- imds_refine(fit, maxit = 5))
        cat(th, "threads: CPU", t[["user.self"]] + t[["sys.self"]], "elapsed",
            t[["elapsed"]], "stress",
            format(out[[as.character(th)]]$stress.norm, digits = 10), "\n")
    }
    cat("identical:", identical(out[["1"]]$conf, out[["3"]]$conf),
        identical(out[["1"]]$halfwidth, out[["3"]]$halfwidth), "\n")
    cat("load", readLines("/proc/loadavg"), "\n")
    quit(save = "no")
}
full <- if (full_run)
            parallel::mcparallel({
                d <- suppressMessages(idiss(gen_table(n)))
                set.seed(42)
                t <- proc.time()
                f <- suppressMessages(imds(d, landmarks = FALSE))
                t <- proc.time() - t
                c(stress = f$stress.norm,
                  cpu = t[["user.self"]] + t[["sys.self"]])
            })
d <- suppressMessages(idiss(gen_table(n)))
set.seed(42)
fit <- NULL
t_fit <- cpu(fit <- suppressMessages(imds(d, landmarks = L)))
rows <- list(c(0, 0, 0, fit$stress.norm, t_fit))
for (k in c(5L, 10L, 20L)) {
    ref <- NULL
    t <- cpu(ref <- imds_refine(fit, maxit = k))
    rows[[length(rows) + 1L]] <- c(k, ref$refined$iterations,
                                   ref$refined$evaluations, ref$stress.norm, t)
}
ref_stress <- 0.00575875
full_cpu <- NA
if (full_run) {
    r <- parallel::mccollect(full)[[1L]]
    ref_stress <- r[["stress"]]
    full_cpu <- r[["cpu"]]
}
cat(sprintf("n = %d, L = %d; load average at the start: %s; at the end: %s\n",
            n, L, load0, readLines("/proc/loadavg")))
cat(sprintf("full fit: normalized stress %.8g, CPU %s s%s\n", ref_stress,
            format(round(full_cpu, 1)), if (full_run) "" else " (from bench/landmarks.md)"))
cat("| maxit | iterations | passes | normalized stress | ratio to full | CPU s |\n")
cat("|---:|---:|---:|---:|---:|---:|\n")
for (r in rows)
    cat(sprintf("| %d | %d | %d | %.8f | %.4f | %.1f |\n", r[1], r[2], r[3],
                r[4], r[4] / ref_stress, r[5]))
