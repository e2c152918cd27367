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
##   WORKERS=1 N=20000 Rscript bench/refine.R           # instead: maxit = 5 in one process
##                                                      # and under plan(multisession, 2 and 3)
##   WORKERS=1 N=5000 PLANS=1,m2 FROM=1 Rscript bench/refine.R   # the size from which workers pay
##   ESTIMATE=1 N=1000000 Rscript bench/refine.R        # instead: the landmark route's stress
##                                                      # estimate in this process and in workers
source("bench/landmarks_tables.R")  # gen_table()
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
if (Sys.getenv("ESTIMATE") == "1") {
    ## the estimate of the stress from 10^6 pairs drawn, in 100 blocks
    ## (landmarkStress()): in this process, against the blocks sent to
    ## plan(multisession, workers = 2), each with the rows of its pairs
    ## only; a configuration from the table's first two centres
    d <- suppressMessages(idiss(gen_table(n)))
    p2 <- if (is.null(d$tableScale)) 1 else d$tableScale
    C <- unname(d$centre) / p2
    H <- unname(d$halfwidth) / p2
    X <- C[, 1:2]
    S <- H[, 1:2] / 2
    set.seed(1)
    pairs <- Tavrex:::drawPairs(n)
    k <- nrow(pairs)
    block <- split(seq_len(k), ceiling(seq_len(k) / ceiling(k / 100)))
    options(Tavrex.threads = 1L)
    cat("n =", n, "pairs", k, "; load", readLines("/proc/loadavg"), "\n")
    here <- NULL
    t1 <- system.time(here <- vapply(block, function(r)
        Tavrex:::engineTableStress("box", X, S, C, H, pairs[r, , drop = FALSE]),
        numeric(2)))
    cat(sprintf("in this process, one thread: %.3f s elapsed, %.3f s CPU\n",
                t1[["elapsed"]], t1[["user.self"]] + t1[["sys.self"]]))
    jobs <- NULL
    t2 <- system.time(jobs <- lapply(block, function(r) {
        pr <- pairs[r, , drop = FALSE]
        rows <- sort(unique(c(pr)))
        list(X = X[rows, , drop = FALSE], S = S[rows, , drop = FALSE],
             C = C[rows, , drop = FALSE], H = H[rows, , drop = FALSE],
             pairs = matrix(match(pr, rows), ncol = 2L))
    }))
    mb <- sum(vapply(jobs, function(j) length(serialize(j, NULL)), 0)) / 2^20
    local <- NULL
    t4 <- system.time(local <- vapply(jobs, function(j)
        Tavrex:::engineTableStress("box", j$X, j$S, j$C, j$H, j$pairs),
        numeric(2)))
    cat(sprintf("in this process from the blocks' rows: %.3f s elapsed; the same sums: %s\n",
                t4[["elapsed"]], identical(unname(here), unname(local))))
    future::plan(future::multisession, workers = 2L)
    invisible(future.apply::future_lapply(1:4, function(i) i))
    there <- NULL
    t3 <- system.time(there <- future.apply::future_vapply(jobs, function(j) {
        options(Tavrex.threads = 1L)
        Tavrex:::engineTableStress("box", j$X, j$S, j$C, j$H, j$pairs)
    }, numeric(2)))
    future::plan(future::sequential)
    cat(sprintf("the blocks' rows taken out: %.2f s; %.0f MB to send; on 2 workers: %.2f s elapsed (%.2f s CPU here); the same sums: %s\n",
                t2[["elapsed"]], mb, t3[["elapsed"]],
                t3[["user.self"]] + t3[["sys.self"]],
                identical(unname(here), unname(there))))
    cat("load", readLines("/proc/loadavg"), "\n")
    quit(save = "no")
}
if (Sys.getenv("WORKERS") == "1") {
    ## the same refinement (maxit = 5) in one process on 1 and 2 threads
    ## ("1", "2") and under plan(multisession) of 2 and 3 workers ("m2",
    ## "m3"): CPU of this process and of its workers (from /proc), elapsed,
    ## the same bits; then what one evaluation ships to the workers and
    ## back, and what serialising it costs against the groups' work
    plans <- strsplit(Sys.getenv("PLANS", "1,2,m2,m3"), ",")[[1L]]
    options(warn = 1L)  # a warning of the plans printed where it arises
    if (Sys.getenv("FROM") == "1")
        options(Tavrex.refineWorkersNobj = 2L)
    d <- suppressMessages(idiss(gen_table(n)))
    options(Tavrex.threads = 3L)
    set.seed(42)
    fit <- suppressMessages(imds(d, landmarks = L))
    fit$lowerDist <- fit$upperDist <- NULL
    ## CPU seconds of the workers of this process (parallelly marks their
    ## command lines with the parent's pid)
    tck <- as.numeric(system("getconf CLK_TCK", intern = TRUE))
    childCPU <- function() {
        ps <- system("ps -e -o pid=,args=", intern = TRUE)
        mark <- sprintf("parallelly.parent=%d.", Sys.getpid())
        kids <- as.integer(sub("^ *([0-9]+) .*", "\\1",
                               ps[grepl(mark, ps, fixed = TRUE)]))
        sum(vapply(kids, function(k) {
            v <- tryCatch(readLines(sprintf("/proc/%d/stat", k)),
                          error = function(e) "")
            if (!nzchar(v[1L])) return(0)
            v <- strsplit(sub(".*\\) ", "", v[1L]), " ")[[1L]]
            (as.numeric(v[12L]) + as.numeric(v[13L])) / tck
        }, numeric(1)))
    }
    cat("n =", n, "L =", L, "; load", readLines("/proc/loadavg"), "\n")
    out <- list()
    for (pl in plans) {
        if (startsWith(pl, "m")) {
            options(Tavrex.threads = NULL)
            future::plan(future::multisession, workers = as.integer(substring(pl, 2L)))
            invisible(future.apply::future_lapply(1:4, function(i) i))
        } else {
            options(Tavrex.threads = as.integer(pl))
        }
        c0 <- childCPU()
        t <- system.time(out[[pl]] <- imds_refine(fit, maxit = 5))
        w <- childCPU() - c0
        future::plan(future::sequential)
        cat(sprintf("%-3s CPU %.1f s (this process %.1f, workers %.1f), elapsed %.1f s, passes %d, stress %.10g\n",
                    pl, t[["user.self"]] + t[["sys.self"]] + w,
                    t[["user.self"]] + t[["sys.self"]], w, t[["elapsed"]],
                    out[[pl]]$refined$evaluations, out[[pl]]$stress.norm))
    }
    same <- vapply(out, function(o) identical(o[c("conf", "halfwidth", "stress.norm", "spp")],
                                              out[[1L]][c("conf", "halfwidth", "stress.norm", "spp")]),
                   logical(1))
    cat("identical to", plans[1L], ":", paste(names(same), same), "\n")
    ## one evaluation's traffic with two workers: the two sets of groups
    ## sent (rows from their first group's on) and the groups' buffers back
    options(Tavrex.threads = 1L)
    future::plan(future::multisession, workers = 2L)
    p2 <- if (is.null(d$tableScale)) 1 else d$tableScale
    C <- unname(d$centre) / p2
    H <- unname(d$halfwidth) / p2
    ev <- Tavrex:::refineRemote(Tavrex:::shape("box")$code, C, H, n)
    future::plan(future::sequential)
    X <- unname(out[[1L]]$conf) / p2
    S <- unname(out[[1L]]$halfwidth) / p2
    env <- environment(ev)
    sets <- lapply(env$jobs, function(j) list(from = j$from, to = j$to,
        conf = X[j$keep, , drop = FALSE], size = S[j$keep, , drop = FALSE],
        centre = j$centre, half = j$half))
    for (j in sets) {
        tw <- system.time(r <- Tavrex:::refineSet(j, Tavrex:::shape("box")$code, n, 1L))[["elapsed"]]
        ts <- system.time(for (k in 1:5) unserialize(serialize(j, NULL)))[["elapsed"]] / 5
        tr <- system.time(for (k in 1:5) unserialize(serialize(r, NULL)))[["elapsed"]] / 5
        cat(sprintf("groups %d-%d: sent %.2f MB (%d rows), back %.2f MB; serialise and read back: %.3f s sent, %.3f s back; the groups' work on one thread %.2f s\n",
                    j$from, j$to - 1L, length(serialize(j, NULL)) / 2^20, nrow(j$conf),
                    length(serialize(r, NULL)) / 2^20, ts, tr, tw))
    }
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
