## The landmark route against the full fit, each fit in its own R process
## under /usr/bin/time -v (CPU, elapsed, peak resident memory), the two of
## a size side by side. Generated interval tables: 5 interval variables
## whose midpoints lie near a plane (a 2-D latent configuration through a
## random 5 x 2 loading, plus noise) and whose half-widths are uniform;
## boxes (and spheres) fitted in 2-D from idiss() of the table.
##
##   TAVREX_NUM_THREADS=2 Rscript bench/landmarks.R   # every case (printed; copied into bench/landmarks.md)
##   Rscript bench/landmarks.R one <route> <n> <L> <model> <workers> <out.rds>
##
## route "full" is imds(d, landmarks = FALSE), "landmarks" is
## imds(d, landmarks = L) with the placement on `workers` multisession
## workers (1: in the process). The stress of both is over every pair (the
## landmark route's from the table while n (n - 1) / 2 <= 1e8).
## L = 0 is the default route (imds(d) beyond 5000 objects: the number of
## landmarks of landmarkCount()). CASES="10000", "100000" or "1000000"
## runs one size only (the default: all three).

source("bench/landmarks_tables.R")  # gen_table()

one <- function(route, n, L, model, workers, out) {
    suppressMessages(library(Tavrex))
    d <- suppressMessages(idiss(gen_table(n)))
    if (workers > 1L) {
        future::plan(future::multisession, workers = workers)
    }
    t0 <- proc.time()
    set.seed(42)
    fit <- suppressMessages(if (route == "full")
                                imds(d, model = model, landmarks = FALSE)
                            else if (L == 0L) imds(d, model = model)
                            else imds(d, model = model, landmarks = L))
    L <- length(fit$landmarks)
    t1 <- proc.time() - t0
    ## the landmark route's phases, timed again one by one in this process:
    ## the landmarks' fit and the stress over the pairs (the placement is
    ## the rest)
    phase <- function(expr) {
        u <- proc.time()
        force(expr)
        u <- proc.time() - u
        u[["user.self"]] + u[["sys.self"]]
    }
    parts <- if (route != "full") {
        lm <- unname(fit$landmarks)
        c(fit = phase(suppressMessages(imds(
              Tavrex:::subIdiss(d, lm, Tavrex:::tableDiss(d, lm, lm)),
              model = model, landmarks = FALSE))),
          stress = phase(if (is.null(fit$stress.estimate))
                             Tavrex:::engineTableStress(model, fit$conf,
                                 fit[[if (model == "box") "halfwidth" else "radius"]],
                                 d$centre, d$halfwidth)
                         else Tavrex:::engineTableStress(model, fit$conf,
                                 fit[[if (model == "box") "halfwidth" else "radius"]],
                                 d$centre, d$halfwidth, Tavrex:::drawPairs(n))))
    }
    if (workers > 1L)
        future::plan(future::sequential)
    saveRDS(list(route = route, n = n, L = L, model = model, workers = workers,
                 parts = parts,
                 stress.norm = fit$stress.norm,
                 estimate = fit$stress.estimate,
                 cpu_main = t1[["user.self"]] + t1[["sys.self"]],
                 cpu_children = t1[["user.child"]] + t1[["sys.child"]],
                 elapsed = t1[["elapsed"]]), out)
}

## Runs the cases of `cases` (a list of argument vectors) at once, each
## under /usr/bin/time -v; returns their rows.
side_by_side <- function(cases) {
    dir <- tempfile("landmarks")
    dir.create(dir)
    procs <- lapply(seq_along(cases), function(k) {
        a <- cases[[k]]
        out <- file.path(dir, paste0(k, ".rds"))
        log <- file.path(dir, paste0(k, ".time"))
        system2("/usr/bin/time", c("-v", "-o", log, file.path(R.home("bin"), "Rscript"),
                                   "bench/landmarks.R", "one", a, out),
                wait = FALSE, stdout = FALSE, stderr = file.path(dir, paste0(k, ".err")))
        list(out = out, log = log)
    })
    while (!all(vapply(procs, function(p) file.exists(p$log) &&
                       any(grepl("Exit status", readLines(p$log))), logical(1))))
        Sys.sleep(2)
    rows <- lapply(procs, function(p) {
        tv <- readLines(p$log)
        val <- function(key) as.numeric(sub(".*: ", "", grep(key, tv, value = TRUE, fixed = TRUE)[1L]))
        r <- readRDS(p$out)
        r$cpu <- val("User time (seconds)") + val("System time (seconds)")
        r$peak_mb <- val("Maximum resident set size (kbytes)") / 1024
        r
    })
    rows
}

fmt_rows <- function(rows) {
    full <- Filter(function(r) r$route == "full", rows)
    base <- if (length(full)) full[[1L]]$stress.norm
    vapply(rows, function(r) sprintf(
        "| %s | %d | %s | %s | %d | %.6g%s | %s | %.1f | %s | %.1f | %.0f |",
        r$model, r$n, r$route, if (r$route == "full") "-" else r$L, r$workers,
        r$stress.norm, if (is.null(r$estimate)) "" else sprintf(" ± %.1g", r$estimate$se),
        if (is.null(base)) "-" else sprintf("%.4f", r$stress.norm / base),
        r$cpu, if (is.null(r$parts)) "-"
               else sprintf("%.1f + %.1f", r$parts[["fit"]], r$parts[["stress"]]),
        r$elapsed, r$peak_mb), "")
}

args <- commandArgs(TRUE)
if (length(args) && args[1L] == "one") {
    one(args[2L], as.integer(args[3L]), as.integer(args[4L]), args[5L],
        as.integer(args[6L]), args[7L])
    quit(save = "no")
}

cases <- strsplit(Sys.getenv("CASES", "10000 100000 1000000"), " ")[[1L]]
load0 <- readLines("/proc/loadavg")
lines <- character()
if ("10000" %in% cases) {
    r <- side_by_side(list(c("full", "10000", "0", "box", "1"),
                           c("landmarks", "10000", "0", "box", "1"),
                           c("landmarks", "10000", "1000", "box", "1")))
    lines <- c(lines, fmt_rows(r))
}
if ("100000" %in% cases) {
    r <- side_by_side(list(c("landmarks", "100000", "0", "box", "1"),
                           c("landmarks", "100000", "0", "sphere", "1")))
    lines <- c(lines, fmt_rows(r))
}
if ("1000000" %in% cases) {
    r <- side_by_side(list(c("landmarks", "1000000", "0", "box", "1"),
                           c("landmarks", "1000000", "0", "box", "2")))
    lines <- c(lines, fmt_rows(r))
}
cat(sprintf("load average at the start: %s; at the end: %s\n", load0,
            readLines("/proc/loadavg")))
cat("| model | n | route | L | workers | normalized stress | ratio to full | CPU s | of which landmarks' fit + stress | elapsed s | peak MB |\n")
cat("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|\n")
cat(lines, sep = "\n")
