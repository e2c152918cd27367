## Placing new objects against fixed ones: the engine's placement
## (enginePlace(), which predict() uses) against the placement predict()
## made before it, R's optim() BFGS from four starts per object, measured
## side by side in one run: CPU microseconds per object and the ratio of
## the placed objects' stress (engine / optim; below 1 is better).
##
##   Rscript bench/place.R            # writes bench/place.md
##   Rscript bench/place.R settings   # also the table of the engine's settings
##   TAVREX_OLD_LIB=<library> Rscript bench/place.R
##       # also this engine against the one installed in <library>, each in
##       # an R process of its own (callr), on the same objects
##
## Generated problems: L fixed objects (centres N(0, 1), half-widths or
## radii U(0.05, 0.3)) in p dimensions and new objects drawn alike, their
## dissimilarities the box or sphere distances times exp(N(0, 0.1^2)).
## Bundled data: each object of oils and faces left out of the default box
## and sphere fits of the others and placed back.
suppressMessages(library(Tavrex))
ns <- asNamespace("Tavrex")
args <- commandArgs(TRUE)
withSettings <- "settings" %in% args
oldCount <- 20L    # objects placed by optim() per problem
newCount <- 2000L  # objects placed by the engine per problem

## The placement predict() made before the engine's: optim() BFGS over the
## centre and the roots of the size from the four starts of predictStarts(),
## the best kept; returns the raw stress of each object.
oldPlace <- function(sphere, X, size, lower, upper)
{
    p <- ncol(X)
    f <- if (sphere) ns$newSphereStress else ns$newBoxStress
    vapply(seq_len(nrow(lower)), function(k) {
        l <- lower[k, ]
        u <- upper[k, ]
        half <- (u - l) / 2
        s0 <- if (sphere) mean(half - size)
              else mean(half / ns$meanL1Norm(p) - rowMeans(size))
        s0 <- max(s0, 0.01 * mean(half), 1e-3 * mean(u), 1e-10)
        root0 <- rep(sqrt(s0), if (sphere) 1L else p)
        best <- Inf
        for (c0 in ns$predictStarts(X, l, u)) {
            o <- stats::optim(c(c0, root0), f,
                              function(v, ...) f(v, ..., grad = TRUE),
                              X, size, l, u, 1, method = "BFGS",
                              control = list(maxit = 2000, reltol = 1e-16))
            best <- min(best, o$value)
        }
        best
    }, numeric(1))
}

## Box or sphere distances of the rows of (C1, S1) to those of (C2, S2).
crossDist <- function(sphere, C1, S1, C2, S2)
{
    if (!sphere)
        return(ns$engineCrossDiss(C1, S1, C2, S2))
    e <- sqrt(pmax(outer(rowSums(C1^2), rowSums(C2^2), "+") -
                   2 * C1 %*% t(C2), 0))
    r <- outer(S1, S2, "+")
    list(lower = pmax(e - r, 0), upper = e + r)
}

generated <- function(sphere, L, p, m, seed)
{
    set.seed(seed)
    draw <- function(k) list(X = matrix(rnorm(k * p), k, p),
                             S = if (sphere) runif(k, 0.05, 0.3)
                                 else matrix(runif(k * p, 0.05, 0.3), k, p))
    fx <- draw(L)
    nw <- draw(m)
    d <- crossDist(sphere, nw$X, nw$S, fx$X, fx$S)
    noise <- matrix(exp(rnorm(m * L, sd = 0.1)), m, L)
    lo <- d$lower * noise
    list(X = fx$X, size = fx$S, lower = lo, upper = pmax(d$upper * noise, lo))
}

cpu <- function(expr) {
    t0 <- proc.time()
    force(expr)
    t <- proc.time() - t0
    t[["user.self"]] + t[["sys.self"]]
}

quant <- function(r) sprintf("%.6f / %.6f / %.6f / %.6f", min(r),
                             stats::median(r), stats::quantile(r, 0.9), max(r))

