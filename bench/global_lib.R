## Helpers of the global-method probes (global_base.R, global_anneal.R,
## global_smooth.R): an instance of the tables panels set up as the default
## fit sets it up (standard scale, data bounds, control), the default's
## starts and search through the package's own functions, and the engine's
## stress and gradient of a configuration. Run from bench/.
source("small_problems.R")
TV <- asNamespace("Tavrex")

## GLOBAL_STREAM moves the strategy's stream (AUTO_SEED plus it) and
## GLOBAL_WORK multiplies the search's budget, as frontier.R does.
local({
    set <- function(name, value) {
        unlockBinding(name, TV)
        assign(name, value, envir = TV)
    }
    stream <- as.integer(Sys.getenv("GLOBAL_STREAM", "0"))
    if (stream != 0L)
        set("AUTO_SEED", TV$AUTO_SEED + stream)
    work <- as.numeric(Sys.getenv("GLOBAL_WORK", "1"))
    if (work != 1)
        set("SEARCH_WORK", TV$SEARCH_WORK * work)
})

## Every instance of the hard and the small-tables panels (tables.R's 60).
## GLOBAL_PANEL=hard takes the hard panel alone, GLOBAL_ONLY a regular
## expression of the names kept.
allPanel <- function() {
    P <- lapply(hard_panel(), function(pb) c(pb, panel = "hard"))
    if (Sys.getenv("GLOBAL_PANEL") != "hard")
        P <- c(P, lapply(small_panel(), function(pb) c(pb, panel = "small")))
    only <- Sys.getenv("GLOBAL_ONLY")
    if (nzchar(only))
        P <- P[grepl(only, vapply(P, `[[`, "", "name"))]
    P
}

## Best known normalized stress of an instance.
bestKnown <- function(pb) {
    if (pb$panel == "hard")
        readRDS(file.path("best", paste0(instance_file(pb$name), ".rds")))$stress.norm
    else readRDS("best_small.rds")[[pb$name]]
}

## The instance as imds() sets it up for method "auto" (no weights).
setupProblem <- function(pb) {
    bounds <- TV$dataBounds(pb$d)
    diss <- TV$checkDissPair(pb$d, NULL, missing = TRUE)
    sc <- TV$standardScale(diss)
    if (!is.null(bounds))
        bounds <- lapply(bounds, `/`, sc$factor)
    ctl <- list(model = pb$model, method = "lbfgs", relax = TRUE,
                rescale = FALSE, itmax = 10000L, eps = 1e-10, norm = sc$norm,
                verbose = FALSE, print_every = 100L)
    list(sc = sc, bounds = bounds, ctl = ctl, n = nrow(diss$lower),
         p = as.integer(pb$ndim), model = pb$model, name = pb$name,
         best = bestKnown(pb))
}

cpuOf <- function(expr) {
    t0 <- proc.time()
    v <- force(expr)
    t <- proc.time() - t0
    list(value = v, cpu = t[["user.self"]] + t[["sys.self"]])
}

## The default fit's run (fitAuto's path up to 100 objects): the starts,
## every start's minimum and the search's winner, on the standard scale.
defaultRun <- function(S, search = TRUE) {
    TV$withSeed(NULL, NULL, {
        starts <- TV$autoStarts(S$sc, S$p, S$ctl, NULL, S$bounds)
        run <- TV$searchBatch(starts, S$sc, S$ctl, search = search)
    })
    run$starts <- starts
    run$stress <- run$fits[[run$best]]$stress / S$ctl$norm
    run
}

## Normalized stress (and gradient) of c(centres, sizes) in q dimensions.
stressAt <- function(S, par, q = S$p, gradient = FALSE) {
    v <- TV$engineStress(par, S$n, q, S$model, S$sc$lower, S$sc$upper, NULL,
                         S$sc$inv, roots = FALSE, gradient = gradient,
                         threads = 1L)
    v / S$ctl$norm
}

## A configuration fitted to the end by the package's L-BFGS-B (roots of
## the sizes, or the sizes bounded at zero), in the dimensions of conf.
polish <- function(S, conf, size, sizes = "root", eps = S$ctl$eps) {
    ctl <- S$ctl
    ctl$sizes <- sizes
    ctl$eps <- eps
    f <- TV$fitLbfgs(list(conf = conf, size = size), S$sc, ctl)
    f$stress.norm <- f$stress / ctl$norm
    f
}

## The rows of one probe: f(pb) over the problems P on GLOBAL_CORES
## processes (default 3), each NULL or a data frame of rows.
probeRows <- function(P, f)
    parallel::mclapply(P, f, mc.cores = as.integer(Sys.getenv("GLOBAL_CORES", "3")),
                       mc.preschedule = FALSE)

## The probe's table from its rows (a failed problem printed), saved to
## `out` with the load average at the start (load0) and now, and printed.
saveProbe <- function(rows, out, load0)
{
    bad <- vapply(rows, inherits, NA, "try-error")
    if (any(bad)) print(rows[bad])
    tab <- do.call(rbind, rows[!bad])
    saveRDS(list(tab = tab, load = c(load0, readLines("/proc/loadavg"))), out)
    print(tab, digits = 4, row.names = FALSE)
    cat("load", load0, "->", readLines("/proc/loadavg"), "\n")
    invisible(tab)
}
