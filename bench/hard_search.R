## Pieces of the heavy search for the best known configurations of the hard
## panel (hard_best.R): one start fitted on the standard scale by L-BFGS-B
## over the roots of the sizes (the package's own fitLbfgs) or over the sizes
## themselves with the bound size >= 0, box majorization, and the moves that
## leave a local minimum.
source("hard_problems.R")
TV <- asNamespace("Tavrex")

## The instance on the standard scale, as imds() fits it: sc (scaled
## dissimilarities), norm (the normalising sum), the scaled data boxes and a
## control list for the package's fitters.
setup_instance <- function(pr)
{
    diss <- TV$checkDissPair(pr$d, NULL)
    sc <- TV$standardScale(diss)
    ## the scaled matrices are not stored: the factor is applied on reading
    L <- TV$scaledLower(sc)
    U <- TV$scaledUpper(sc)
    up <- upper.tri(L)
    norm <- sum(L[up]^2 + U[up]^2)
    bounds <- lapply(TV$dataBounds(pr$d), `/`, sc$factor)
    ctl <- list(model = pr$model, method = "lbfgs", relax = TRUE,
                rescale = FALSE, itmax = 10000L, eps = 1e-10, norm = norm,
                verbose = FALSE, print_every = 100L)
    list(pr = pr, diss = diss, sc = sc, norm = norm, bounds = bounds,
         ctl = ctl, n = nrow(sc$lower), p = pr$ndim, model = pr$model)
}

## Stress (on the standard scale, summed over both triangles and halved) and
## its gradient with respect to the centres and the sizes themselves.
## Boxes: a_k = |x_ik - x_jk|, w_k = h_ik + h_jk, g_k = max(a_k - w_k, 0),
## dL = |g|, dU = |a + w|; d dL / d h_ik = -g_k / dL, d dU / d h_ik =
## (a_k + w_k) / dU, and the centre derivatives carry the sign of x_ik - x_jk.
## Spheres: dL = max(D - r_i - r_j, 0), dU = D + r_i + r_j.
size_objective <- function(I)
{
    n <- I$n
    p <- I$p
    L <- TV$scaledLower(I$sc)
    U <- TV$scaledUpper(I$sc)
    diag(L) <- diag(U) <- 0
    np <- n * p
    ic <- seq_len(np)
    norm <- I$norm
    at <- NULL
    val <- NULL
    eval_at <- function(v) {
        if (identical(v, at))
            return(val)
        X <- matrix(v[ic], n, p)
        if (I$model == "box") {
            H <- matrix(v[-ic], n, p)
            S <- G <- Q <- vector("list", p)
            dL2 <- dU2 <- 0
            for (k in seq_len(p)) {
                A <- outer(X[, k], X[, k], "-")
                S[[k]] <- sign(A)
                W <- outer(H[, k], H[, k], "+")
                G[[k]] <- pmax(abs(A) - W, 0)
                Q[[k]] <- abs(A) + W
                dL2 <- dL2 + G[[k]]^2
                dU2 <- dU2 + Q[[k]]^2
            }
            dL <- sqrt(dL2)
            dU <- sqrt(dU2)
            diag(dL) <- diag(dU) <- 0
            rl <- L - dL
            ru <- U - dU
            cl <- ifelse(dL > 0, -2 * rl / dL, 0)
            cu <- ifelse(dU > 0, -2 * ru / dU, 0)
            diag(cl) <- diag(cu) <- 0
            gx <- gh <- matrix(0, n, p)
            for (k in seq_len(p)) {
                gx[, k] <- rowSums((cl * G[[k]] + cu * Q[[k]]) * S[[k]])
                gh[, k] <- rowSums(-cl * G[[k]] + cu * Q[[k]])
            }
            g <- c(gx, gh)
        } else {
            r <- v[-ic]
            sq <- rowSums(X^2)
            D <- sqrt(pmax(outer(sq, sq, "+") - 2 * tcrossprod(X), 0))
            diag(D) <- 0
            R <- outer(r, r, "+")
            dL <- pmax(D - R, 0)
            dU <- D + R
            diag(dL) <- diag(dU) <- 0
            rl <- L - dL
            ru <- U - dU
            on <- (D > R) * 1
            diag(on) <- 0
            iD <- ifelse(D > 0, 1 / D, 0)
            cxy <- (-2 * rl * on - 2 * ru) * iD
            gx <- rowSums(cxy) * X - cxy %*% X
            gr <- rowSums(2 * rl * on - 2 * ru)
            g <- c(gx, gr)
        }
        at <<- v
        val <<- list(f = sum(rl^2 + ru^2) / 2 / norm, g = g / norm)
        val
    }
    list(fn = function(v) eval_at(v)$f, gr = function(v) eval_at(v)$g)
}

