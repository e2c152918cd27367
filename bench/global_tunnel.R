## Tunneling out of the lowest minimum, probed against the default fit
## (global_base.R's runs): from the default's winner x* (stress f*), tries
## that start at x* shaken and minimise the stress plus a repulsion from
## every minimum met so far, f(x) + f* sum_m exp(-|x - x_m|^2 / (2 r^2)),
## r a share of the configuration's size; each end is then fitted on the
## true stress by the package's L-BFGS-B (both ways of the sizes), and a
## lower one becomes x*. Three processes. Prototype in R over the engine.
## Usage (from bench/): Rscript global_tunnel.R [base.rds] [out.rds] [tries]
args <- commandArgs(trailingOnly = TRUE)
base <- readRDS(if (length(args) >= 1L) args[1L] else "/tmp/global/base.rds")
out <- if (length(args) >= 2L) args[2L] else "/tmp/global/tunnel.rds"
tries <- if (length(args) >= 3L) as.integer(args[3L]) else 12L
## TUNNEL_HEIGHT: the repulsion's height in units of f* (0: shakes alone)
height <- as.numeric(Sys.getenv("TUNNEL_HEIGHT", "1"))
source("global_lib.R")

repelledFit <- function(S, v, poles, height, r, evals) {
    np <- S$n * S$p
    fg <- function(x) {
        g <- stressAt(S, x, gradient = TRUE)
        evals[["n"]] <- evals[["n"]] + 1
        for (m in poles) {
            d <- x - m
            e <- height * exp(-sum(d^2) / (2 * r^2))
            g[1L] <- g[1L] + e
            g[-1L] <- g[-1L] - e * d / r^2
        }
        g
    }
    last <- NULL; at <- NULL
    val <- function(x) { if (!identical(x, at)) { last <<- fg(x); at <<- x }; last }
    lower <- c(rep(-Inf, np), rep(0, length(v) - np))
    stats::optim(v, function(x) val(x)[1L], function(x) val(x)[-1L],
                 method = "L-BFGS-B", lower = lower,
                 control = list(maxit = 2000L, factr = 1e7, lmm = 10L))$par
}

finish <- function(S, v, evals) {
    n <- S$n; p <- S$p
    X <- matrix(v[seq_len(n * p)], n, p)
    s <- v[-seq_len(n * p)]
    size <- if (S$model == "box") matrix(s, n, p) else s
    best <- NULL
    for (way in c("root", "bounded")) {
        f <- polish(S, X, size, way, eps = 1e-7)
        evals[["n"]] <- evals[["n"]] + f$niter + 1
        if (is.null(best) || f$stress.norm < best$stress.norm) best <- f
    }
    best$par <- c(best$conf, best$size)
    best
}

tunnel <- function(S, x, fx, tries, evals) {
    np <- S$n * S$p
    poles <- list(x)
    rho <- c(0.05, 0.1, 0.2, 0.4)
    for (k in seq_len(tries)) {
        X <- matrix(x[seq_len(np)], S$n, S$p)
        spread <- sqrt(mean(sweep(X, 2L, colMeans(X))^2))
        r <- rho[(k - 1L) %% length(rho) + 1L] * spread * sqrt(S$n)
        v <- x
        v[seq_len(np)] <- v[seq_len(np)] + 0.05 * spread * stats::rnorm(np)
        v <- repelledFit(S, v, poles, height * fx, r, evals)
        f <- finish(S, v, evals)
        poles[[length(poles) + 1L]] <- f$par
        if (f$stress.norm < fx * (1 - 1e-5)) {
            x <- f$par; fx <- f$stress.norm
        }
    }
    fx
}

P <- allPanel()
load0 <- readLines("/proc/loadavg")
rows <- probeRows(P, function(pb) {
    S <- setupProblem(pb)
    r <- base$res[[pb$name]]
    if (r$default$stress <= 1e-12) return(NULL)
    evals <- new.env(); evals[["n"]] <- 0
    set.seed(1)
    t <- cpuOf(tunnel(S, r$default$winner, r$default$stress, tries, evals))
    data.frame(name = S$name, variant = sprintf("tunnel%d h%g", tries, height),
               stress = t$value, ratio = t$value / S$best,
               default = r$default$stress / S$best, cpu = t$cpu,
               evaluations = evals[["n"]])
})
saveProbe(rows, out, load0)
