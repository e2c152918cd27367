## The limited-memory quasi-Newton method "lbfgs": stats::optim's L-BFGS-B
## (no bounds) on the normalized stress over c(conf, roots of sizes), with the
## analytic gradients of the library. The objective is evaluated hundreds of
## times, so everything it passes to the native routines is converted once
## here, nothing is checked inside it, and the sphere distances computed for
## the stress are kept for the gradient at the same point.

## An objective and its gradient over v = c(conf, roots of the sizes), for
## configurations of n objects in p dimensions. Both are divided by norm.
stressObjective <- function(diss, n, p, model, norm)
{
    np <- n * p
    nn <- as.integer(n)
    pp <- as.integer(p)
    L <- as.double(diss$lower)
    U <- as.double(diss$upper)
    ic <- seq_len(np)
    if (model == "box") {
        fn <- function(v)
            .C("boxobj", stress = double(1), v[ic], v[-ic]^2, L, U, nn, pp,
               NAOK = TRUE, PACKAGE = "Tavrex")$stress / norm
        gr <- function(v)
            .C("boxgrad", grad = double(2L * np), v[ic], v[-ic], L, U, nn, pp,
               NAOK = TRUE, PACKAGE = "Tavrex")$grad / norm
        return(list(fn = fn, gr = gr))
    }
    ## spheres: the distances for the stress are kept for the gradient at the
    ## same point. Centre distances come from the Gram matrix (one BLAS
    ## product); the stress sums both triangles and halves, after taking out
    ## the diagonal, where the upper distance is 2 r_i.
    Lm <- diss$lower
    Um <- diss$upper
    diag(Lm) <- diag(Um) <- 0
    at <- NULL
    d <- NULL
    distancesAt <- function(v) {
        if (!identical(v, at)) {
            at <<- v
            X <- matrix(v[ic], n, p)
            r <- v[-ic]^2
            sq <- rowSums(X^2)
            centre <- sqrt(pmax(outer(sq, sq, "+") - 2 * tcrossprod(X), 0))
            diag(centre) <- 0
            rsum <- outer(r, r, "+")
            lower <- pmax(centre - rsum, 0)
            upper <- centre + rsum
            diag(upper) <- 0
            d <<- list(centre = centre, lower = lower, upper = upper)
        }
        d
    }
    fn <- function(v) {
        d <- distancesAt(v)
        (sum((Lm - d$lower)^2) + sum((Um - d$upper)^2)) / (2 * norm)
    }
    gr <- function(v) {
        d <- distancesAt(v)
        .C("sphgrad", grad = double(np + n), v[ic], v[-ic], d$centre, d$lower,
           d$upper, L, U, nn, pp, NAOK = TRUE, PACKAGE = "Tavrex")$grad / norm
    }
    list(fn = fn, gr = gr)
}

## Smallest square root of a size at the start of a quasi-Newton fit, on the
## standard scale (dissimilarities of root mean square 1).
ROOT_FLOOR <- 1e-5

## Evaluates a call of optim(): an interrupt is signalled as for every
## method, and an error of optim's own (such as a non-finite stress met in a
## line search) becomes an error of class "tavrex_optim_error", which loses
## only its own start when there are several.
runOptim <- function(expr)
{
    tryCatch(expr, interrupt = function(e) signalInterrupt(),
             error = function(e) stop(errorCondition(
                 paste("the quasi-Newton iterations stopped:",
                       conditionMessage(e)),
                 class = "tavrex_optim_error", call = NULL)))
}

## One start fitted by L-BFGS-B. ctl$eps is the relative reduction of the
## normalized stress below which the iterations stop (optim's factr is in
## units of the machine epsilon). The history records the stress at every
## evaluation, the start first.
fitLbfgs <- function(start, diss, ctl)
{
    n <- nrow(start$conf)
    p <- ncol(start$conf)
    np <- n * p
    obj <- stressObjective(diss, n, p, ctl$model, ctl$norm)
    history <- numeric(0)
    lastPar <- NULL
    lastValue <- NA_real_
    fn <- function(v) {
        lastPar <<- v
        lastValue <<- obj$fn(v)
        lastValue
    }
    gr <- function(v) {
        ## L-BFGS-B asks for the gradient at the point whose stress it has
        ## just evaluated: its value is kept, not computed again
        if (!identical(v, lastPar))
            fn(v)
        history[length(history) + 1L] <<- lastValue
        obj$gr(v)
    }
    ## a size of exactly zero would stay zero (the gradient with respect to
    ## its root vanishes there): start it at a negligible positive size
    v0 <- c(start$conf, sqrt(pmax(start$size, ROOT_FLOOR^2)))
    control <- list(maxit = ctl$itmax, factr = ctl$eps / .Machine$double.eps,
                    pgtol = 0, lmm = 10L)
    if (ctl$verbose)
        control <- c(control, list(trace = 1L, REPORT = ctl$print_every))
    res <- runOptim(stats::optim(v0, fn, gr, method = "L-BFGS-B",
                                 control = control))

    conf <- matrix(res$par[seq_len(np)], n, p)
    root <- res$par[-seq_len(np)]
    size <- if (ctl$model == "sphere") root^2 else matrix(root^2, n, p)
    d <- modelDistances(conf, size, ctl$model)
    stress <- intervalStress(d, diss$lower, diss$upper)
    history <- history * ctl$norm
    if (!length(history) || stress != history[length(history)])
        history <- c(history, stress)
    list(conf = conf, size = size, lowerDist = d$lower, upperDist = d$upper,
         stress = stress, history = history, niter = length(history) - 1L,
         converged = res$convergence == 0L)
}
