## How the landmark route's landmarks are chosen, and how their own fit
## starts, at n = 10 000 (boxes in 2-D, interval tables kept by idiss()).
##
##   TAVREX_NUM_THREADS=1 Rscript bench/landmarks_select.R            # every case, 3 at a time
##   TAVREX_NUM_THREADS=1 Rscript bench/landmarks_select.R full mixture out.rds
##   Rscript bench/landmarks_select.R report landmarks_select.rds      # the tables again
##   TAVREX_NUM_THREADS=1 Rscript bench/landmarks_select.R route <library of another version>
##   TAVREX_NUM_THREADS=1 Rscript bench/landmarks_select.R million   # the landmarks' fit at 10^6
##   TAVREX_NUM_THREADS=1 Rscript bench/landmarks_select.R round     # the rules on a near-round table
##   PARTS="select" or "starts" runs one part only (the default: both);
##   CORES (default 3) cases run at once, OUT names the saved results.
##
## Two tables of 10 000 objects, 5 interval variables:
##   plane    gen_table() of landmarks_tables.R: centres near a plane, one cloud;
##   mixture  one dense cluster (80% of the objects, sd 0.4) and one sparse
##            one (20%, sd 1.5) in the latent plane, through a random
##            loading, plus noise: densities about 50 times apart.
## The stress of every fit is exact (5 x 10^7 pairs, from the table) and
## divided by the full fit's (imds(d, landmarks = FALSE)): the plane's from
## landmarks.md (0.00575875), the mixture's computed by "full" (about
## 200 s and 3.4 GB) unless MIXTURE_FULL gives it.
##
## Part "select": each rule draws L landmarks from R's generator after
## set.seed(seed), seeds 1 to 5, L = 1000 and 2000; the route then runs
## with the default landmarks' fit. Rules, on the table's centres (the
## scaled midpoints):
##   random       sample.int(n, L), the route's draw;
##   kmeanspp     k-means++ seeding: each next landmark drawn with
##                probability proportional to its squared distance to the
##                nearest landmark drawn so far;
##   strata       50 strata by k-means on the centres, landmarks drawn at
##                random in each in proportion to its size (largest
##                remainders);
##   strata-sqrt  the same strata, landmarks in proportion to the square
##                root of each stratum's size (sparse strata get more than
##                their share), at most the stratum's size.
## Part "starts": random landmarks (seeds 1 to 3, L = 2000), the landmarks'
## fit by the default strategy's twelve starts (nstart = 12: the data's
## boxes, their varimax turn and eight turns by angle, Torgerson's, the
## spheres'; short runs rank them, the best is finished) against nstart =
## 1 to 4 (the first starts of that list) and the Torgerson start alone;
## the landmarks' fit timed again on its own. The route's own default
## (no nstart) is the row "select" runs.

source("bench/landmarks_tables.R")  # gen_table(), gen_mixture()

N <- 10000L
TABLES <- list(plane = gen_table, mixture = gen_mixture)
PLANE_FULL <- 0.00575875

## ---- the rules: L sorted indices of the rows of X (n x q) ----------------

pick_random <- function(X, L) sort(sample.int(nrow(X), L))

pick_kmeanspp <- function(X, L) {
    n <- nrow(X)
    idx <- integer(L)
    idx[1L] <- sample.int(n, 1L)
    d2 <- colSums((t(X) - X[idx[1L], ])^2)
    for (k in seq_len(L)[-1L]) {
        idx[k] <- sample.int(n, 1L, prob = d2)
        d2 <- pmin(d2, colSums((t(X) - X[idx[k], ])^2))
    }
    sort(idx)
}

## Counts proportional to w summing to L, at most cap each (largest
## remainders, the surplus of a capped stratum handed on).
allocate <- function(w, L, cap) {
    a <- integer(length(w))
    repeat {
        free <- a < cap
        left <- L - sum(a)
        if (left <= 0L || !any(free)) break
        share <- left * w[free] / sum(w[free])
        add <- floor(share)
        r <- left - sum(add)
        if (r > 0L) {
            o <- order(share - add, decreasing = TRUE)[seq_len(r)]
            add[o] <- add[o] + 1L
        }
        a[free] <- pmin(cap[free], a[free] + add)
    }
    a
}

