## Cost of the tools that judge a fit: the permutation test with nrep = 100
## at n = 200 (default box fit in 2 dimensions), run one permutation after
## another and on two local workers (multisession); the scree (ndim = 1:3)
## and the jackknife of default box fits at n = 50 and 200. Prints a
## markdown table; the figures of bench/results.md come from it.
##
##   Rscript --vanilla bench/judge.R            (from the package root)
##   TAVREX_BENCH_QUICK=1 ...                   small sizes, to try it out
##
## The jackknife starts each leave-one-out fit from the full fit; with the
## whole strategy instead (nstart given), at n = 200 it would run 200
## default fits: those are timed on the first JK_SAMPLE leave-one-out fits
## and scaled to all n (JK_SAMPLE=0 leaves them out).
suppressMessages(library(Tavrex))
source("bench/problems.R")

quick <- nzchar(Sys.getenv("TAVREX_BENCH_QUICK"))
big <- if (quick) 40L else 200L
small <- if (quick) 20L else 50L
nrep <- if (quick) 10L else 100L
jkSample <- as.integer(Sys.getenv("JK_SAMPLE", "10"))

## Wall-clock seconds of expr, with the CPU seconds of this process (user
## and system) as attribute "cpu": on a machine shared with other jobs the
## wall clock counts the waits for a core, the CPU time does not (it leaves
## out the workers of a plan, though).
elapsed <- function(expr) {
    t0 <- proc.time()
    force(expr)
    d <- proc.time() - t0
    structure(d[["elapsed"]], cpu = d[["user.self"]] + d[["sys.self"]])
}
rows <- list()
row <- function(what, n, secs, note = "") {
    cpu <- attr(secs, "cpu")
    rows[[length(rows) + 1L]] <<- data.frame(what = what, n = n,
                                             wall = round(secs, 1),
                                             cpu = round(cpu, 1),
                                             note = note)
    cat(sprintf("%-48s n = %3d  %7.1f s wall %7.1f s cpu  %s\n", what, n,
                secs, cpu, note))
    flush(stdout())
}

cat("threads:", imds_threads(), " cores:", parallel::detectCores(),
    " load:", if (file.exists("/proc/loadavg")) readLines("/proc/loadavg"),
    "\n")

p <- gen_problem(big, 2, "box", 0.1, 15)
t <- elapsed(fit <- imds(p$lower, p$upper))
row("default box fit (the fit judged)", big, t,
    sprintf("%d starts", fit$nstart))

set.seed(1)
t <- elapsed(pt1 <- imds_permtest(fit, nrep = nrep))
row(sprintf("imds_permtest(nrep = %d), sequential", nrep), big, t,
    sprintf("%.2f s per permutation (%.2f s cpu)", t / nrep,
            attr(t, "cpu") / nrep))
if (requireNamespace("future.apply", quietly = TRUE)) {
    old <- future::plan(future::multisession, workers = 2)
    t <- elapsed(future::value(future::future(NULL)))   # workers up
    set.seed(1)
    t <- elapsed(pt2 <- imds_permtest(fit, nrep = nrep))
    future::plan(old)
    row(sprintf("imds_permtest(nrep = %d), multisession 2 workers", nrep),
        big, t, if (identical(pt1$null, pt2$null)) "same null as sequential"
                else "NULL DIFFERS FROM SEQUENTIAL")
}
full <- if (quick) 2L else 5L
set.seed(1)
t <- elapsed(imds_permtest(fit, nrep = full, nstart = NULL))
row(sprintf("imds_permtest(nrep = %d, nstart = NULL)", full), big, t,
    sprintf("%.1f s per permutation (%.1f s cpu)", t / full,
            attr(t, "cpu") / full))

for (n in c(small, big)) {
    q <- gen_problem(n, 2, "box", 0.1, 15)
    t <- elapsed(imds_scree(q, ndim = 1:3))
    row("imds_scree(ndim = 1:3)", n, t)
    f <- if (n == big) fit else imds(q$lower, q$upper)
    if (n == big && jkSample > 0L) {
        ## the leave-one-out fits of the first objects, as the jackknife
        ## runs them, scaled to all n
        args <- Tavrex:::refitArgs(f)
        d <- Tavrex:::fitData(f)
        t <- elapsed(for (i in seq_len(jkSample))
            Tavrex:::callImds(Tavrex:::dropObject(d, i), args))
        row("refits with the whole strategy (estimated)", n,
            structure(t * n / jkSample, cpu = attr(t, "cpu") * n / jkSample),
            sprintf("%d of %d leave-one-out fits timed", jkSample, n))
        t <- elapsed(imds_jackknife(f, nstart = 1))
        row("imds_jackknife(nstart = 1)", n, t)
    }
    ## the default: each leave-one-out fit started from the full fit
    t <- elapsed(imds_jackknife(f))
    row("imds_jackknife()", n, t)
}
cat("\nload at the end:",
    if (file.exists("/proc/loadavg")) readLines("/proc/loadavg"), "\n")
print(do.call(rbind, rows), row.names = FALSE)