rows <- list()
ratios <- list()
for (shape in c("box", "sphere")) for (p in 2:3) for (L in c(250, 500, 1000, 2000)) {
    sphere <- shape == "sphere"
    g <- generated(sphere, L, p, newCount, seed = L + 10 * p + sphere)
    k <- seq_len(oldCount)
    tOld <- cpu(old <- oldPlace(sphere, g$X, g$size, g$lower[k, , drop = FALSE],
                                g$upper[k, , drop = FALSE]))
    tNew <- cpu(new <- ns$enginePlace(shape, g$X, g$size, g$lower, g$upper))
    r <- new$stress[k] / old
    ratios[[length(ratios) + 1L]] <- r
    rows[[length(rows) + 1L]] <- data.frame(
        shape = shape, p = p, L = L,
        old_us = 1e6 * tOld / oldCount, engine_us = 1e6 * tNew / newCount,
        speedup = (tOld / oldCount) / (tNew / newCount),
        ratio = quant(r))
    cat(shape, p, L, "done\n")
}
gen <- do.call(rbind, rows)

## This engine against a previous one (the Tavrex installed in
## TAVREX_OLD_LIB): the same 2000 objects per problem placed by each in a
## process of its own, twice in turn (old, new, old, new), the lower CPU
## time of the two kept; the ratio of each object's stress, new / old.
oldLib <- Sys.getenv("TAVREX_OLD_LIB")
versus <- NULL
if (nzchar(oldLib)) {
    newLib <- dirname(find.package("Tavrex"))
    placeIn <- function(lib, shape, g) callr::r(function(shape, g) {
        ns <- asNamespace("Tavrex")
        t0 <- proc.time()
        e <- ns$enginePlace(shape, g$X, g$size, g$lower, g$upper)
        t <- proc.time() - t0
        list(cpu = t[["user.self"]] + t[["sys.self"]], stress = e$stress)
    }, list(shape, g), libpath = c(lib, .libPaths()),
       env = c(callr::rcmd_safe_env(), TAVREX_NUM_THREADS = "1"))
    vrows <- list()
    vratios <- list()
    for (shape in c("box", "sphere")) for (p in 2:3)
    for (L in c(250, 500, 1000, 2000)) {
        sphere <- shape == "sphere"
        g <- generated(sphere, L, p, newCount, seed = L + 10 * p + sphere)
        o1 <- placeIn(oldLib, shape, g)
        n1 <- placeIn(newLib, shape, g)
        o2 <- placeIn(oldLib, shape, g)
        n2 <- placeIn(newLib, shape, g)
        tOld <- min(o1$cpu, o2$cpu)
        tNew <- min(n1$cpu, n2$cpu)
        r <- n1$stress / o1$stress
        vratios[[length(vratios) + 1L]] <- r
        vrows[[length(vrows) + 1L]] <- data.frame(
            shape = shape, p = p, L = L,
            old_us = 1e6 * tOld / newCount, new_us = 1e6 * tNew / newCount,
            speedup = tOld / tNew, ratio = quant(r),
            above = sum(r > 1 + 1e-6), below = sum(r < 1 - 1e-6))
        cat(shape, p, L, "old / new done\n")
    }
    versus <- do.call(rbind, vrows)
    vall <- unlist(vratios)
}

## Leave one out of the default fit of each bundled table, placed back.
bundled <- list()
for (nm in c("oils", "faces")) for (shape in c("box", "sphere")) {
    sphere <- shape == "sphere"
    d <- suppressMessages(idiss(get(nm, envir = asNamespace("Tavrex"))))
    n <- nrow(d$lower)
    r <- tOld <- tNew <- numeric(0)
    for (i in seq_len(n)) {
        fit <- suppressMessages(imds(d$lower[-i, -i], d$upper[-i, -i],
                                     model = shape))
        X <- unname(fit$conf)
        S <- if (sphere) unname(fit$radius) else unname(fit$halfwidth)
        lo <- d$lower[i, -i, drop = FALSE]
        up <- d$upper[i, -i, drop = FALSE]
        tOld <- c(tOld, cpu(o <- oldPlace(sphere, X, S, lo, up)))
        tNew <- c(tNew, cpu(e <- ns$enginePlace(shape, X, S, lo, up)))
        r <- c(r, e$stress / o)
    }
    ratios[[length(ratios) + 1L]] <- r
    bundled[[paste(nm, shape)]] <- data.frame(
        data = nm, shape = shape, n = n, placed = n,
        old_us = 1e6 * mean(tOld), engine_us = 1e6 * mean(tNew),
        ratio = quant(r))
    cat(nm, shape, "done\n")
}
bund <- do.call(rbind, bundled)
all <- unlist(ratios)