pick_strata <- function(X, L, power = 1, k = 50L) {
    cl <- suppressWarnings(stats::kmeans(X, k, iter.max = 30L))$cluster
    size <- tabulate(cl, k)
    a <- allocate(size^power, L, size)
    sort(unlist(lapply(seq_len(k), function(h) {
        rows <- which(cl == h)
        rows[sample.int(length(rows), a[h])]
    })))
}

RULES <- list(random = pick_random, kmeanspp = pick_kmeanspp,
              strata = pick_strata,
              `strata-sqrt` = function(X, L) pick_strata(X, L, power = 0.5))

cpu <- function(t) t[["user.self"]] + t[["sys.self"]]

## One route: rule, L, seed and the landmarks' fit's arguments (a list).
run_case <- function(table, rule, L, seed, setting, args, time_fit = FALSE) {
    suppressMessages(library(Tavrex))
    d <- suppressMessages(idiss(TABLES[[table]](N)))
    t0 <- proc.time()
    set.seed(seed)
    lm <- RULES[[rule]](unname(d$centre), L)
    t1 <- proc.time()
    fit <- suppressMessages(do.call(imds, c(list(d, landmarks = lm), args)))
    t2 <- proc.time()
    fitcpu <- if (time_fit) {
        sub <- Tavrex:::subIdiss(d, lm, Tavrex:::tableDiss(d, lm, lm))
        u <- proc.time()
        suppressMessages(do.call(imds, c(list(sub, landmarks = FALSE), args)))
        cpu(proc.time() - u)
    } else NA_real_
    list(table = table, rule = rule, L = L, seed = seed, setting = setting,
         stress = fit$stress.norm, exact = is.null(fit$stress.estimate),
         pick = cpu(t1 - t0), route = cpu(t2 - t1), fit = fitcpu,
         starts = nrow(fit$starts))
}

args <- commandArgs(TRUE)
if (length(args) && args[1L] == "full") {
    suppressMessages(library(Tavrex))
    d <- suppressMessages(idiss(TABLES[[args[2L]]](N)))
    t0 <- proc.time()
    fit <- suppressMessages(imds(d, landmarks = FALSE))
    saveRDS(list(table = args[2L], stress = fit$stress.norm,
                 cpu = cpu(proc.time() - t0)), args[3L])
    quit(save = "no")
}

## The whole route at its defaults, this version against another installed
## in `base` (a library), side by side: each fit in its own process under
## /usr/bin/time -v through landmarks.R's "one", at most CORES at once.
route_cases <- function(base) {
    mine <- .libPaths()[1L]
    k <- list(c("10000", "0", "box"), c("10000", "1000", "box"),
              c("100000", "0", "box"), c("100000", "0", "sphere"))
    unlist(lapply(k, function(a) list(list(lib = base, a = a),
                                      list(lib = mine, a = a))),
           recursive = FALSE)
}
run_routes <- function(cases, cores) {
    dir <- tempfile("routes")
    dir.create(dir)
    start <- function(k) {
        c <- cases[[k]]
        out <- file.path(dir, paste0(k, ".rds"))
        log <- file.path(dir, paste0(k, ".time"))
        system2("/usr/bin/time", c("-v", "-o", log, file.path(R.home("bin"), "Rscript"),
                                   "bench/landmarks.R", "one", "landmarks", c$a, "1", out),
                wait = FALSE, stdout = FALSE, stderr = file.path(dir, paste0(k, ".err")),
                env = paste0("R_LIBS=", c$lib))
        log
    }
    done <- function(log) file.exists(log) && any(grepl("Exit status", readLines(log)))
    logs <- character()
    for (k in seq_along(cases)) {
        while (sum(!vapply(logs, done, logical(1))) >= cores) Sys.sleep(1)
        logs[k] <- start(k)
    }
    while (!all(vapply(logs, done, logical(1)))) Sys.sleep(1)
    lapply(seq_along(cases), function(k) {
        tv <- readLines(logs[k])
        val <- function(key) as.numeric(sub(".*: ", "", grep(key, tv, value = TRUE, fixed = TRUE)[1L]))
        r <- readRDS(file.path(dir, paste0(k, ".rds")))
        r$lib <- cases[[k]]$lib
        r$cpu <- val("User time (seconds)") + val("System time (seconds)")
        r$peak_mb <- val("Maximum resident set size (kbytes)") / 1024
        r
    })
}
if (length(args) && args[1L] == "route") {
    load0 <- readLines("/proc/loadavg")
    rows <- run_routes(route_cases(args[2L]), as.integer(Sys.getenv("CORES", "3")))
    saveRDS(rows, Sys.getenv("OUT", "landmarks_route.rds"))
    cat(sprintf("load average at the start: %s; at the end: %s\n", load0,
                readLines("/proc/loadavg")))
    cat("| version | model | n | L | normalized stress | ratio to full | CPU s | of which landmarks' fit + stress | elapsed s | peak MB |\n")
    cat("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n")
    for (r in rows)
        cat(sprintf("| %s | %s | %d | %d | %.6g%s | %s | %.1f | %.1f + %.1f | %.1f | %.0f |\n",
                    if (r$lib == args[2L]) "before" else "this", r$model, r$n, r$L,
                    r$stress.norm,
                    if (is.null(r$estimate)) "" else sprintf(" ± %.1g", r$estimate$se),
                    if (r$n == N && r$model == "box") sprintf("%.4f", r$stress.norm / PLANE_FULL) else "-",
                    r$cpu, r$parts[["fit"]], r$parts[["stress"]], r$elapsed, r$peak_mb))
    quit(save = "no")
}

