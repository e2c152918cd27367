## Iteration time of both solvers against the floor set by their
## decompositions. Run once per LAPACK: Rscript floor.R <label>.
##
## Floor: bare dgesvd calls (the solvers' arguments) on the matrices the
## solver decomposes in its first iteration (one for spheres, p for boxes),
## and, for a check, on those of its last timed iteration.
## Iteration time: (T(maxIter = m) - T(maxIter = 0)) / m with eps = -1, so
## every call runs exactly m iterations; T(0) is the start cost (argument
## copies, workspace, first evaluation). The three are measured interleaved,
## repetition by repetition, and medians are taken.
source("common.R")
load_bench()
label <- commandArgs(TRUE)[1]
if (is.na(label)) label <- tolower(lapack_label())
quick <- nzchar(Sys.getenv("TAVREX_BENCH_QUICK"))

## Repetitions (floor, solver) and iterations per timed call, by n.
plan <- data.frame(n = c(50, 100, 200, 500, 1000),
                   reps = c(15, 9, 5, 3, 1),
                   iter_sph = c(60, 20, 6, 2, 1),
                   iter_box = c(30, 10, 3, 1, 1))
if (quick) plan <- plan[plan$n <= 200, ]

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
    for (p in c(2, 3)) for (model in c("sphere", "box")) {
        prob <- interval_problem(n, p, model, seed = n + p)
        m <- if (model == "sphere") plan$iter_sph[i] else plan$iter_box[i]
        floor1 <- floorc <- t0 <- tm <- numeric(0)
        invisible(capture.output(solve_native(prob, 1)))   # warm-up
        for (r in seq_len(reps)) {
            floor1 <- rbind(floor1, floor_times(prob, 1)$svd)
            if (n <= 500)
                floorc <- rbind(floorc, floor_times(prob, 1, evict = TRUE)$svd)
            tm[r] <- elapsed(capture.output(res <- solve_native(prob, m)))
            t0[r] <- elapsed(capture.output(res <- solve_native(prob, 0)))
        }
        fl <- sum(apply(floor1, 2, median))
        flc <- if (n <= 500) sum(apply(floorc, 2, median)) else NA
        ## The matrices of the last timed iteration (checked up to n = 500).
        fl_last <- if (n <= 500) {
            pl <- prob
            if (m > 1)
                invisible(capture.output(
                    pl <- advanced(prob, solve_native(prob, m - 1))))
            sum(apply(floor_times(pl, min(reps, 3))$svd, 2, median))
        } else NA
        iter <- (median(tm) - median(t0)) / m
        rows[[length(rows) + 1]] <- data.frame(
            lapack = label, model = model, n = n, p = p, iter_per_call = m,
            reps = reps, start_s = median(t0), iter_s = iter,
            floor_s = fl, floor_last_s = fl_last, floor_evicted_s = flc,
            ratio = iter / fl, ratio_last = iter / fl_last,
            ratio_evicted = iter / flc)
        cat(sprintf("%-9s %-6s n=%4d p=%d  iter %9.5f s  floor %9.5f s (last %9.5f)  ratio %.3f\n",
                    label, model, n, p, iter, fl, fl_last, iter / fl))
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