## The stress of a configuration against the dissimilarities of its table:
## the engine's pass over the table (no n x n matrix) against box_stress()
## on the two dense matrices idiss() makes (their making not counted).
tableRows <- lapply(c(1000L, 3000L), function(n) {
    set.seed(n)
    q <- 5L
    lo <- matrix(rnorm(n * q), n, q)
    tab <- as.data.frame(do.call(cbind, lapply(seq_len(q), function(v)
        cbind(lo[, v], lo[, v] + runif(n, 0.1, 0.6)))))
    names(tab) <- paste0("x", rep(seq_len(q), each = 2L), c("_min", "_max"))
    d <- suppressMessages(idiss(tab))
    conf <- matrix(rnorm(2 * n), n, 2)
    hw <- matrix(runif(2 * n, 0, 0.2), n, 2)
    tDense <- cpu(dense <- box_stress(conf, hw, d$lower, d$upper))
    tTable <- cpu(ts <- ns$engineTableStress("box", conf, hw, d$centre,
                                             d$halfwidth))
    data.frame(n = n, q = q, box_stress_s = tDense, table_s = tTable,
               ratio = tDense / tTable,
               rel_diff = sprintf("%.1e", abs(ts[["raw"]] - dense) / dense))
})
tabs <- do.call(rbind, tableRows)

## The engine's settings: starts fitted (of the best by stress) and the
## relative decrease that stops a fit.
sets <- NULL
if (withSettings) {
    grid <- expand.grid(fits = c(1L, 2L, 4L), tol = c(-1e-8, -1e-10, -1e-13))
    sets <- do.call(rbind, lapply(seq_len(nrow(grid)), function(s) {
        ctl <- list(fits = grid$fits[s], maxit = 1000L, tol = grid$tol[s],
                    memory = 6L)
        r <- us <- numeric(0)
        for (shape in c("box", "sphere")) for (p in 2:3) {
            sphere <- shape == "sphere"
            g <- generated(sphere, 500, p, 500, seed = 77 + p + sphere)
            ref <- ns$enginePlace(shape, g$X, g$size, g$lower, g$upper,
                                  control = list(fits = 4L, maxit = 5000L,
                                                 tol = -1e-16, memory = 6L))
            t <- cpu(e <- ns$enginePlace(shape, g$X, g$size, g$lower, g$upper,
                                         control = ctl))
            r <- c(r, e$stress / ref$stress)
            us <- c(us, 1e6 * t / 500)
        }
        data.frame(fits = grid$fits[s], tol = format(grid$tol[s]),
                   us = sprintf("%.0f", mean(us)), ratio = quant(r),
                   worse = sum(r > 1 + 1e-6))
    }))
}

md <- function(df) {
    fmt <- vapply(df, function(x) if (is.numeric(x) && !is.integer(x))
                      formatC(x, digits = 4, format = "fg") else as.character(x),
                  character(nrow(df)))
    fmt <- matrix(fmt, nrow(df))
    c(paste0("| ", paste(names(df), collapse = " | "), " |"),
      paste0("|", paste(rep("---", ncol(df)), collapse = "|"), "|"),
      apply(fmt, 1L, function(r) paste0("| ", paste(r, collapse = " | "), " |")))
}

