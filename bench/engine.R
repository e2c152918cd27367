## The evaluation engine of the quasi-Newton fits against the library's
## evaluators through .C, and the default fit at large n: seconds and peak
## memory. Writes build/engine.rds and engine.md (and fit_scaling.png).
## Run from bench/ with the package installed:
##   Rscript engine.R          evaluations, then fits n = 500 .. 10000
##   Rscript engine.R quick    evaluations and fits up to n = 2000
##   Rscript engine.R evals    evaluations only (build/engine_evals.rds)
## Each fit runs in a fresh process under /usr/bin/time -v that reads its
## two matrices from a file written beforehand, so the peak resident memory
## is that of R, the two input matrices and one fit.
source("problems.R")
args <- commandArgs(TRUE)
if (length(args) && args[1] == "fit") {
    ## child: one default box fit of a generated problem
    n <- as.integer(args[2])
    ## resident memory of R with the package loaded, before the input exists
    rss <- function() as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep(
        "^VmRSS", readLines("/proc/self/status"), value = TRUE))) / 1024
    rss0 <- rss()
    pr <- readRDS(args[3])
    base <- sum(gc()[, 2])  # MB held by R before the fit
    t <- system.time(f <- imds(pr$lower, pr$upper))
    cat(sprintf("fit %d %.9f %.2f %.2f %.1f %d %d %.1f\n", n, f$stress.norm,
                t[["elapsed"]], t[["user.self"]] + t[["sys.self"]], base,
                nrow(f$starts), f$niter, rss0))
    quit(save = "no")
}
quick <- length(args) && args[1] == "quick"
evalsOnly <- length(args) && args[1] == "evals"
dir.create("build", showWarnings = FALSE)
## seconds per call of fun(): the median of `reps` batches, each of enough calls
## to last about 0.3 s (a single call at n = 1000 lasts a few milliseconds,
## near the clock's resolution)
timeIt <- function(fun, reps) {
    one <- system.time(fun())[["elapsed"]]
    k <- max(1L, min(200L, ceiling(0.3 / max(one, 1e-4))))
    median(vapply(seq_len(reps), function(b)
        system.time(for (i in seq_len(k)) fun())[["elapsed"]] / k, numeric(1)))
}

## stress + gradient at one point: .C (boxobj + boxgrad; for spheres the
## Gram distances in R + sphgrad) against the engine on 1 and 2 threads
evals <- list()
for (n in c(1000, 2000, 5000)) for (model in c("box", "sphere")) {
    pr <- gen_problem(n, 2, model, 0.1, seed = 5)
    set.seed(1)
    X <- matrix(rnorm(2 * n), n)
    s <- if (model == "box") matrix(runif(2 * n, 0.1, 0.5), n) else runif(n, 0.1, 0.5)
    v <- c(X, s)
    nn <- as.integer(n)
    pp <- 2L
    L <- pr$lower
    U <- pr$upper
    viaC <- if (model == "box") function() {
        .C("boxobj", s = double(1), X, s^2, L, U, nn, pp, NAOK = TRUE,
           PACKAGE = "Tavrex")
        .C("boxgrad", g = double(4 * n), X, s, L, U, nn, pp, NAOK = TRUE,
           PACKAGE = "Tavrex")
    } else function() {
        d <- Tavrex:::sphereDistances(X, s^2)
        sum((L - d$lower)^2 + (U - d$upper)^2) / 2
        .C("sphgrad", g = double(3 * n), X, s, d$centre, d$lower, d$upper,
           L, U, nn, pp, NAOK = TRUE, PACKAGE = "Tavrex")
    }
    eng <- function(k) function()
        Tavrex:::engineStress(v, n, 2, model, L, U, roots = TRUE, threads = k)
    reps <- if (n >= 5000) 3 else 7
    row <- data.frame(n = n, model = model, dotC = timeIt(viaC, reps),
                      engine1 = timeIt(eng(1L), reps),
                      engine2 = timeIt(eng(2L), reps))
    row$speedup1 <- row$dotC / row$engine1
    row$threads2 <- row$engine1 / row$engine2
    print(row, row.names = FALSE)
    evals[[length(evals) + 1L]] <- row
    rm(pr, L, U)
    invisible(gc())
}
evals <- do.call(rbind, evals)
if (evalsOnly) {
    saveRDS(list(evals = evals, load = readLines("/proc/loadavg"),
                 date = format(Sys.time())), "build/engine_evals.rds")
    quit(save = "no")
}

