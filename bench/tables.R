## Tables of tens of objects: the default fit of every instance of the hard
## panel (hard_problems.R) and of the small-table panel (small_problems.R),
## both models, 2 and 3 dimensions, against the best known; then the
## other figures users meet: a default box fit at n = 200, the jackknife
## of a box fit of 32 objects, a permutation test of 100 replicates at
## n = 50, a fit under plan(multisession) against no plan, and the floor
## (a fit's time against its evaluations times one pass over the pairs).
## CPU and elapsed seconds of this process; about 3 minutes.
## Usage (from bench/): Rscript tables.R [out.rds]   -> tables.md
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1L] else "tables.rds"
source("small_problems.R")
source("problems.R")
TV <- asNamespace("Tavrex")

cpu <- function(expr) {
    t0 <- proc.time()
    v <- force(expr)
    t <- proc.time() - t0
    list(value = v, cpu = t[["user.self"]] + t[["sys.self"]],
         elapsed = t[["elapsed"]])
}

hardBest <- function(name)
    readRDS(file.path("best", paste0(instance_file(name), ".rds")))$stress.norm
smallBest <- if (file.exists("best_small.rds")) readRDS("best_small.rds") else numeric(0)

## With TAVREX_BASELINE naming a library that holds another version of the
## package, each default fit is also made by that version, in a fresh
## process started by callr (its own CPU time, measured there), side by
## side with this one.
baseline <- Sys.getenv("TAVREX_BASELINE")
againstBaseline <- function(pb) {
    if (!nzchar(baseline))
        return(c(stress = NA, cpu = NA))
    callr::r(function(d, ndim, model) {
        suppressMessages(library(Tavrex))
        t0 <- proc.time()
        f <- suppressMessages(imds(d, ndim = ndim, model = model))
        t <- proc.time() - t0
        c(stress = f$stress.norm, cpu = t[["user.self"]] + t[["sys.self"]])
    }, list(pb$d, pb$ndim, pb$model), libpath = c(baseline, .libPaths()))
}

rows <- list()
for (set in c("hard", "small")) {
    P <- if (set == "hard") hard_panel() else small_panel()
    for (pb in P) {
        r <- cpu(suppressMessages(imds(pb$d, ndim = pb$ndim,
                                       model = pb$model)))
        f <- r$value
        old <- againstBaseline(pb)
        best <- if (set == "hard") hardBest(pb$name) else smallBest[pb$name]
        best <- min(best, f$stress.norm, old[["stress"]], na.rm = TRUE)
        ratio <- function(s) if (best < 1e-12) 1 else s / best
        rows[[length(rows) + 1L]] <- data.frame(
            panel = set, name = pb$name, n = f$nobj, stress = f$stress.norm,
            best = best, ratio = ratio(f$stress.norm),
            cpu = r$cpu, elapsed = r$elapsed,
            evaluations = if (is.null(f$search)) NA else f$search$evaluations,
            nbest = f$confidence$nbest, nstart = f$confidence$nstart,
            exact = f$confidence$exact,
            baseline.ratio = ratio(old[["stress"]]),
            baseline.cpu = old[["cpu"]])
        cat(sprintf("%-26s ratio %.4f cpu %5.2f   baseline ratio %.4f cpu %5.2f\n",
                    pb$name, rows[[length(rows)]]$ratio, r$cpu,
                    rows[[length(rows)]]$baseline.ratio, old[["cpu"]]))
    }
}
fits <- do.call(rbind, rows)

## the figures beyond the panels
other <- list()
say <- function(what, r) {
    other[[length(other) + 1L]] <<- data.frame(what = what, cpu = r$cpu,
                                               elapsed = r$elapsed)
    cat(sprintf("%-45s cpu %6.2f elapsed %6.2f\n", what, r$cpu, r$elapsed))
}
g200 <- gen_problem(200, 2, "box", 0.1, 15)
say("default box fit, n = 200", cpu(imds(g200)))
cars <- cars93_table()
cfit <- suppressMessages(imds(idiss(cars$lower, cars$upper)))
say("imds_jackknife(), box fit of 32 objects", cpu(imds_jackknife(cfit)))
g50 <- gen_problem(50, 2, "box", 0.1, 12)
f50 <- imds(g50)
say("imds_permtest(nrep = 100), n = 50", cpu(imds_permtest(f50, nrep = 100)))
fd <- suppressMessages(idiss(faces))
say("faces box p2, no plan", cpu(suppressMessages(imds(fd))))
if (requireNamespace("future.apply", quietly = TRUE)) {
    future::plan(future::multisession, workers = 2)
    ## the workers started: what is timed is the fit, not their start-up
    invisible(future::value(future::future(1)))
    say("faces box p2, plan(multisession, workers = 2)",
        cpu(suppressMessages(imds(fd))))
    future::plan(future::sequential)
}
other <- do.call(rbind, other)

## the floor: a fit's CPU time against its evaluations times the time of
## one pass over the pairs (stress and gradient), the pass timed in a loop
## of 20 000 calls of the engine's entry point with its arguments made
## once (about a microsecond of each call is R's)
floor <- do.call(rbind, lapply(c(16L, 32L, 60L), function(n) {
    pb <- gen_problem(n, 2, "box", 0.2, 40 + n)
    r <- cpu(suppressMessages(imds(pb)))
    sc <- TV$standardScale(TV$checkDissPair(pb, NULL))
    par <- c(r$value$conf, r$value$halfwidth) / sc$factor
    ## the sizes as this version takes them (a named list, or c(n, p, shape))
    dims <- if (exists("engineDims", TV, inherits = FALSE))
                TV$engineDims(n, 2L, "box")
            else c(n, 2L, 0L)
    inv <- TV$dissInv(sc)
    routine <- TV$C_tavrex_stress$address
    pass <- cpu(for (i in 1:20000)
        .Call(routine, dims, par, sc$lower, sc$upper, NULL, inv, FALSE,
              TRUE, 1L))$cpu / 20000
    ev <- r$value$search$evaluations
    data.frame(n = n, cpu = r$cpu, evaluations = ev,
               pass.us = 1e6 * pass, ratio = r$cpu / (ev * pass))
}))
print(floor)
saveRDS(list(fits = fits, other = other, floor = floor,
             load = readLines("/proc/loadavg"), date = Sys.time(),
             commit = system("git rev-parse --short HEAD", intern = TRUE)),
        out)
