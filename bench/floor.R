## Iteration time of both solvers against the floor set by their
## decompositions. Run once per LAPACK: Rscript floor.R <label>.
##
## Floor: bare dgesvd calls (the solvers' arguments) on the very matrices
## the solver decomposes (one per iteration for spheres, p for boxes): those
## of the first iteration and of every further timed iteration, built from
## the configuration that iteration starts from; and (n <= 200) once more
## with the caches first flushed by passes like the solver's own.
## Iteration time: (T(maxIter = m) - T(maxIter = 0)) / m with eps = -1, so
## every call runs exactly m iterations; T(0) is the start cost (argument
## copies, workspace, first evaluation). The three are measured interleaved,
## repetition by repetition, and medians are taken. Times are CPU seconds of
## the process (steady on a shared machine); wall-clock is kept alongside.
source("common.R")
load_bench()
label <- commandArgs(TRUE)[1]
if (is.na(label)) label <- tolower(lapack_label())
quick <- nzchar(Sys.getenv("TAVREX_BENCH_QUICK"))

## Repetitions (floor, solver) and iterations per timed call, by n.
plan <- data.frame(n = c(50, 100, 200, 500, 1000),
                   reps = c(15, 15, 9, 5, 1),
                   iter_sph = c(60, 20, 6, 2, 1),
                   iter_box = c(30, 10, 3, 1, 1))
if (quick) plan <- plan[plan$n <= 200, ]
## TAVREX_BENCH_SIZES=100,200,500: only these n (the saved table then holds
## only their rows).
sizes <- Sys.getenv("TAVREX_BENCH_SIZES")
if (nzchar(sizes)) plan <- plan[plan$n %in% as.numeric(strsplit(sizes, ",")[[1]]), ]

## The worked examples of the test suite: one iteration on two spheres and
## on two boxes in one dimension, whose results are known exactly.
worked <- function() {
    two <- function(v) matrix(c(0, v, v, 0), 2)
    sph <- .C("mmSph", X = c(0, 4), size = c(1, 1), stress = double(2),
              lo = double(4), up = double(4), two(1), two(7), 0, 0L, 0L,
              2L, 1L, 1L, 0L, PACKAGE = "Tavrex")
    box <- .C("mmBox", X = c(0, 5), size = c(1, 1), stress = double(2),
              lo = double(4), up = double(4), two(2), two(8), 0, 0L, 0L,
              2L, 1L, 1L, 0L, PACKAGE = "Tavrex")
    got <- c(sph$X, sph$size, sph$stress[2], sph$lo[2], sph$up[2],
             box$X, box$size, box$stress[2], box$lo[2], box$up[2])
    want <- c(-2, 2, 13 / 11, 13 / 11, 98 / 121, 18 / 11, 70 / 11,
              -2.5, 2.5, 15 / 13, 15 / 13, 162 / 169, 35 / 13, 95 / 13)
    max(abs(got - want))
}

## CPU seconds spent in dgesvd_ so far and its number of calls, counted by
## build/svdshim.so when the process was started with it preloaded.
in_situ <- function() .C("benchSvdInSitu", out = double(2))$out

## The problem after `iter` iterations, as the next iteration sees it.
advanced <- function(prob, res) {
    prob$X <- matrix(res$X, prob$n)
    if (prob$model == "sphere") prob$radius <- res$size
    else prob$halfWidth <- matrix(res$size, prob$n)
    prob
}

rows <- list()
for (i in seq_len(nrow(plan))) {
    n <- plan$n[i]
    reps <- plan$reps[i]
    ## OpenBLAS at n = 1000 for p = 2 only: the largest sizes cost most of
    ## the run's time, and p changes nothing in the decomposition's order.
    ps <- if (n >= 1000 && label != "reference") 2 else c(2, 3)
    for (p in ps) for (model in c("sphere", "box")) {
        prob <- interval_problem(n, p, model, seed = n + p)
        m <- if (model == "sphere") plan$iter_sph[i] else plan$iter_box[i]
        ## The configurations the m timed iterations start from: without
        ## relaxation or rescaling, iteration t + 1 of one call is iteration
        ## 1 of a call started from the result of iteration t.
        states <- list(prob)
        for (t in seq_len(m - 1))
            invisible(capture.output(states[[t + 1]] <-
                advanced(states[[t]], solve_native(states[[t]], 1))))
        if (n <= 200) {
            invisible(capture.output({
                res <- solve_native(prob, m)
                last <- solve_native(states[[m]], 1)
            }))
            stopifnot(identical(res$X, last$X), identical(res$size, last$size))
        }

        fr <- fe <- t0 <- tm <- NULL
        svd_in <- numeric(0)
        per_matrix <- function(evict = FALSE)
            vapply(states, function(s) sum(floor_times(s, 1, evict = evict)$cpu),
                   numeric(1))
        for (r in seq_len(reps)) {
            fr <- rbind(fr, per_matrix())
            if (n <= 200)
                fe <- rbind(fe, per_matrix(evict = TRUE))
            s0 <- in_situ()
            tm <- rbind(tm, timed(capture.output(res <- solve_native(prob, m))))
            s1 <- in_situ()
            svd_in[r] <- s1[1] - s0[1]
            t0 <- rbind(t0, timed(capture.output(res <- solve_native(prob, 0))))
        }
        ## Floor per iteration: the mean over the m iterations of each
        ## iteration's median decomposition time.
        fl <- mean(apply(fr, 2, median))
        flc <- if (n <= 200) mean(apply(fe, 2, median)) else NA
        fl_first <- median(fr[, 1])
        iter_wall <- (median(tm[, "wall"]) - median(t0[, "wall"])) / m
        iter <- (median(tm[, "cpu"]) - median(t0[, "cpu"])) / m
        ## dgesvd inside the solver, per iteration (NA without the shim).
        svd_solver <- if (s1[1] >= 0) median(svd_in) / m else NA
        rows[[length(rows) + 1]] <- data.frame(
            lapack = label, model = model, n = n, p = p, iter_per_call = m,
            reps = reps, start_s = median(t0[, "cpu"]), iter_s = iter,
            floor_s = fl, floor_first_s = fl_first, floor_evicted_s = flc,
            ratio = iter / fl, ratio_first = iter / fl_first,
            ratio_evicted = iter / flc, iter_wall_s = iter_wall,
            ratio_wall = iter_wall / fl, svd_in_solver_s = svd_solver,
            svd_in_solver_ratio = svd_solver / fl,
            rest_share = 1 - svd_solver / iter)
        cat(sprintf("%-9s %-6s n=%4d p=%d  cpu: iter %9.5f floor %9.5f (first %9.5f, flushed %9.5f) ratio %.3f | dgesvd in solver %9.5f (x%.3f of floor) | wall iter %9.5f\n",
                    label, model, n, p, iter, fl, fl_first, flc, iter / fl,
                    svd_solver, svd_solver / fl, iter_wall))
    }
}
res <- do.call(rbind, rows)
attr(res, "libraries") <- linked_libraries()
invisible(capture.output(werr <- worked()))
attr(res, "worked_error") <- werr
cat("worked example, largest error:", attr(res, "worked_error"), "\n")

## A moderate fit whose result the two LAPACKs can be compared on.
prob <- interval_problem(100, 2, "box", seed = 7)
invisible(capture.output(fit <- solve_native(prob, 100, eps = 0)))
attr(res, "fit100") <- fit[c("X", "size", "stress")]
save_result(res, paste0("floor-", label))
