## Dimension annealing, probed against the default fit (global_base.R's
## runs): a configuration taken into p + k dimensions, fitted there, then
## fitted again under a growing penalty on the extra dimensions (their
## centres about their mean and, for boxes, their half-widths) until they
## vanish, then finished in p dimensions by L-BFGS-B (both ways of the
## sizes, the lower kept). From the default's winner (a stage after the
## search), from the lowest distinct minima of the starts (a stage in place
## of the search) and from classical scaling in more dimensions (a start of
## its own). Three processes. Prototype in R over the engine's stress.
## Usage (from bench/): Rscript global_anneal.R [base.rds] [out.rds] [variants]
args <- commandArgs(trailingOnly = TRUE)
base <- readRDS(if (length(args) >= 1L) args[1L] else "/tmp/global/base.rds")
out <- if (length(args) >= 2L) args[2L] else "/tmp/global/anneal.rds"
variants <- if (length(args) >= 3L) strsplit(args[3L], ",")[[1L]] else
    c("winner1", "winner2", "minima1", "torgerson")
source("global_lib.R")

## c(centres, sizes) of q dimensions from the p of par, the extra centre
## coordinates drawn about 0 at `noise` times the spread, the extra
## half-widths the mean half-width times a uniform factor about 1
widen <- function(S, par, k, noise) {
    n <- S$n; p <- S$p; q <- p + k
    X <- matrix(par[seq_len(n * p)], n, p)
    s <- par[-seq_len(n * p)]
    spread <- sqrt(mean(sweep(X, 2L, colMeans(X))^2))
    X <- cbind(X, matrix(stats::rnorm(n * k, sd = noise * spread), n, k))
    if (S$model == "box") {
        W <- matrix(s, n, p)
        s <- c(W, mean(W) * stats::runif(n * k, 0.5, 1.5))
    }
    c(X, s)
}

## The penalised fit in q dimensions: normalized stress + mu * pen / n,
## pen the squared extra centres (about their mean) and extra half-widths.
penalisedFit <- function(S, par, q, mu, evals, maxit = 3000L) {
    n <- S$n; p <- S$p
    nq <- n * q
    ec <- (n * p + 1L):nq                      # extra centres
    ew <- if (S$model == "box") nq + (n * p + 1L):nq else integer(0)
    cols <- rep(seq_len(q - p), each = n)
    fg <- function(v) {
        g <- stressAt(S, v, q, gradient = TRUE)
        evals[["n"]] <- evals[["n"]] + 1
        e <- v[ec] - ave(v[ec], cols)
        pen <- sum(e^2) + sum(v[ew]^2)
        g[1L] <- g[1L] + mu * pen / n
        g[1L + ec] <- g[1L + ec] + mu * 2 * e / n
        g[1L + ew] <- g[1L + ew] + mu * 2 * v[ew] / n
        g
    }
    last <- NULL; at <- NULL
    val <- function(v) { if (!identical(v, at)) { last <<- fg(v); at <<- v }; last }
    lower <- c(rep(-Inf, nq), rep(0, length(par) - nq))
    r <- stats::optim(par, function(v) val(v)[1L], function(v) val(v)[-1L],
                      method = "L-BFGS-B", lower = lower,
                      control = list(maxit = maxit, factr = 1e5, lmm = 10L))
    r$par
}

extraSize <- function(S, par, q) {
    n <- S$n; p <- S$p; nq <- n * q
    X <- matrix(par[seq_len(nq)], n, q)
    e <- sweep(X[, -(1:p), drop = FALSE], 2L, colMeans(X[, -(1:p), drop = FALSE]))
    w <- if (S$model == "box") matrix(par[-seq_len(nq)], n, q)[, -(1:p)] else 0
    max(abs(e), abs(w))
}

## From c(centres, sizes) in q = p + k dimensions: the penalty grown by
## `grow` from mu0 until the extra dimensions are below 1e-6 of the spread,
## then the p dimensions finished.
annealDown <- function(S, par, q, evals, mu0 = 1e-4, grow = 4) {
    n <- S$n; p <- S$p
    mu <- mu0
    repeat {
        par <- penalisedFit(S, par, q, mu, evals)
        if (extraSize(S, par, q) < 1e-6 || mu > 1e6) break
        mu <- mu * grow
    }
    X <- matrix(par[seq_len(n * q)], n, q)[, 1:p, drop = FALSE]
    s <- par[-seq_len(n * q)]
    size <- if (S$model == "box") matrix(s, n, q)[, 1:p, drop = FALSE] else s
    best <- NULL
    for (way in c("root", "bounded")) {
        f <- polish(S, X, size, way)
        evals[["n"]] <- evals[["n"]] + f$niter + 1
        if (is.null(best) || f$stress.norm < best$stress.norm) best <- f
    }
    best
}

## Fitted in q dimensions without the penalty, then annealed down.
annealFrom <- function(S, par, k, evals, noise = 0.1) {
    q <- S$p + k
    v <- widen(S, par, k, noise)
    v <- penalisedFit(S, v, q, 0, evals)
    annealDown(S, v, q, evals)
}

runVariant <- function(S, r, variant) {
    evals <- new.env(); evals[["n"]] <- 0
    set.seed(1)
    t <- cpuOf(switch(variant,
        winner1 = annealFrom(S, r$default$winner, 1L, evals)$stress.norm,
        winner2 = annealFrom(S, r$default$winner, 2L, evals)$stress.norm,
        minima1 = {
            ## the five lowest distinct minima of the starts, each annealed
            m <- r$starts$minima
            o <- order(m)
            pick <- integer(0)
            for (j in o) if (is.finite(m[j]) && length(pick) < 5L &&
                             all(abs(m[j] / m[pick] - 1) > 1e-4)) pick <- c(pick, j)
            min(vapply(pick, function(j)
                annealFrom(S, r$starts$par[[j]], 1L, evals)$stress.norm, 0))
        },
        torgerson = {
            q <- min(S$n - 1L, 2L * S$p + 2L)
            st <- TV$torgersonStart(S$sc, q, S$model)
            v <- penalisedFit(S, c(st$conf, st$size), q, 0, evals)
            annealDown(S, v, q, evals)$stress.norm
        }))
    data.frame(name = S$name, variant = variant, stress = t$value,
               ratio = t$value / S$best, cpu = t$cpu, evaluations = evals[["n"]])
}

P <- allPanel()
load0 <- readLines("/proc/loadavg")
rows <- probeRows(P, function(pb) {
    S <- setupProblem(pb)
    r <- base$res[[pb$name]]
    if (r$default$stress <= 1e-12) return(NULL)   # exact fits: nothing to gain
    do.call(rbind, lapply(variants, function(v) runVariant(S, r, v)))
})
saveProbe(rows, out, load0)