out <- c("# Placement of new objects: the engine against optim()", "",
         sprintf("Stamp: %s, commit %s, load %s", format(Sys.time(), tz = "UTC", usetz = TRUE),
                 system("git rev-parse --short HEAD", intern = TRUE),
                 paste(readLines("/proc/loadavg"), collapse = " ")),
         "",
         sprintf(paste0("CPU microseconds per placed object (optim: %d objects per problem, ",
                        "the engine: %d, one thread) and the ratio of the placed ",
                        "stress, engine / optim, over the objects both placed ",
                        "(min / median / 90%% / max). `Rscript bench/place.R`."),
                 oldCount, newCount), "",
         "## Generated problems", "", md(gen), "",
         "## Bundled data, each object left out of the default fit and placed back", "",
         md(bund), "",
         sprintf(paste0("Over all %d objects placed both ways: the ratio's median %.6f, ",
                        "%d above 1 + 1e-6, the largest %.6f, the smallest %.6f."),
                 length(all), stats::median(all), sum(all > 1 + 1e-6), max(all),
                 min(all)))
if (!is.null(versus))
    out <- c(out, "", "## This engine against its previous version", "",
             sprintf(paste0("The same %d objects per problem placed by the engine of ",
                            "this commit (new) and by the one installed in ",
                            "TAVREX_OLD_LIB (old), each in an R process of its own on ",
                            "one thread, twice in turn, the lower CPU time kept: ",
                            "microseconds per object, and each object's stress, ",
                            "new / old (min / median / 90%% / max; `above`, `below`: ",
                            "objects beyond 1e-6 of 1)."), newCount), "",
             md(versus), "",
             sprintf(paste0("Over all %d objects: the ratio's median %.6f, %d above ",
                            "1 + 1e-6, %d below 1 - 1e-6, the largest %.8f, the ",
                            "smallest %.8f."), length(vall), stats::median(vall),
                     sum(vall > 1 + 1e-6), sum(vall < 1 - 1e-6), max(vall),
                     min(vall)), "",
             paste0("The gain is the evaluation: each object's pairs are packed ",
                    "once (those of positive weight, the fixed objects' values ",
                    "side by side) and summed two at a time without a branch on ",
                    "the kinks; the fits take the same steps. The subset stage ",
                    "(PlaceSettings coarse: the starts fitted to about 64 pairs ",
                    "spread over the object's first, then the best to all) is off: ",
                    "on these problems it placed 1.4 to 2 times faster again at ",
                    "L = 1000 and 2000 within 1e-6, but on the 8000 objects of the ",
                    "landmark route at n = 10 000 (L = 2000, boxes) its fits stopped ",
                    "on the kinks up to 6e-5 above the full fits for 77 of 2000 ",
                    "objects (128 pairs), and with 64 pairs 7 objects landed in a ",
                    "worse basin, up to 1.34 times the stress."))
out <- c(out, "", "## The stress against the table", "",
         paste0("CPU seconds of the stress of a random box configuration (2-D) ",
                "against a generated table of n rows and q interval variables: ",
                "box_stress() on idiss()'s dense matrices, and engineTableStress() ",
                "computing every pair's dissimilarities from the table (one thread)."),
         "", md(tabs))
if (!is.null(sets))
    out <- c(out, "", "## The engine's settings", "",
             paste0("L = 500, 500 objects each of box and sphere in 2 and 3 dimensions; ",
                    "ratio to the engine with every start fitted to 1e-16 ",
                    "(`Rscript bench/place.R settings`); `worse`: objects above ",
                    "1 + 1e-6 of 2000."), "", md(sets), "",
             paste0("The engine fits the two best of the four starts (by their ",
                    "stress) to a relative decrease of 1e-10 per step: it misses ",
                    "the best minimum about as rarely as all four starts with ",
                    "optim() did (1 object of 310 above, by 7e-5), at half the ",
                    "time of fitting every start; the stopping rule changes the ",
                    "stress by less than 1e-6 and the time by less than the ",
                    "load does."))
out <- c(out, "", sprintf("Load at the end: %s",
                          paste(readLines("/proc/loadavg"), collapse = " ")))
writeLines(out, "bench/place.md")
cat(out, sep = "\n")
