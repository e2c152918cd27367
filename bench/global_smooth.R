## Continuation over a smoothed interval stress, probed against the default
## fit (global_base.R's runs). The stress is made smooth in the two places
## where its minima multiply: every absolute difference |x_ia - x_ja| (and
## the sphere's centre distance) becomes sqrt(d^2 + eps^2) (distance
## smoothing), and the gap max(g, 0) of the smallest distance becomes the
## softplus T log(1 + exp(g / T)), with T = eps. The minimum is followed as
## eps falls by halves from eps0 to 1e-3 (each step an L-BFGS-B fit), then
## finished on the true stress by the package's L-BFGS-B (both ways of the
## sizes, the lower kept). Starts: classical scaling, the lowest distinct
## minima of the starts, and the default's winner with a small eps0 (a
## local smoothing out of the lowest minimum). Three processes.
## Usage (from bench/): Rscript global_smooth.R [base.rds] [out.rds] [variants]
args <- commandArgs(trailingOnly = TRUE)
base <- readRDS(if (length(args) >= 1L) args[1L] else "/tmp/global/base.rds")
out <- if (length(args) >= 2L) args[2L] else "/tmp/global/smooth.rds"
variants <- if (length(args) >= 3L) strsplit(args[3L], ",")[[1L]] else
    c("torgerson", "minima", "winner")
source("global_lib.R")

## Stable softplus and its derivative.
softplus <- function(g, T) pmax(g, 0) + T * log1p(exp(-abs(g) / T))

## The smoothed normalized stress and its gradient over c(centres, sizes).
smoothed <- function(S) {
    n <- S$n; p <- S$p
    L <- S$sc$lower * S$sc$inv
    U <- S$sc$upper * S$sc$inv
    up <- which(upper.tri(L), arr.ind = TRUE)
    I <- up[, 1L]; J <- up[, 2L]
    l <- L[up]; u <- U[up]
    m <- length(I)
    B <- matrix(0, m, n)
    B[cbind(seq_len(m), I)] <- 1
    B[cbind(seq_len(m), J)] <- -1
    A <- abs(B)
    norm <- S$ctl$norm
    function(v, eps, gradient = TRUE) {
        X <- matrix(v[seq_len(n * p)], n, p)
        s <- v[-seq_len(n * p)]
        D <- X[I, , drop = FALSE] - X[J, , drop = FALSE]
        if (S$model == "box") {
            W <- matrix(s, n, p)
            Sw <- W[I, , drop = FALSE] + W[J, , drop = FALSE]
            t <- sqrt(D^2 + eps^2)
            Up <- t + Sw
            dmax <- sqrt(rowSums(Up^2))
            G <- t - Sw
            H <- softplus(G, eps)
            dmin <- sqrt(rowSums(H^2) + eps^2)
            rl <- dmin - l; ru <- dmax - u
            f <- sum(rl^2 + ru^2)
            if (!gradient) return(f / norm)
            fU <- 2 * ru * Up / dmax
            fG <- 2 * rl * H / dmin * stats::plogis(G / eps)
            fD <- (fU + fG) * D / t
            fS <- fU - fG
            gX <- crossprod(B, fD)
            gW <- crossprod(A, fS)
            c(f, gX, gW) / norm
        } else {
            c0 <- sqrt(rowSums(D^2) + eps^2)
            rs <- s[I] + s[J]
            dmax <- c0 + rs
            G <- c0 - rs
            dmin <- softplus(G, eps)
            rl <- dmin - l; ru <- dmax - u
            f <- sum(rl^2 + ru^2)
            if (!gradient) return(f / norm)
            fl <- 2 * rl * stats::plogis(G / eps)
            fu <- 2 * ru
            fc <- fl + fu
            fr <- fu - fl
            gX <- crossprod(B, fc * D / c0)
            gr <- crossprod(A, fr)
            c(f, gX, gr) / norm
        }
    }
}

## One L-BFGS-B fit of the smoothed stress at eps.
smoothFit <- function(S, fs, v, eps, evals) {
    last <- NULL; at <- NULL
    val <- function(x) {
        if (!identical(x, at)) {
            last <<- fs(x, eps); at <<- x
            evals[["n"]] <- evals[["n"]] + 1
        }
        last
    }
    np <- S$n * S$p
    lower <- c(rep(-Inf, np), rep(0, length(v) - np))
    stats::optim(v, function(x) val(x)[1L], function(x) val(x)[-1L],
                 method = "L-BFGS-B", lower = lower,
                 control = list(maxit = 2000L, factr = 1e7, lmm = 10L))$par
}

## The continuation from v: eps0, eps0 / 2, ... down to 1e-3, then the true
## stress in both ways of the sizes.
continuation <- function(S, fs, v, eps0, evals) {
    eps <- eps0
    while (eps >= 1e-3) {
        v <- smoothFit(S, fs, v, eps, evals)
        eps <- eps / 2
    }
    n <- S$n; p <- S$p
    X <- matrix(v[seq_len(n * p)], n, p)
    s <- v[-seq_len(n * p)]
    size <- if (S$model == "box") matrix(s, n, p) else s
    best <- Inf
    for (way in c("root", "bounded")) {
        f <- polish(S, X, size, way)
        evals[["n"]] <- evals[["n"]] + f$niter + 1
        best <- min(best, f$stress.norm)
    }
    best
}

lowestDistinct <- function(m, k) {
    pick <- integer(0)
    for (j in order(m)) if (is.finite(m[j]) && length(pick) < k &&
                            all(abs(m[j] / m[pick] - 1) > 1e-4)) pick <- c(pick, j)
    pick
}

runVariant <- function(S, r, variant, fs) {
    evals <- new.env(); evals[["n"]] <- 0
    t <- cpuOf(switch(variant,
        torgerson = {
            st <- TV$torgersonStart(S$sc, S$p, S$model)
            continuation(S, fs, c(st$conf, st$size), 0.5, evals)
        },
        minima = min(vapply(lowestDistinct(r$starts$minima, 5L), function(j)
            continuation(S, fs, r$starts$par[[j]], 0.1, evals), 0)),
        winner = continuation(S, fs, r$default$winner, 0.05, evals),
        winner2 = continuation(S, fs, r$default$winner, 0.2, evals)))
    data.frame(name = S$name, variant = variant, stress = t$value,
               ratio = t$value / S$best, cpu = t$cpu, evaluations = evals[["n"]])
}

## the smoothed stress at eps -> 0 must be the engine's
check <- function(S, r) {
    fs <- smoothed(S)
    v <- r$default$winner
    a <- fs(v, 1e-9, FALSE); b <- stressAt(S, v)
    stopifnot(abs(a / b - 1) < 1e-6)
    ## and its gradient central differences
    e <- 1e-6; k <- c(1L, length(v))
    g <- fs(v, 0.1)[1L + k]
    fd <- vapply(k, function(i) { h <- replace(numeric(length(v)), i, e)
        (fs(v + h, 0.1, FALSE) - fs(v - h, 0.1, FALSE)) / (2 * e) }, 0)
    stopifnot(max(abs(g - fd)) < 1e-6 * max(1, abs(fd)))
}

P <- allPanel()
load0 <- readLines("/proc/loadavg")
rows <- probeRows(P, function(pb) {
    S <- setupProblem(pb)
    r <- base$res[[pb$name]]
    if (r$default$stress <= 1e-12) return(NULL)
    check(S, r)
    fs <- smoothed(S)
    do.call(rbind, lapply(variants, function(v) runVariant(S, r, v, fs)))
})
saveProbe(rows, out, load0)