## default box fits in fresh processes
sizes <- if (quick) c(500, 1000, 2000) else c(500, 1000, 2000, 3000, 5000, 10000)
fits <- list()
for (n in sizes) {
    file <- file.path("build", sprintf("problem%d.rds", n))
    saveRDS(gen_problem(n, 2, "box", 0.1, seed = 5), file, compress = FALSE)
    invisible(gc())
    out <- system2("/usr/bin/time", c("-v", "Rscript", "engine.R", "fit", n,
                                      file), stdout = TRUE, stderr = TRUE)
    unlink(file)
    line <- strsplit(grep("^fit ", out, value = TRUE), " ")[[1]]
    peak <- as.numeric(sub(".*: ", "", grep("Maximum resident", out,
                                            value = TRUE))) / 1024
    row <- data.frame(n = n, stress.norm = as.numeric(line[3]),
                      seconds = as.numeric(line[4]),
                      cpu = as.numeric(line[5]), r_before_mb = as.numeric(line[6]),
                      starts = as.integer(line[7]), evaluations = as.integer(line[8]),
                      r_rss_mb = as.numeric(line[9]),
                      peak_mb = peak, input_mb = 2 * 8 * n^2 / 2^20)
    row$peak_over_input <- row$peak_mb / row$input_mb
    row$fit_over_input <- (row$peak_mb - row$r_rss_mb) / row$input_mb
    print(row, row.names = FALSE)
    fits[[length(fits) + 1L]] <- row
}
fits <- do.call(rbind, fits)
res <- list(evals = evals, fits = fits, load = readLines("/proc/loadavg"),
            threads = Tavrex::imds_threads(), date = format(Sys.time()))
saveRDS(res, "build/engine.rds")

png("fit_scaling.png", width = 900, height = 420, res = 110)
op <- par(mfrow = c(1, 2), mar = c(4.2, 4.2, 2, 1))
plot(fits$n, fits$seconds, log = "xy", type = "b", pch = 19,
     xlab = "objects n", ylab = "seconds", main = "Default box fit, p = 2")
lines(fits$n, fits$seconds[1] * (fits$n / fits$n[1])^2, lty = 3)
legend("topleft", c("measured", "n^2"), lty = c(1, 3), pch = c(19, NA),
       bty = "n")
plot(fits$n, fits$peak_mb, log = "xy", type = "b", pch = 19,
     xlab = "objects n", ylab = "MB", main = "Peak resident memory",
     ylim = range(c(fits$peak_mb, fits$input_mb)))
lines(fits$n, fits$input_mb, lty = 2)
legend("topleft", c("peak of the process", "the two input matrices"),
       lty = 1:2, pch = c(19, NA), bty = "n")
par(op)
invisible(dev.off())

fmt <- function(d) {
    d[] <- lapply(d, function(x) if (is.numeric(x)) signif(x, 4) else x)
    c(paste("|", paste(names(d), collapse = " | "), "|"),
      paste("|", paste(rep("---", ncol(d)), collapse = " | "), "|"),
      apply(d, 1, function(r) paste("|", paste(r, collapse = " | "), "|")))
}
writeLines(c(
    "# The evaluation engine and the default fit at large n",
    "",
    sprintf("Measured %s by `cd bench && Rscript engine.R%s` (load average %s;",
            res$date, if (quick) " quick" else "", res$load),
    "2 cores). Seconds are elapsed medians; the machine may have been shared.",
    "",
    "## One stress + gradient (p = 2)",
    "",
    "`dotC`: boxobj + boxgrad through `.C` (spheres: distances in R and sphgrad",
    "through `.C`); `engine1`/`engine2`: the engine on 1 and 2 threads.",
    "",
    fmt(evals),
    "",
    "## Default box fit (`imds(lower, upper)`, p = 2), fresh process each",
    "",
    "`peak_mb` is the peak resident memory of the whole R process (R itself,",
    "the two input matrices read from a file, and the fit, whose result holds",
    "two n x n distance matrices of its own); `input_mb` the two n x n input",
    "matrices; `r_before_mb` what R's heap held before the fit started;",
    "`r_rss_mb` the resident memory of R with the package loaded, before the",
    "input was read; `fit_over_input` = (peak_mb - r_rss_mb) / input_mb, the",
    "memory of the input and the fit together against the input alone (the",
    "result's two distance matrices alone make it 2).",
    "",
    fmt(fits),
    "",
    "![](fit_scaling.png)"), "engine.md")
