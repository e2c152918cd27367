## Writes results.md and scaling.png from the measurements in build/.
build_dir <- "build"
load_result <- function(name) {
    f <- file.path(build_dir, paste0(name, ".rds"))
    if (file.exists(f)) readRDS(f) else NULL
}
ref <- load_result("floor-reference")
ob <- load_result("floor-openblas")
ev <- load_result("evaluators")
fit <- load_result("fit")
mem <- load_result("memory")
par <- load_result("parallel")
cg <- load_result("callgrind")
loads <- if (file.exists(file.path(build_dir, "load.txt")))
    readLines(file.path(build_dir, "load.txt")) else character(0)

fmt <- function(x, d = 3) formatC(x, digits = d, format = "f")
sig <- function(x, d = 3) formatC(x, digits = d, format = "g")
pct <- function(x, d = 1) paste0(formatC(100 * x, digits = d, format = "f"), "%")
met <- function(ok) if (isTRUE(ok)) "**met**" else "**not met**"
table_md <- function(df) {
    c(paste0("| ", paste(names(df), collapse = " | "), " |"),
      paste0("|", paste(rep("---:", ncol(df)), collapse = "|"), "|"),
      apply(df, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |")))
}

cpu <- sub(".*: ", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1])
cores <- length(grep("^processor", readLines("/proc/cpuinfo")))
memtotal <- sub("MemTotal: *", "", grep("^MemTotal", readLines("/proc/meminfo"), value = TRUE))

md <- c("# Tavrex benchmarks", "",
        "Regenerate with `make bench` from the top level (or `make -C bench` with the",
        "package installed). Every figure below comes from the last such run; times",
        "are medians of repetitions, in CPU seconds of the process where the table",
        "says so (the machine is shared with other jobs, see the load average).", "",
        "## Machine", "",
        sprintf("- CPU: %s, %d cores; memory %s", cpu, cores, memtotal),
        sprintf("- %s", R.version.string),
        sprintf("- LAPACK of the main runs: reference LAPACK/BLAS 3.11 (%s)",
                paste(basename(attr(ref, "libraries")), collapse = ", ")),
        if (!is.null(ob)) sprintf("- Second LAPACK (section 6): OpenBLAS (%s)",
                                  paste(basename(attr(ob, "libraries")), collapse = ", ")),
        if (length(loads)) paste0("- Load average: ", paste(loads, collapse = "; ")),
        "")

## --- headlines ------------------------------------------------------------
heads <- character(0)
if (!is.null(ref)) {
    big <- ref[ref$n >= 100, ]
    insitu <- range(ref$svd_in_solver_ratio, na.rm = TRUE)
    heads <- c(heads, sprintf(
        "- Iteration / floor at n >= 100: sphere %s to %s, box %s to %s (target <= 1.05): %s.",
        fmt(min(big$ratio[big$model == "sphere"]), 3), fmt(max(big$ratio[big$model == "sphere"]), 3),
        fmt(min(big$ratio[big$model == "box"]), 3), fmt(max(big$ratio[big$model == "box"]), 3),
        met(all(big$ratio <= 1.05))),
        sprintf("- Iteration / time inside dgesvd in the same calls, n >= 100: sphere %s to %s, box %s to %s; at n = 1000 %s (the n = 1000 floor is a single repetition on a shared machine).",
                fmt(min(1 / (1 - big$rest_share[big$model == "sphere"]))),
                fmt(max(1 / (1 - big$rest_share[big$model == "sphere"]))),
                fmt(min(1 / (1 - big$rest_share[big$model == "box"]))),
                fmt(max(1 / (1 - big$rest_share[big$model == "box"]))),
                paste(fmt(1 / (1 - ref$rest_share[ref$n == 1000])), collapse = ", ")),
        sprintf("- dgesvd runs as fast inside the solvers as alone (in-solver / floor %s to %s): the excess is the solvers' own pass over the pairs, which assembles the majorization matrices (see notes).",
                fmt(insitu[1]), fmt(insitu[2])),
        sprintf("- At n = 50: sphere %s, box %s.",
                paste(fmt(ref$ratio[ref$n == 50 & ref$model == "sphere"]), collapse = " / "),
                paste(fmt(ref$ratio[ref$n == 50 & ref$model == "box"]), collapse = " / ")))
}
if (!is.null(ev)) {
    e2 <- ev[ev$n == 2000, ]
    heads <- c(heads, sprintf(
        "- Evaluators at n = 2000, speed-up over vectorised R through .C: %s (target >= 20): %s.",
        paste(sprintf("%s p=%d x%s", e2$evaluator, e2$p, fmt(e2$speedup, 1)), collapse = ", "),
        met(all(e2$speedup >= 20))),
        "  Part of it is the copies `.C` makes of every argument (for sphgrad about as costly as the whole R computation); the rest is per-pair arithmetic (divisions behind data-dependent branches) against R's whole-matrix operations (see notes).")
}
if (!is.null(fit) && !is.null(fit$outside_share)) {
    f5 <- fit[fit$n == 500, ]
    heads <- c(heads, sprintf(
        "- Whole fit at n = 500, share of time outside the native routines: %s (target < 5%%): %s.",
        paste(sprintf("%s %s", f5$model, pct(f5$outside_share)), collapse = ", "),
        met(all(f5$outside_share < 0.05))))
}
if (!is.null(mem)) {
    heads <- c(heads, sprintf(
        "- Peak memory of a call / (workspace + host vectors): %s (target <= 1.05): %s.",
        paste(sprintf("%s n=%d %s", mem$model, mem$n, fmt(mem$ratio)), collapse = ", "),
        met(all(mem$ratio <= 1.05))))
}
if (!is.null(par) && !is.null(par$speedup)) {
    heads <- c(heads, sprintf(
        "- nstart = 8 on 2 workers: speed-up %s (target >= 1.8): %s.",
        fmt(par$speedup, 2), met(par$speedup >= 1.8)))
}
if (!is.null(ob) && !is.null(ref)) {
    m <- merge(ref, ob, by = c("model", "n", "p"), suffixes = c(".ref", ".ob"))
    heads <- c(heads, sprintf(
        "- OpenBLAS against reference LAPACK, wall-clock iteration time at n >= 200: %s to %s the speed; worked examples within %s.",
        paste0(fmt(min((m$iter_wall_s.ref / m$iter_wall_s.ob)[m$n >= 200]), 2), "x"),
        paste0(fmt(max((m$iter_wall_s.ref / m$iter_wall_s.ob)[m$n >= 200]), 2), "x"),
        sig(max(attr(ref, "worked_error"), attr(ob, "worked_error")), 2)))
}
heads <- c(paste("- What users get from `imds()` (stress reached and seconds,",
                  "against the best configuration known, at sizes up to 2000):",
                  "[strategy.md](strategy.md), from `make -C bench strategy`."),
           heads)
md <- c(md, "## Headlines", "", heads, "")

## --- 1: floor ---------------------------------------------------------------
if (!is.null(ref)) {
    t1 <- ref[order(ref$model, ref$p, ref$n), ]
    md <- c(md, "## 1. Iteration time against the decomposition floor (reference LAPACK)", "",
        "Floor: bare `dgesvd_` calls with the solvers' arguments (jobu = jobvt = 'A',",
        "n x n, lwork = 5n) on the very matrices the solver decomposes (one per",
        "iteration for spheres, one per dimension for boxes, summed), built by the",
        "library's own code in `bench/floor.cpp` from the configuration each timed",
        "iteration starts from; each decomposition works on a fresh copy, and the",
        "copy is timed apart and left out. The floor is the mean over the timed",
        "iterations (`first` uses the first iteration's matrices only: the cost of",
        "`dgesvd` moves by several per cent from one matrix to the next).",
        "Iteration: (T(maxIter = m) - T(maxIter = 0)) / m with eps = -1, so that",
        "every call runs exactly m iterations and the start (argument copies,",
        "workspace, first evaluation) is taken out. `dgesvd in solver` is the time",
        "spent inside `dgesvd_` during those solver calls, counted by a preloaded",
        "wrapper (`bench/svdshim.c`); `rest` is the share of the iteration outside",
        "it. `flushed` (n <= 200) repeats the floor after writing and reading",
        "six n x n matrices, as an iteration does between two decompositions.",
        "Times are CPU seconds of the process (the machine is shared; wall-clock",
        "iteration times agree within a few per cent and are in `build/`).", "",
        table_md(data.frame(
            model = t1$model, n = t1$n, p = t1$p, `m x reps` = paste(t1$iter_per_call, "x", t1$reps),
            `start s` = sig(t1$start_s), `iteration s` = sig(t1$iter_s),
            `floor s` = sig(t1$floor_s), `iter / floor` = fmt(t1$ratio),
            `iter / floor (first)` = fmt(t1$ratio_first),
            `iter / floor (flushed)` = fmt(t1$ratio_evicted),
            `dgesvd in solver / floor` = fmt(t1$svd_in_solver_ratio),
            `rest` = pct(t1$rest_share),
            check.names = FALSE)), "")
}
if (!is.null(cg) && !is.null(cg$decomposition)) {
    md <- c(md, "### Where an iteration goes at n = 50 (callgrind, instructions)", "",
        "One call of 20 iterations, p = 2, instructions counted inside the solver",
        "only. Shares of the solver's instructions:", "",
        table_md(data.frame(
            model = cg$model, `instr / iteration` = format(round(cg$instructions_per_iter), big.mark = ","),
            `dgesvd` = pct(cg$decomposition), `pair pass (assembly)` = pct(cg$pair_pass),
            `solve (pinv)` = pct(cg$solve),
            `evaluation` = pct(cg$evaluation), other = pct(cg$other),
            `instr. ratio` = fmt(1 / cg$decomposition), check.names = FALSE)), "")
}

## --- 2: evaluators -----------------------------------------------------------
if (!is.null(ev)) {
    md <- c(md, "## 2. Evaluators against vectorised R", "",
        "CPU nanoseconds per unordered pair and dimension. `.C` is the routine called",
        "from R as R code calls it (argument copies included); `call alone` is the",
        "same `.C` call made to a routine that does nothing (`benchNoop` in",
        "`bench/kernels.cpp`), i.e. the cost of the copies `.C` makes; `R` is the",
        "same computation in vectorised R (`outer()`, matrix arithmetic, `rowSums`,",
        "`%*%`; see `bench/evaluators.R`), checked equal to the native result.", "",
        table_md(data.frame(
            evaluator = ev$evaluator, n = ev$n, p = ev$p,
            `.C ns` = fmt(ev$native_ns, 2), `call alone ns` = fmt(ev$call_ns, 2),
            `R ns` = fmt(ev$r_ns, 2), `R / .C` = fmt(ev$speedup, 1),
            `R / (.C - call)` = ifelse(ev$native_s > ev$call_s,
                                       fmt(ev$r_s / (ev$native_s - ev$call_s), 1), "-"),
            check.names = FALSE)), "")
}

## --- 3: fits -----------------------------------------------------------------
if (!is.null(fit)) {
    md <- c(md, "## 3. Whole fits", "",
        sprintf("Random interval problems (`interval_problem()` in `bench/common.R`), ndim 2, fitted by %s with",
                fit$via[1]),
        "eps = 1e-6 on the normalized stress and the defaults otherwise (Torgerson",
        "start, relaxed steps). Share outside: Rprof samples (5 ms) not inside the",
        "`.C` call.", "",
        table_md(data.frame(
            model = fit$model, n = fit$n, itmax = fit$itmax, seconds = sig(fit$seconds),
            iterations = fit$niter, converged = fit$converged,
            `normalized stress` = sig(fit$stress_norm),
            `outside native` = pct(fit$outside_share), samples = fit$samples,
            check.names = FALSE)), "")
}

## --- 4: memory ---------------------------------------------------------------
if (!is.null(mem)) {
    md <- c(md, "## 4. Memory", "",
        "Peak resident set of a fresh Rscript (`/usr/bin/time -v`) making one call",
        "with maxIter = 1, minus the peak of the same script without the call",
        "(Tavrex loaded, inputs built). Prescribed: the workspace the solver",
        "obtains (counted from `src/`) plus the host vectors alive during the call",
        "(the two n x n distance vectors the caller creates and the copies `.C`",
        "makes of every argument: 6 n^2 doubles and a few n-vectors). Boxes are run",
        "with p = 1 (the workspace is reused dimension by dimension; p changes it",
        "by 2np doubles, and each dimension costs one more decomposition).", "",
        table_md(data.frame(
            model = mem$model, n = mem$n, p = mem$p,
            `baseline MB` = fmt(mem$baseline_mb, 1), `call peak MB` = fmt(mem$call_peak_mb, 1),
            `delta MB` = fmt(mem$delta_mb, 1), `workspace MB` = fmt(mem$workspace_mb, 1),
            `host MB` = fmt(mem$host_mb, 1), `delta / prescribed` = fmt(mem$ratio),
            check.names = FALSE)), "")
}

## Work of the larger of two equal chunks of starts, as a share of the total,
## and the bound of a greedy one-start-at-a-time split (iterations as work).
chunk_share <- function(iters) {
    it <- as.numeric(strsplit(iters, " ")[[1]])
    half <- ceiling(length(it) / 2)
    max(sum(it[seq_len(half)]), sum(it[-seq_len(half)])) / sum(it)
}
greedy_bound <- function(iters) {
    it <- as.numeric(strsplit(iters, " ")[[1]])
    load <- c(0, 0)
    for (w in it) load[which.min(load)] <- load[which.min(load)] + w
    sum(it) / max(load)
}

## --- 5: parallel ---------------------------------------------------------------
if (!is.null(par)) {
    md <- c(md, "## 5. Several starts in parallel", "")
    if (!is.null(par$speedup)) {
        md <- c(md,
            sprintf("`imds(nstart = 8)`, boxes, n = %d, ndim 2, eps 1e-6, the same seed: one start after",
                    par$n),
            "another (`plan(sequential)`) against `plan(multisession, workers = 2)`,",
            "with the workers started and Tavrex loaded in them before timing.", "",
            sprintf(paste("Each start is its own future (`future.scheduling = Inf`), taken in",
                          "order by whichever worker is free: with the iteration counts below that",
                          "split allows at most %s (two fixed chunks of four, the future.apply",
                          "default, happen to balance to %s here; with other counts they can be",
                          "far worse, a fixed chunk holding the slowest starts)."),
                    fmt(greedy_bound(par$iterations), 2),
                    fmt(1 / chunk_share(par$iterations), 2)), "",
            table_md(data.frame(`sequential s` = fmt(par$sequential_s, 2),
                                `parallel s` = fmt(par$parallel_s, 2),
                                `speed-up` = fmt(par$speedup, 2),
                                `same starts` = par$same_fit,
                                `iterations per start` = par$iterations,
                                check.names = FALSE)), "")
    } else md <- c(md, paste("Skipped:", par$note), "")
}

## --- 6: LAPACK -------------------------------------------------------------------
if (!is.null(ob) && !is.null(ref)) {
    m <- merge(ref, ob, by = c("model", "n", "p"), suffixes = c(".ref", ".ob"))
    m <- m[order(m$model, m$p, m$n), ]
    fa <- attr(ref, "fit100")
    fb <- attr(ob, "fit100")
    dmax <- max(abs(c(fa$X - fb$X, fa$size - fb$size)))
    smax <- max(abs(fa$stress - fb$stress) / fa$stress)
    first <- which(abs(fa$stress - fb$stress) / fa$stress > 1e-12)[1] - 1
    md <- c(md, "## 6. Reference LAPACK against OpenBLAS", "",
        "Section 1 repeated with Debian's OpenBLAS (libopenblas0-pthread), chosen for",
        "the benchmark process only through `R_LD_LIBRARY_PATH` (R's start script puts",
        "`/usr/lib/x86_64-linux-gnu` ahead of a plain `LD_LIBRARY_PATH`, so that one",
        "does not switch it). The system default is not changed.", "",
        table_md(data.frame(
            model = m$model, n = m$n, p = m$p,
            `floor ref s` = sig(m$floor_s.ref), `floor OpenBLAS s` = sig(m$floor_s.ob),
            `iter ref s` = sig(m$iter_s.ref), `iter OpenBLAS s` = sig(m$iter_s.ob),
            `gain (CPU)` = paste0(fmt(m$iter_s.ref / m$iter_s.ob, 2), "x"),
            `iter wall ref s` = sig(m$iter_wall_s.ref), `iter wall OpenBLAS s` = sig(m$iter_wall_s.ob),
            `gain (wall)` = paste0(fmt(m$iter_wall_s.ref / m$iter_wall_s.ob, 2), "x"),
            `iter / floor OpenBLAS` = fmt(m$ratio.ob), check.names = FALSE)), "",
        sprintf(paste("Correctness: the worked examples of the test suite (one iteration on two",
                      "spheres and on two boxes) are within %s (reference) and %s (OpenBLAS) of",
                      "their exact values. A 100-iteration box fit (n = 100, no relaxation) has",
                      "stress histories within %s relative of each other (the first %s",
                      "iterations within 1e-12), and ends with centres and half-widths at most",
                      "%s apart: the two libraries round differently, and the fit carries the",
                      "differences along."),
                sig(attr(ref, "worked_error"), 2), sig(attr(ob, "worked_error"), 2),
                sig(smax, 2), if (is.na(first)) length(fa$stress) - 1 else first,
                sig(dmax, 2)), "")
}

notes <- file.path("notes.md")
if (file.exists(notes)) md <- c(md, readLines(notes))
writeLines(md, "results.md")

## --- scaling.png -------------------------------------------------------------------
if (!is.null(ref)) {
    png("scaling.png", width = 1000, height = 480, res = 100)
    op <- par(mfrow = c(1, 2), mar = c(4.2, 5, 2.5, 1))
    for (model in c("sphere", "box")) {
        d <- ref[ref$model == model, ]
        yl <- range(c(d$iter_s, d$floor_s, if (!is.null(ob)) ob$iter_s[ob$model == model]),
                    na.rm = TRUE)
        plot(NA, xlim = range(d$n), ylim = yl, log = "xy", xlab = "n (objects)",
             ylab = "CPU seconds per iteration", axes = FALSE,
             main = if (model == "sphere") "spheres: 1 dgesvd per iteration"
                    else "boxes: p dgesvd per iteration")
        box()
        axis(1, at = sort(unique(d$n)))
        decades <- 10^(-4:3)
        axis(2, at = decades, labels = format(decades, scientific = FALSE,
                                              drop0trailing = TRUE), las = 1)
        for (p in c(2, 3)) {
            dp <- d[d$p == p, ]
            dp <- dp[order(dp$n), ]
            col <- if (p == 2) "black" else "firebrick"
            lines(dp$n, dp$iter_s, col = col, lwd = 2, type = "o", pch = 19)
            lines(dp$n, dp$floor_s, col = col, lwd = 2, lty = 2, type = "o", pch = 1)
            if (!is.null(ob)) {
                o <- ob[ob$model == model & ob$p == p, ]
                o <- o[order(o$n), ]
                lines(o$n, o$iter_s, col = col, lwd = 1, lty = 3, type = "o", pch = 4)
            }
        }
        legend("topleft", bty = "n", cex = 0.85,
               legend = c("iteration, p = 2", "floor (dgesvd), p = 2",
                          "iteration, p = 3", "floor (dgesvd), p = 3",
                          if (!is.null(ob)) "iteration with OpenBLAS"),
               col = c("black", "black", "firebrick", "firebrick", if (!is.null(ob)) "grey30"),
               lty = c(1, 2, 1, 2, if (!is.null(ob)) 3), pch = c(19, 1, 19, 1, if (!is.null(ob)) 4))
    }
    par(op)
    invisible(dev.off())
}
cat("wrote results.md and scaling.png\n")