## One start fitted by L-BFGS-B over c(conf, sizes) with sizes >= 0: the
## package's fitLbfgs with sizes = "bounded" (the engine's gradient with
## respect to the sizes), or, with obj given, the same over the R objective
## above (a check of the engine's).
fit_bounded <- function(start, I, obj = NULL)
{
    if (is.null(obj)) {
        ctl <- I$ctl
        ctl$sizes <- "bounded"
        f <- tryCatch(TV$fitLbfgs(start, I$sc, ctl), error = function(e) NULL)
        if (is.null(f)) return(NULL)
        return(finish(f$conf, f$size, I))
    }
    np <- I$n * I$p
    v0 <- c(start$conf, pmax(start$size, 0))
    low <- c(rep(-Inf, np), rep(0, length(start$size)))
    res <- stats::optim(v0, obj$fn, obj$gr, method = "L-BFGS-B", lower = low,
                        control = list(maxit = 10000L, factr = 1e-10 /
                                           .Machine$double.eps,
                                       pgtol = 0, lmm = 10L))
    conf <- matrix(res$par[seq_len(np)], I$n, I$p)
    size <- pmax(res$par[-seq_len(np)], 0)
    if (I$model == "box") size <- matrix(size, I$n, I$p)
    finish(conf, size, I)
}

## A configuration with its stress recomputed by the package's evaluators.
finish <- function(conf, size, I)
{
    d <- TV$modelDistances(conf, size, I$model)
    s <- TV$intervalStress(d, TV$scaledLower(I$sc), TV$scaledUpper(I$sc))
    list(conf = conf, size = size, stress.norm = s / I$norm)
}

fit_root <- function(start, I)
{
    f <- tryCatch(TV$fitLbfgs(start, I$sc, I$ctl), error = function(e) NULL)
    if (is.null(f)) return(NULL)
    finish(f$conf, f$size, I)
}

fit_major <- function(start, I, itmax = 20000L)
{
    ctl <- I$ctl
    ctl$method <- "majorization"
    ctl$itmax <- itmax
    ctl$eps <- 1e-12
    f <- tryCatch(TV$fitMajorization(start, I$sc, ctl),
                  error = function(e) NULL)
    if (is.null(f)) return(NULL)
    finish(f$conf, f$size, I)
}

## Moves that leave a local minimum (conf, size) of the standard scale:
## "shake" moves every centre by normal noise of sd `amount` times the
## configuration's rms spread and multiplies the sizes by lognormal noise;
## "grow" gives the collapsed sizes (below 5% of their mean) a random size
## around the mean; "swap" exchanges the centres of two objects.
perturb <- function(best, move, amount, I)
{
    conf <- best$conf
    size <- best$size
    n <- I$n
    spread <- sqrt(mean(sweep(conf, 2L, colMeans(conf))^2))
    m <- mean(size)
    if (move == "shake") {
        conf <- conf + matrix(rnorm(length(conf), sd = amount * spread), n)
        size[] <- size * exp(rnorm(length(size), sd = amount * 2))
    } else if (move == "grow") {
        small <- which(size < 0.05 * m)
        if (!length(small)) small <- sample(length(size), max(1L, length(size) %/% 10L))
        size[small] <- runif(length(small), 0.5 * m, 1.5 * m)
        conf <- conf + matrix(rnorm(length(conf), sd = 0.01 * spread), n)
    } else {
        k <- max(1L, round(amount * 10))
        for (s in seq_len(k)) {
            ij <- sample(n, 2L)
            conf[ij, ] <- conf[rev(ij), ]
            if (I$model == "box") size[ij, ] <- size[rev(ij), ] else size[ij] <- size[rev(ij)]
        }
    }
    list(init = move, conf = conf, size = size)
}
