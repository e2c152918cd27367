## Peak resident memory of one solver call (maxIter = 1) against the memory
## the call is prescribed: the solver's workspace plus the host's vectors.
## Each figure is the peak of a fresh Rscript under /usr/bin/time -v; the
## baseline process loads Tavrex and builds the same inputs but makes no
## call. Boxes are run with p = 1: the box workspace is reused dimension by
## dimension, so p changes it only by 2 n p doubles, while each further
## dimension costs one more n x n decomposition.
source("common.R")
quick <- nzchar(Sys.getenv("TAVREX_BENCH_QUICK"))

peak_kb <- function(model, n, p, mode) {
    out <- system2("/usr/bin/time", c("-v", "Rscript", "--vanilla",
                   "memory_one.R", model, n, p, mode),
                   stdout = TRUE, stderr = TRUE)
    line <- grep("Maximum resident set size", out, value = TRUE)
    hwm <- grep("^VmHWM", out, value = TRUE)
    rss <- grep("^VmRSS", out, value = TRUE)
    kb <- function(s) as.numeric(gsub("[^0-9]", "", s))
    c(peak = kb(line), hwm_before = kb(hwm), rss_before = kb(rss))
}

## Doubles the library obtains, as laid out in src/: sphere: centreDist,
## prevX, prevRadius, vMat, bMat, radNum, radDen, two row sums and the
## decomposition scratch (s, U, Vt, work, t, w); box: prevX, prevHalfWidth,
## vMat, bMat, widthNum, widthDen, two row sums and the same scratch.
workspace_doubles <- function(model, n, p) {
    scratch <- n + 2 * n^2 + 5 * n + 2 * n
    if (model == "sphere") n^2 + n * p + n + 2 * n^2 + 4 * n + scratch
    else 2 * n * p + 2 * n^2 + 4 * n + scratch
}

## Host vectors alive during the call beyond the baseline: the two n x n
## distance vectors the caller creates, and the copies .C makes of every
## argument (X, sizes, stress, the two distance outputs, the two
## dissimilarities).
host_doubles <- function(model, n, p) {
    sizes <- if (model == "sphere") n else n * p
    2 * n^2 + (n * p + sizes + 2 + 4 * n^2)
}

rows <- list()
cases <- expand.grid(n = if (quick) 300 else c(1000, 2000),
                     model = c("sphere", "box"), stringsAsFactors = FALSE)
for (i in seq_len(nrow(cases))) {
    n <- cases$n[i]
    model <- cases$model[i]
    p <- if (model == "sphere") 2 else 1
    base <- peak_kb(model, n, p, "baseline")
    call <- peak_kb(model, n, p, "call")
    ws <- 8 * workspace_doubles(model, n, p) / 2^20
    host <- 8 * host_doubles(model, n, p) / 2^20
    delta <- (call[["peak"]] - base[["peak"]]) / 1024
    rows[[i]] <- data.frame(
        model = model, n = n, p = p,
        baseline_mb = base[["peak"]] / 1024,
        baseline_rest_mb = base[["rss_before"]] / 1024,
        call_peak_mb = call[["peak"]] / 1024,
        delta_mb = delta, workspace_mb = ws, host_mb = host,
        ratio = delta / (ws + host))
    print(rows[[i]])
}
save_result(do.call(rbind, rows), "memory")
