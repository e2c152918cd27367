## The cost of a nested fit (K = 3 levels, boxes and spheres, 2-D) against
## the interval fit of the same objects (its outermost level), at n = 50
## and n = 1000: one evaluation of the stress and gradient in the engine,
## and the default fit imds(). The target is a nested fit of K levels at
## most 1.5 K times the interval fit. CPU seconds (user + system) and
## elapsed, side by side, with the load average before and after.
##   R_LIBS=<library> Rscript bench/nested.R   (writes bench/nested.md)
suppressMessages(library(Tavrex))

## Nested boxes (spheres) of n objects, K levels, with multiplicative noise
## on every level, kept nested.
nested_problem <- function(n, K, model, seed = 1)
{
    set.seed(seed)
    X <- matrix(rnorm(2 * n), n, 2)
    m <- if (model == "box") 2 * n else n
    size <- Reduce(`+`, lapply(seq_len(K), function(k) runif(m, 0.03, 0.1)),
                   accumulate = TRUE)
    d <- lapply(size, function(s)
        if (model == "box") box_dist(X, matrix(s, n, 2)) else sphere_dist(X, s))
    noise <- function() {
        e <- matrix(exp(rnorm(n * n, sd = 0.05)), n)
        e[lower.tri(e)] <- t(e)[lower.tri(e)]
        e
    }
    L <- lapply(d, function(x) x$lower * noise())
    U <- lapply(d, function(x) x$upper * noise())
    for (k in seq_len(K)) {
        U[[k]] <- pmax(U[[k]], L[[k]])
        diag(L[[k]]) <- diag(U[[k]]) <- 0
    }
    for (k in seq_len(K)[-1L]) {
        L[[k]] <- pmin(L[[k]], L[[k - 1L]])
        U[[k]] <- pmax(U[[k]], U[[k - 1L]])
    }
    list(h = hdiss(L, U), lower = L[[K]], upper = U[[K]])
}

cpu <- function(expr, reps = 1L)
{
    t <- system.time(for (r in seq_len(reps)) force(expr()))
    c(cpu = unname(t[["user.self"]] + t[["sys.self"]]) / reps,
      elapsed = unname(t[["elapsed"]]) / reps)
}

load <- function() paste(readLines("/proc/loadavg"), collapse = " ")
K <- 3L
rows <- list()
loadStart <- load()
for (n in c(50L, 1000L)) for (model in c("box", "sphere")) {
    pr <- nested_problem(n, K, model)
    prob <- Tavrex:::nestedProblem(pr$h, NULL, model)
    m <- if (model == "box") 2 * n else n
    par <- c(rnorm(2 * n), rep(0.05, K * m))
    reps <- if (n <= 50L) 20000L else 40L
    e1 <- cpu(function() Tavrex:::engineStress(
        c(par[seq_len(2 * n)], rep(0.15, m)), n, 2L, model, pr$lower,
        pr$upper), reps)
    eK <- cpu(function() Tavrex:::nestedStress(par, prob, 2L), reps)
    fit1 <- fitK <- NULL
    f1 <- cpu(function() fit1 <<- suppressMessages(imds(pr$lower, pr$upper,
                                                        model = model)))
    fK <- cpu(function() fitK <<- suppressMessages(imds(pr$h, model = model)))
    ## evaluations of the stress: the batch's count up to 100 objects, else
    ## the starts' fits
    evals <- function(f) if (!is.null(f$search)) f$search$evaluations
                         else sum(f$starts$niter, na.rm = TRUE)
    rows[[length(rows) + 1L]] <- data.frame(
        n = n, model = model,
        eval_interval_ms = 1000 * e1[["cpu"]], eval_nested_ms = 1000 * eK[["cpu"]],
        eval_ratio = eK[["cpu"]] / e1[["cpu"]],
        fit_interval_s = f1[["cpu"]], fit_nested_s = fK[["cpu"]],
        fit_ratio = fK[["cpu"]] / f1[["cpu"]],
        fit_interval_elapsed = f1[["elapsed"]],
        fit_nested_elapsed = fK[["elapsed"]],
        evals_interval = evals(fit1), evals_nested = evals(fitK))
    print(rows[[length(rows)]])
}
res <- do.call(rbind, rows)
loadEnd <- load()
out <- c("# Nested fits against interval fits",
         "",
         sprintf("Stamp: %s, commit %s, %d cores, threads %d; load at start %s, at end %s",
                 format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
                 system("git rev-parse --short HEAD", intern = TRUE),
                 parallel::detectCores(), imds_threads(), loadStart, loadEnd),
         "",
         sprintf("K = %d levels, 2 dimensions; the interval fit is that of the outermost level. CPU seconds (user + system); one evaluation = stress and gradient in the engine; the fits are imds() with its defaults. Target: ratio <= 1.5 K = %.1f.", K, 1.5 * K),
         "",
         knitr::kable(res, digits = 3), "")
writeLines(out, "bench/nested.md")
cat(out, sep = "\n")