## The landmarks' fit alone on the table of 10^6 objects of landmarks.md
## (gen_table(10^6): its plane near round), 1000 landmarks drawn after
## set.seed(42) by strata and at random, from twelve starts and from two.
if (length(args) && args[1L] == "million") {
    suppressMessages(library(Tavrex))
    n <- 1e6L
    d <- suppressMessages(idiss(gen_table(n)))
    cat("| landmarks | starts | landmarks' normalized stress | best start |\n|---|---:|---:|---|\n")
    for (rule in c("strata", "random")) {
        set.seed(42)
        lm <- RULES[[rule]](unname(d$centre), 1000L)
        sub <- Tavrex:::subIdiss(d, lm, Tavrex:::tableDiss(d, lm, lm))
        for (k in c(12L, 2L)) {
            f <- suppressMessages(imds(sub, nstart = k, landmarks = FALSE))
            cat(sprintf("| %s | %d | %.6g | %s |\n", rule, k, f$stress.norm,
                        f$starts$init[which.min(f$starts$stress)]))
        }
    }
    quit(save = "no")
}

## The rules on a third shape: the first 10 000 rows of gen_table(10^6)
## (its plane near round, the noise heavier), 1000 landmarks, seeds 1 to 5,
## the route's stress (exact) by rule.
if (length(args) && args[1L] == "round") {
    suppressMessages(library(Tavrex))
    d <- suppressMessages(idiss(gen_table(1e6L)[seq_len(N), ]))
    cases <- expand.grid(seed = 1:5, rule = c("random", "strata"),
                         stringsAsFactors = FALSE)
    rows <- parallel::mclapply(seq_len(nrow(cases)), function(k) {
        set.seed(cases$seed[k])
        lm <- RULES[[cases$rule[k]]](unname(d$centre), 1000L)
        f <- suppressMessages(imds(d, landmarks = lm))
        data.frame(cases[k, ], stress = f$stress.norm,
                   best = f$starts$init[which.min(f$starts$stress)])
    }, mc.cores = as.integer(Sys.getenv("CORES", "3")), mc.preschedule = FALSE)
    r <- do.call(rbind, rows)
    print(r, digits = 6, row.names = FALSE)
    quit(save = "no")
}

parts <- strsplit(Sys.getenv("PARTS", "select starts"), " ")[[1L]]
full <- c(plane = PLANE_FULL,
          mixture = as.numeric(Sys.getenv("MIXTURE_FULL", NA)))
seeds <- function(var, dflt) eval(parse(text = Sys.getenv(var, dflt)))
cases <- list()
if ("select" %in% parts)
    for (tb in names(TABLES)) for (L in c(1000L, 2000L))
        for (r in seeds("RULES", "names(RULES)")) for (s in seeds("SEEDS", "1:5"))
            cases[[length(cases) + 1L]] <- list(tb, r, L, s, "route default", list(), FALSE)
STARTS <- list(`12 starts` = list(nstart = 12), `nstart 1` = list(nstart = 1),
               `nstart 2` = list(nstart = 2), `nstart 3` = list(nstart = 3),
               `nstart 4` = list(nstart = 4),
               torgerson = list(init = "torgerson", nstart = 1))
