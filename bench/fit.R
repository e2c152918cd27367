## Whole fits as a user runs them: imds() to convergence (eps = 1e-6 on the
## normalized stress), its defaults otherwise (Torgerson start, relaxed
## steps). The share of time outside the native routines comes from Rprof:
## the samples taken outside the .C call.
source("common.R")
quick <- nzchar(Sys.getenv("TAVREX_BENCH_QUICK"))
has_imds <- exists("imds", envir = asNamespace("Tavrex"), inherits = FALSE)

## Iteration limit: the default (1000), except for boxes at n = 500, whose
## full fit (some hundreds of iterations of two 500 x 500 decompositions)
## does not fit in the time of the benchmark run. The work outside the
## native routines is done once per call, so the share measured on a capped
## fit is an upper bound for the full fit.
itmax_for <- function(n, model) if (n >= 500 && model == "box") 25 else 1000

one_fit <- function(prob, itmax) {
    prof <- tempfile()
    Rprof(prof, interval = 0.005)
    t <- elapsed(fit <- imds(prob$lowerDiss, prob$upperDiss, ndim = 2,
                             model = prob$model, eps = 1e-6, itmax = itmax))
    Rprof(NULL)
    ## Stacks, innermost first. runSolver() calls .C through do.call(), so
    ## the native frame shows as "<Anonymous>" directly under do.call.
    stacks <- strsplit(readLines(prof)[-1], " ")
    stacks <- lapply(stacks, function(s) gsub('"', "", s))
    native <- vapply(stacks, function(s)
        s[1] == ".C" || (s[1] == "<Anonymous>" && length(s) > 1 &&
                         s[2] == "do.call" && "runSolver" %in% s), logical(1))
    unlink(prof)
    list(seconds = t, niter = fit$niter, converged = fit$converged,
         stress_norm = fit$stress.norm,
         outside_share = 1 - mean(native), samples = length(native))
}

## Without imds(): the .C call alone, from the problem's random start.
one_call <- function(prob, itmax) {
    t <- elapsed(capture.output(res <- solve_native(prob, itmax, eps = 1e-6 *
        sum(prob$lowerDiss[upper.tri(prob$lowerDiss)]^2 +
            prob$upperDiss[upper.tri(prob$upperDiss)]^2), relax = 1L)))
    it <- sum(res$stress != 0) - 1L
    list(seconds = t, niter = it, converged = it < itmax, stress_norm = NA,
         outside_share = NA, samples = NA)
}

rows <- list()
for (n in if (quick) 100 else c(100, 500)) for (model in c("sphere", "box")) {
    prob <- interval_problem(n, 2, model, seed = 10 + n)
    r <- if (has_imds) one_fit(prob, itmax_for(n, model))
         else one_call(prob, itmax_for(n, model))
    rows[[length(rows) + 1]] <- data.frame(
        model = model, n = n, via = if (has_imds) "imds()" else ".C only",
        itmax = itmax_for(n, model), as.data.frame(r))
    print(rows[[length(rows)]])
}
save_result(do.call(rbind, rows), "fit")
