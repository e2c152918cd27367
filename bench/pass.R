## The engine's box and sphere passes (stress and gradient together, one
## thread) and the default fits they serve, this version against another
## side by side.
## Each version runs in fresh processes (callr), the two in turn, `ROUNDS`
## times (default 3); the medians are printed and saved to build/pass.rds.
## Usage (from bench/, the package installed):
##   TAVREX_BASELINE=<library of the other version> Rscript pass.R \
##     [pass|fits|panel] [box|sphere ...]
##   (models: both by default)
##     pass: nanoseconds per pair of one pass at n = 16, 35, 60, 200 in 2 and
##           3 dimensions: CPU time of a loop of calls of the engine's entry
##           point (arguments made once), less that of a call at n = 1 (what
##           R and the entry point cost without pairs), over n (n - 1) / 2;
##     fits: CPU seconds of the default fits of quakes60, diamonds35,
##           crabs16 (small_problems.R) and cars93 (hard_problems.R) in 2 and
##           3 dimensions, and their stress against the best known;
##     panel: the same for every fit of the models of both panels of
##           tables.R (best run with ROUNDS=1: about 2 minutes a version and
##           round for the boxes, 4 for the spheres).
##     major: CPU seconds of three majorization fits (itmax = 30) of 120
##           objects in 3-D (a random table) in one process, for each model:
##           the host's LAPACK and BLAS after the engine's pass of the start
##           (best run with ROUNDS=12: the least and the median are printed).
## Without a baseline, this version alone.
args <- commandArgs(trailingOnly = TRUE)
what <- if (length(args)) args[1L] else c("pass", "fits")
models <- if (length(args) > 1L) args[-1L] else c("box", "sphere")
stopifnot(all(what %in% c("pass", "fits", "panel", "major")),
          all(models %in% c("box", "sphere")))
rounds <- as.integer(Sys.getenv("ROUNDS", "3"))
baseline <- Sys.getenv("TAVREX_BASELINE")
here <- dirname(find.package("Tavrex"))
libs <- c(new = here, if (nzchar(baseline)) c(base = baseline))

## in a fresh process with library `lib` first: fun(...)
inProcess <- function(lib, fun, args)
    callr::r(fun, args, libpath = c(lib, .libPaths()))

## child: microseconds per call of the pass for each (n, p, model)
passChild <- function(cells) {
    routine <- asNamespace("Tavrex")$C_tavrex_stress$address
    cpu <- function() sum(proc.time()[c("user.self", "sys.self")])
    vapply(seq_len(nrow(cells)), function(r) {
        n <- cells$n[r]
        p <- cells$p[r]
        sphere <- cells$model[r] == "sphere"
        set.seed(100 * n + p)
        X <- matrix(rnorm(n * p), n)
        H <- runif(if (sphere) n else n * p, 0.05, 0.4)
        D <- matrix(runif(n * n, 0, 3), n)
        lower <- pmin(D, t(D))
        upper <- lower + 1
        par <- c(X, H)
        ## the sizes as the version in this process takes them: a named
        ## list (engineDims()) or, before it, c(n, p, shape)
        ns <- asNamespace("Tavrex")
        dims <- if (exists("engineDims", ns, inherits = FALSE))
                    ns$engineDims(n, p, if (sphere) "sphere" else "box")
                else as.integer(c(n, p, sphere))
        calls <- max(2000L, as.integer(4e7 / max(1, n * (n - 1) / 2)))
        calls <- min(calls, 400000L)
        t0 <- cpu()
        for (i in seq_len(calls))
            .Call(routine, dims, par, lower, upper, NULL, 1, FALSE, TRUE, 1L)
        1e6 * (cpu() - t0) / calls
    }, numeric(1))
}

## child: the default fits, CPU seconds and normalised stress
fitChild <- function(problems) {
    suppressMessages(library(Tavrex))
    t(vapply(problems, function(pb) {
        t0 <- proc.time()
        f <- suppressMessages(imds(pb$d, ndim = pb$ndim, model = pb$model))
        t <- proc.time() - t0
        c(cpu = t[["user.self"]] + t[["sys.self"]], stress = f$stress.norm)
    }, numeric(2)))
}

## child: CPU seconds of three majorization fits of 120 objects per model
majorChild <- function(models) {
    suppressMessages(library(Tavrex))
    set.seed(1)
    n <- 120
    D <- as.matrix(dist(matrix(rnorm(n * 3), n)))
    E <- matrix(runif(n * n, 0, 0.5), n)
    E <- (E + t(E)) / 2
    diag(E) <- 0
    L <- pmax(D - E, 0)
    U <- D + E
    cpu <- function() sum(proc.time()[c("user.self", "sys.self")])
    vapply(models, function(model) {
        t0 <- cpu()
        for (r in 1:3)
            imds(L, U, ndim = 3, model = model, method = "majorization", itmax = 30)
        cpu() - t0
    }, numeric(1))
}

## the rounds of child(args) for each library, in turn: their medians, or
## with `keep` every round (in the last dimension)
sideBySide <- function(child, args, keep = FALSE) {
    got <- lapply(libs, function(l) list())
    for (r in seq_len(rounds))
        for (v in names(libs))
            got[[v]][[r]] <- inProcess(libs[[v]], child, args)
    lapply(got, function(g) {
        a <- simplify2array(g)  # the rounds in the last dimension
        if (keep) a else apply(a, seq_len(length(dim(a)) - 1L), stats::median)
    })
}

