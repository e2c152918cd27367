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
    Lm <- diss$lower
    Um <- diss$upper
    up <- upper.tri(Lm)
    at <- NULL
    d <- NULL
    distancesAt <- function(v) {
        if (!identical(v, at)) {
            at <<- v
            d <<- sphereDistances(matrix(v[ic], n, p), v[-ic]^2)
        }
        d
    }
    fn <- function(v) {
        d <- distancesAt(v)
        sum((Lm[up] - d$lower[up])^2 + (Um[up] - d$upper[up])^2) / norm
    }
    gr <- function(v) {
        d <- distancesAt(v)
        .C("sphgrad", grad = double(np + n), v[ic], v[-ic], as.double(d$centre),
           as.double(d$lower), as.double(d$upper), L, U, nn, pp,
           NAOK = TRUE, PACKAGE = "Tavrex")$grad / norm
    }
    list(fn = fn, gr = gr)
}

## One start fitted by L-BFGS-B. ctl$eps is the relative reduction of the
## normalized stress below which the iterations stop (optim's factr is in
## units of the machine epsilon); ctl$lmm the number of correction pairs.
## The history records the stress at the start and after every iteration.
fitLbfgs <- function(start, diss, ctl)
{
    n <- nrow(start$conf)
    p <- ncol(start$conf)
    np <- n * p
    obj <- stressObjective(diss, n, p, ctl$model, ctl$norm)
    history <- numeric(0)
    gr <- function(v) {
        ## optim asks for the gradient once per iteration, at the point whose
        ## stress it has just evaluated
        history[length(history) + 1L] <<- obj$fn(v)
        obj$gr(v)
    }
    v0 <- c(start$conf, sqrt(start$size))
    control <- list(maxit = ctl$itmax, factr = max(ctl$eps, 0) /
                        .Machine$double.eps, pgtol = 0,
                    lmm = if (is.null(ctl$lmm)) 10L else ctl$lmm)
    if (ctl$verbose)
        control <- c(control, list(trace = 1L, REPORT = ctl$print_every))
    res <- stats::optim(v0, obj$fn, gr, method = "L-BFGS-B", control = control)

    conf <- matrix(res$par[seq_len(np)], n, p)
    root <- res$par[-seq_len(np)]
    size <- if (ctl$model == "sphere") root^2 else matrix(root^2, n, p)
    d <- if (ctl$model == "sphere") sphereDistances(conf, size)
         else boxDistances(conf, size)
    stress <- intervalStress(d, diss$lower, diss$upper)
    history <- history * ctl$norm
    if (!length(history) || stress != history[length(history)])
        history <- c(history, stress)
    list(conf = conf, size = size, lowerDist = d$lower, upperDist = d$upper,
         stress = stress, history = history, niter = length(history) - 1L,
         converged = res$convergence == 0L, evaluations = res$counts[[1L]])
}