if ("starts" %in% parts)
    for (tb in names(TABLES)) for (L in seeds("STARTS_L", "2000L"))
        for (st in seeds("STARTS", "names(STARTS)"))
            for (s in seeds("STARTS_SEEDS", "1:3"))
                cases[[length(cases) + 1L]] <- list(tb, "random", L, s, st,
                                                    STARTS[[st]], TRUE)

if (length(args) && args[1L] == "report") {
    ## the tables again from a saved run
    runs <- lapply(args[-1L], readRDS)
    res <- do.call(rbind, runs)
    full <- attr(runs[[1L]], "full")
    if (!is.na(as.numeric(Sys.getenv("MIXTURE_FULL", NA))))
        full[["mixture"]] <- as.numeric(Sys.getenv("MIXTURE_FULL"))
    load0 <- vapply(runs, attr, character(2), "load")
    load0 <- c(paste(load0[1L, ], collapse = "; "),
               paste(load0[2L, ], collapse = "; "))
} else {
    if (is.na(full[["mixture"]])) {
        f <- tempfile(fileext = ".rds")
        system2(file.path(R.home("bin"), "Rscript"),
                c("bench/landmarks_select.R", "full", "mixture", f))
        full[["mixture"]] <- readRDS(f)$stress
    }
    load0 <- c(readLines("/proc/loadavg"), NA)
    rows <- parallel::mclapply(cases, function(a) do.call(run_case, a),
                               mc.cores = as.integer(Sys.getenv("CORES", "3")),
                               mc.preschedule = FALSE)
    res <- do.call(rbind, lapply(rows, as.data.frame))
    load0[2L] <- readLines("/proc/loadavg")
    attr(res, "full") <- full
    attr(res, "load") <- load0
    saveRDS(res, Sys.getenv("OUT", "landmarks_select.rds"))
}
res$ratio <- res$stress / full[res$table]
parts <- intersect(parts, c(if (any(is.na(res$fit))) "select",
                            if (any(is.finite(res$fit))) "starts"))
cat(sprintf("load average at the start: %s; at the end: %s\n", load0[1L],
            load0[2L]))
cat(sprintf("full fits' normalized stress: plane %.6g, mixture %.6g\n",
            full[["plane"]], full[["mixture"]]))

summ <- function(x, by) {
    g <- split(x, by, drop = TRUE)
    do.call(rbind, lapply(names(g), function(k) {
        r <- g[[k]]
        data.frame(key = k, draws = nrow(r), mean = mean(r$ratio),
                   min = min(r$ratio), max = max(r$ratio),
                   pick = mean(r$pick), route = mean(r$route),
                   fit = mean(r$fit))
    }))
}
if ("select" %in% parts) {
    s <- res[is.na(res$fit), ]
    cat("\n| table | L | rule | draws | ratio to full: mean | min | max | CPU s of the pick | CPU s of the route |\n")
    cat("|---|---:|---|---:|---:|---:|---:|---:|---:|\n")
    for (tb in names(TABLES)) for (L in c(1000L, 2000L)) {
        x <- s[s$table == tb & s$L == L, ]
        t <- summ(x, factor(x$rule, levels = names(RULES)))
        cat(sprintf("| %s | %d | %s | %d | %.4f | %.4f | %.4f | %.2f | %.1f |\n",
                    tb, L, t$key, t$draws, t$mean, t$min, t$max, t$pick, t$route),
            sep = "")
    }
}
if ("starts" %in% parts) {
    s <- res[is.finite(res$fit), ]
    cat("\n| table | L | landmarks' fit | starts | draws | ratio to full: mean | min | max | CPU s of the landmarks' fit | CPU s of the route |\n")
    cat("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|\n")
    for (tb in names(TABLES)) for (L in sort(unique(s$L))) {
        x <- s[s$table == tb & s$L == L, ]
        if (!nrow(x)) next
        f <- factor(x$setting, levels = names(STARTS))
        t <- summ(x, f)
        k <- tapply(x$starts, f, max)
        cat(sprintf("| %s | %d | %s | %d | %d | %.4f | %.4f | %.4f | %.1f | %.1f |\n",
                    tb, L, t$key, k[t$key], t$draws, t$mean, t$min, t$max, t$fit,
                    t$route), sep = "")
    }
}