res <- list(load.start = readLines("/proc/loadavg"), libs = libs)
if ("pass" %in% what) {
    cells <- expand.grid(n = c(1L, 16L, 35L, 60L, 200L), p = 2:3,
                         model = models, stringsAsFactors = FALSE)
    us <- sideBySide(passChild, list(cells))
    out <- cells[cells$n > 1, ]
    pairs <- out$n * (out$n - 1) / 2
    key <- function(x) paste(x$p, x$model)
    for (v in names(libs)) {
        call <- us[[v]][cells$n == 1][match(key(out), key(cells[cells$n == 1, ]))]
        out[[paste0(v, ".us")]] <- us[[v]][cells$n > 1]
        out[[paste0(v, ".ns.pair")]] <- 1e3 * (out[[paste0(v, ".us")]] - call) / pairs
    }
    if (length(libs) > 1)
        out$speedup <- out$base.ns.pair / out$new.ns.pair
    cat("One pass (stress + gradient), one thread; us per call, ns per pair",
        "net of a call at n = 1\n")
    print(format(out, digits = 3), row.names = FALSE)
    res$pass <- out
}
if (any(c("fits", "panel") %in% what)) {
    source("small_problems.R")
    source("problems.R")
    problems <- list()
    if ("fits" %in% what) {
        tabs <- small_tables()
        tabs <- tabs[vapply(tabs, function(t) t$name, "") %in%
                     c("crabs16", "diamonds35", "quakes60")]
        cars <- cars93_table()
        tabs <- c(tabs, list(c(list(name = "cars93"), cars)))
        for (model in models) for (t in tabs) for (ndim in 2:3)
            problems[[sprintf("%s %s p%d", t$name, model, ndim)]] <- list(
                d = suppressMessages(idiss(t$lower, t$upper)), model = model,
                ndim = ndim)
    } else {
        for (pb in c(hard_panel(), small_panel()))
            if (pb$model %in% models)
                problems[[pb$name]] <- pb[c("d", "model", "ndim")]
    }
    fits <- sideBySide(fitChild, list(problems))
    smallBest <- readRDS("best_small.rds")
    best <- vapply(names(problems), function(nm) {
        file <- file.path("best", paste0(instance_file(nm), ".rds"))
        if (file.exists(file)) readRDS(file)$stress.norm
        else unname(smallBest[nm])
    }, numeric(1))
    best <- do.call(pmin, c(list(best, na.rm = TRUE),
                            lapply(fits, function(f) f[, "stress"])))
    ## an exact fit (stress 0 but for rounding) has ratio 1, a missed one Inf
    ratio <- function(s) ifelse(best < 1e-12, ifelse(s < 1e-12, 1, Inf), s / best)
    out <- data.frame(fit = names(problems))
    for (v in names(libs)) {
        out[[paste0(v, ".cpu")]] <- fits[[v]][, "cpu"]
        out[[paste0(v, ".ratio")]] <- ratio(fits[[v]][, "stress"])
    }
    if (length(libs) > 1)
        out$speedup <- out$base.cpu / out$new.cpu
    ## a total for each model, then for all
    model <- vapply(problems, function(pb) pb$model, "")
    groups <- c(lapply(setNames(unique(model), paste("total", unique(model))),
                       function(m) model == m),
                if (length(unique(model)) > 1) list(total = rep(TRUE, length(model))))
    fitRows <- out
    for (g in names(groups)) {
        rows <- fitRows[groups[[g]], ]
        row <- data.frame(fit = paste(g, "(ratio: geometric mean)"),
                          lapply(out[-1], function(x) NA))
        for (col in grep("cpu$", names(out), value = TRUE))
            row[[col]] <- sum(rows[[col]])
        for (col in grep("ratio$", names(out), value = TRUE))
            row[[col]] <- exp(mean(log(rows[[col]])))
        if (length(libs) > 1)
            row$speedup <- row$base.cpu / row$new.cpu
        out <- rbind(out, row)
    }
    cat("Default fits: CPU seconds (median of", rounds, "rounds),",
        "stress / best known\n")
    print(format(out, digits = 4), row.names = FALSE)
    res$fits <- out
}
if ("major" %in% what) {
    got <- sideBySide(majorChild, list(models), keep = TRUE)
    out <- do.call(rbind, lapply(names(got), function(v) {
        a <- matrix(got[[v]], nrow = length(models))
        data.frame(version = v, model = models, least = apply(a, 1, min),
                   median = apply(a, 1, stats::median), most = apply(a, 1, max))
    }))
    cat("Three majorization fits of 120 objects (itmax = 30): CPU seconds over",
        rounds, "rounds\n")
    print(format(out, digits = 3), row.names = FALSE)
    res$major <- out
}
res$load.end <- readLines("/proc/loadavg")
cat("load average: start", res$load.start, "\n             end  ", res$load.end, "\n")
dir.create("build", showWarnings = FALSE)
saveRDS(res, file.path("build", "pass.rds"))
