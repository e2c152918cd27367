## Time of the fit of several sources against the one-source fit at the same
## n: three sources of noisy boxes seen through weights that differ by a
## factor of 3, n = 50 and 1000 in two dimensions; processor seconds (user +
## system, all threads) and elapsed seconds of the default fits, the best of
## `reps` runs, with the load average before and after. Writes sources.md.
##   cd bench && R_LIBS=<library> Rscript sources.R
suppressMessages(library(Tavrex))

sources_problem <- function(n, seed = 1) {
    set.seed(seed)
    X <- matrix(rnorm(2 * n), n, 2)
    H <- matrix(runif(2 * n, 0.05, 0.3), n, 2)
    W <- rbind(c(1, 3), c(3, 1), c(1.5, 1.5))
    lapply(1:3, function(k) {
        d <- box_dist(sweep(X, 2, W[k, ], "*"), sweep(H, 2, W[k, ], "*"))
        noise <- matrix(exp(rnorm(n * n, sd = 0.1)), n)
        noise[lower.tri(noise)] <- t(noise)[lower.tri(noise)]
        list(lower = d$lower * noise, upper = pmax(d$upper * noise,
                                                   d$lower * noise))
    })
}

cpu <- function(expr) {
    t0 <- proc.time()
    value <- force(expr)
    t <- proc.time() - t0
    list(value = value, cpu = t[["user.self"]] + t[["sys.self"]] +
                             t[["user.child"]] + t[["sys.child"]],
         elapsed = t[["elapsed"]])
}

best <- function(reps, f) {
    runs <- lapply(seq_len(reps), function(i) cpu(f()))
    runs[[which.min(vapply(runs, `[[`, numeric(1), "cpu"))]]
}

load0 <- readLines("/proc/loadavg")
rows <- list()
for (n in c(50L, 1000L)) {
    src <- sources_problem(n)
    reps <- if (n <= 100L) 3L else 1L
    one <- best(reps, function() suppressMessages(imds(src[[1L]])))
    three <- best(reps, function() imds(src))
    rows[[length(rows) + 1L]] <- data.frame(
        n = n, K = 3L, one.cpu = one$cpu, one.elapsed = one$elapsed,
        sources.cpu = three$cpu, sources.elapsed = three$elapsed,
        ratio.cpu = three$cpu / one$cpu,
        ratio.per.source = three$cpu / one$cpu / 3,
        one.stress1 = one$value$stress, sources.stress1 = three$value$stress,
        starts = three$value$nstart)
    cat(sprintf("n = %d: one source %.2f s, three sources %.2f s (%.2f x)\n",
                n, one$cpu, three$cpu, three$cpu / one$cpu))
}
tab <- do.call(rbind, rows)
load1 <- readLines("/proc/loadavg")
fmt <- function(x) {
    if (is.numeric(x) && x == round(x) && abs(x) < 1e6) format(x)
    else if (is.numeric(x)) formatC(x, digits = 3, format = "g")
    else x
}
out <- c("# Several sources against one source",
         "",
         sprintf("Stamp: %s, commit %s, %d cores, load %s at the start, %s at the end",
                 format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
                 tryCatch(system("git rev-parse --short HEAD", intern = TRUE),
                          error = function(e) "?"),
                 parallel::detectCores(),
                 paste(strsplit(load0, " ")[[1]][1:3], collapse = " "),
                 paste(strsplit(load1, " ")[[1]][1:3], collapse = " ")),
         "",
         "Default fits (`imds(src[[1]])` and `imds(src)`), boxes in 2-D, three",
         "noisy sources; seconds of processor time (user + system, all",
         "threads) and elapsed, the best of 3 runs at n = 50, one at n = 1000.",
         "`ratio.per.source` is the time of the three sources over three times",
         "the time of one source (the target: at most 1.5).",
         "",
         paste("|", paste(names(tab), collapse = " | "), "|"),
         paste("|", paste(rep("---", ncol(tab)), collapse = " | "), "|"),
         apply(tab, 1L, function(r) paste("|", paste(vapply(seq_along(r), function(j)
             fmt(tab[[j]][match(r[["n"]], tab$n)]), character(1)), collapse = " | "), "|")))
writeLines(out, "sources.md")
