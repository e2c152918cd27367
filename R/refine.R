#' Refine a landmark fit over every pair of its interval table
#'
#' A fit on landmarks (see the argument `landmarks` of [imds()]) places
#' every object that is not a landmark on its own, against the landmarks
#' only. `imds_refine()` then moves all objects together: a few iterations
#' of limited-memory BFGS on the interval stress over every pair of
#' objects, the sizes kept non-negative, from the placed configuration.
#' Each pair's dissimilarities are computed from the interval table when
#' needed, so nothing `n x n` is formed; the pairs are summed in fixed
#' blocks of rows, so the result is the same bit for bit on any number of
#' threads (option `Tavrex.threads`, see [imds()]).
#'
#' Each iteration costs a little more than one pass over the
#' `n (n - 1) / 2` pairs (3 to 4 s of CPU at 10 000 objects, boxes in 2-D
#' from 5 interval variables). The iterations stop early when the stress
#' falls by less than `tol` times itself in one of them.
#'
#' Under a parallel plan of \pkg{future} with more than one worker
#' (`plan(multisession)` on one machine, `plan(cluster, workers =
#' c("host1", "host2"))` over ssh, \pkg{future.mirai}, or a job scheduler
#' through \pkg{future.batchtools}), and from 10 000 objects on (the
#' option `Tavrex.refineWorkersNobj`), each pass over the pairs goes to
#' the workers through \pkg{future.apply}. The pairs' blocks of rows fall
#' in 12 groups fixed by `n` alone; the groups go in as many sets of
#' consecutive groups as there are workers, each set with only the rows of
#' the table and of the configuration it needs (a group needs the rows of
#' its blocks and every later row), and each worker sums its groups on one
#' thread. The iterations stay in this session, which adds the groups'
#' sums in group order, as one process does: the result is the same bit
#' for bit under any plan and number of workers. Each pass ships the rows
#' again (at 20 000 objects, 5 variables in 2-D, two workers: 2.1 and
#' 1.5 MB out, 4.1 and 2.4 MB back, 0.02 s to write and read against 5 s
#' of each worker's work); on one machine two workers took 1.02 to 1.14
#' times the elapsed time of two threads, three workers 0.75 to 0.77 of
#' it. When a worker fails, or the session is interrupted while the
#' workers sum the pairs, the refinement stops with an error saying so;
#' `fit` is not changed, and nothing is returned.
#' Progress, a step per iteration, is reported through \pkg{progressr} when
#' installed (see [progressr::handlers()]).
#'
#' @param fit a fit of [imds()] on landmarks (boxes or spheres): of an
#'   [idiss()] object with every interval known and no weights, or of
#'   matrices without missing dissimilarities. For matrices (the fit holds
#'   them) the refinement is the fit's own `method = "lbfgs"` from the
#'   placed configuration, over the matrices; for a table, the engine's
#'   pass over the pairs from the table.
#' @param maxit the most iterations, a whole number (0 recomputes the
#'   stress only).
#' @param tol the relative decrease of the stress in one iteration below
#'   which the iterations stop, non-negative.
#' @param verbose `TRUE` to print the stress before and after.
#'
#' @return The fit with its centres and sizes refined, its stress
#'   recomputed over every pair (exactly: the estimate from sampled pairs
#'   is no longer needed), each object's share `spp` and, up to the size
#'   where the fit holds them, its distances; and an element `refined`,
#'   `list(iterations, stress.before, evaluations)`: the iterations taken
#'   (for matrices, at most `maxit` and fewer than the passes), the
#'   normalized stress before and the passes over the pairs.
#'
#' @seealso [imds()] (argument `landmarks`).
#'
#' @examples
#' set.seed(1)
#' x <- matrix(rnorm(300 * 2), 300, 2) %*% matrix(rnorm(6), 2, 3)
#' h <- matrix(runif(300 * 3, 0.05, 0.4), 300, 3)
#' d <- idiss(cbind(x - h, x + h), lower_cols = 1:3, upper_cols = 4:6)
#' fit <- imds(d, landmarks = 40)
#' ref <- imds_refine(fit, maxit = 10)
#' c(placed = fit$stress, refined = ref$stress)
#' @export
imds_refine <- function(fit, maxit = 10, tol = 1e-6, verbose = FALSE)
{
    if (!inherits(fit, "imds") || is.null(fit[["landmarks"]]))
        argError("fit", "must be a fit of imds() on landmarks ",
                 "(imds(..., landmarks = ))")
    data <- fit$data
    table <- inherits(data, "idiss") && !is.null(data$centre) &&
        !anyNA(data$centre) && !anyNA(data$halfwidth) && is.null(fit$weights)
    if (!table && (is.null(fit$lowerDiss) || anyNA(fit$lowerDiss)))
        argError("fit", "must be a fit of an interval table (idiss()) ",
                 "with every interval known, or of matrices without ",
                 "missing dissimilarities")
    maxit <- checkCount(maxit, "maxit", 0L)
    tol <- checkEps(tol, "tol")
    verbose <- checkFlag(verbose, "verbose")
    if (!table)
        return(refineMatrices(fit, maxit, tol, verbose))

    model <- fit$model
    sizeName <- shape(model)$sizeName
    labels <- rownames(fit$conf)
    n <- fit$nobj
    p <- fit$ndim
    ## the table divided by its power of two, as its dissimilarities are
    ## taken (tableScale())
    p2 <- if (is.null(data$tableScale)) 1 else data$tableScale
    dbl <- function(x) `storage.mode<-`(unname(as.matrix(x)), "double")
    S <- unname(fit[[sizeName]])
    code <- shape(model)$code
    centre <- dbl(data$centre) / p2
    half <- dbl(data$halfwidth) / p2
    ## under a plan of several workers the passes go to them (the same
    ## bits); a step of progress per iteration
    evaluate <- if (refineOnWorkers(n)) refineRemote(code, centre, half, n)
    tick <- if (maxit > 0L && requireNamespace("progressr", quietly = TRUE)) {
                progress <- progressr::progressor(steps = maxit)
                function() progress()
            }
    r <- .Call(C_tavrex_refine$address, code, dbl(fit$conf) / p2,
               if (shape(model)$perDimension) dbl(S) / p2
               else as.double(S) / p2,
               centre, half,
               list(maxit = maxit, tol = tol, memory = REFINE_MEMORY),
               as.integer(batchThreads(engineThreads())), evaluate, tick)
    conf <- sweep(r$conf * p2, 2L, colMeans(r$conf * p2))
    dimnames(conf) <- dimnames(fit$conf)
    size <- r$size * p2

    before <- fit$stress.norm
    dense <- !is.null(fit$lowerDist)
    if (dense) {
        ## the result holds its distances: the stress as the route's
        st <- landmarkStress(conf, size, model, TRUE, data, NULL, NULL,
                             TRUE, NULL, labels)
        raw <- st$raw
        norm <- st$norm
        spp <- st$spp
        fit$lowerDist <- st$dist$lower
        fit$upperDist <- st$dist$upper
    } else {
        raw <- finiteStress(r$stress * p2^2)
        norm <- r$stress / r$norm
        spp <- if (r$stress > 0) 100 * r$share / (2 * r$stress)
               else rep(100 / n, n)
    }
    names(spp) <- labels
    fit$conf <- conf
    fit[[sizeName]] <- namedSizes(model, size, labels, colnames(conf))
    fit$stress <- stress1(norm)
    fit$stress.raw <- raw
    fit$stress.norm <- norm
    fit$spp <- spp
    fit$stress.estimate <- NULL
    fit$refined <- list(iterations = r$iterations, stress.before = before,
                        evaluations = r$evaluations)
    if (verbose)
        cat(sprintf("refined: %d iteration(s), %d pass(es) over the pairs; normalized stress %s -> %s\n",
                    r$iterations, r$evaluations, format(before, digits = 4L),
                    format(norm, digits = 4L)))
    fit
}

## The refinement of a landmark fit of matrices (held by the fit): the
## fit's own L-BFGS-B ("lbfgs", on the square roots of the sizes) from its
## configuration, maxit iterations, on the n x n matrices through the
## engine's pass.
refineMatrices <- function(fit, maxit, tol, verbose)
{
    model <- fit$model
    sizeName <- shape(model)$sizeName
    before <- fit$stress.norm
    init <- list(conf = unname(fit$conf))
    init[[sizeName]] <- unname(fit[[sizeName]])
    f <- suppressMessages(imds(fit$lowerDiss, fit$upperDiss, ndim = fit$ndim,
                               model = model, method = "lbfgs",
                               weights = fit$weights, init = init,
                               itmax = max(maxit, 1L),
                               ## L-BFGS-B's test is absolute below 1: the
                               ## tolerance relative to the stress
                               eps = tol * before,
                               landmarks = FALSE),
                          classes = "tavrex_confidence_message")
    if (maxit == 0L)
        f <- fit
    for (e in c("conf", sizeName, "lowerDist", "upperDist", "stress",
                "stress.raw", "stress.norm", "spp"))
        fit[e] <- list(f[[e]])
    fit$stress.estimate <- NULL
    ## optim() counts the passes, not the iterations: at most maxit
    ## iterations, and at most one fewer than the passes
    passes <- if (maxit == 0L) 0L else length(f$history)
    fit$refined <- list(iterations = min(maxit, max(passes - 1L, 0L)),
                        stress.before = before, evaluations = passes)
    if (verbose)
        cat(sprintf("refined: %d iteration(s), %d pass(es) over the pairs; normalized stress %s -> %s\n",
                    fit$refined$iterations, passes, format(before, digits = 4L),
                    format(fit$stress.norm, digits = 4L)))
    fit
}

## The memory of the refinement's L-BFGS (steps kept).
REFINE_MEMORY <- 10L

## Whether the passes of a refinement of n objects go to the workers of
## the plan: under a plan of more than one worker, from
## REFINE_WORKERS_NOBJ objects on (the option Tavrex.refineWorkersNobj).
refineOnWorkers <- function(n)
{
    from <- getOption("Tavrex.refineWorkersNobj", REFINE_WORKERS_NOBJ)
    n >= from && useFuture() && future::nbrOfWorkers() > 1
}

## Objects from which a refinement's passes go to the workers.
## bench/refine.md measured it.
REFINE_WORKERS_NOBJ <- 10000L

## The stress and gradient of a refinement computed by the workers of the
## plan: function(conf, size, gradient) for the engine's L-BFGS
## (tavrex_refine()), which calls it at each evaluation and adds the
## returned groups in group order, as one process does. The groups of
## pairs (tavrex_refine_layout(): their first rows) go in as many sets of
## consecutive groups as there are workers (at most one per group), each
## set with the rows from its first group's first row on: group g needs
## the rows of its blocks and every later row, and nothing before. map:
## NULL for future.apply's future_lapply(), or a function(sets, f) that
## maps f over the sets (lapply() in this process, for the tests), with
## `workers` sets. The option Tavrex.refineFault = k makes the k-th
## evaluation's first set fail in its worker (for the tests of the error
## path).
refineRemote <- function(code, centre, half, n, map = NULL,
                         workers = future::nbrOfWorkers())
{
    n <- as.integer(n)
    rows <- .Call(C_tavrex_refine_layout$address, n)
    G <- length(rows) - 1L
    K <- min(workers, G)
    sets <- unname(split(seq_len(G) - 1L, ceiling(seq_len(G) * K / G)))
    jobs <- lapply(sets, function(g) {
        keep <- seq.int(rows[g[1L] + 1L] + 1L, n)
        list(from = g[1L], to = g[length(g)] + 1L, keep = keep,
             centre = centre[keep, , drop = FALSE],
             half = half[keep, , drop = FALSE])
    })
    fault <- getOption("Tavrex.refineFault")
    count <- 0L
    function(conf, size, gradient) {
        count <<- count + 1L
        send <- lapply(jobs, function(j) {
            j$conf <- conf[j$keep, , drop = FALSE]
            j$size <- if (is.matrix(size)) size[j$keep, , drop = FALSE]
                      else size[j$keep]
            j$keep <- NULL
            j
        })
        send[[1L]]$fault <- identical(as.integer(fault), count)
        gradient <- as.integer(gradient)
        res <- tryCatch(
            if (is.null(map))
                future.apply::future_lapply(send, refineSet, code = code,
                                            n = n, gradient = gradient,
                                            future.chunk.size = 1L)
            else map(send, function(j) refineSet(j, code, n, gradient)),
            error = function(e) {
                ## future.apply turns an interrupt into an error
                if (inherits(e, "FutureInterruptError"))
                    stop("imds_refine(): interrupted while the workers ",
                         "summed the pairs (the fit is not changed)",
                         call. = FALSE)
                stop("imds_refine(): a worker failed while summing the ",
                     "pairs (the fit is not changed): ", conditionMessage(e),
                     call. = FALSE)
            })
        unlist(res, recursive = FALSE, use.names = FALSE)
    }
}

## One set of groups of a refinement's pass, in a worker (refineRemote()).
refineSet <- function(job, code, n, gradient)
{
    old <- options(Tavrex.worker = TRUE)
    on.exit(options(old))
    if (isTRUE(job$fault))
        stop("a fault injected into a worker of the refinement ",
             "(option Tavrex.refineFault)")
    .Call(C_tavrex_refine_groups$address, code, job$conf, job$size,
          job$centre, job$half,
          list(n = n, from = job$from, to = job$to, gradient = gradient),
          as.integer(engineThreads()))
}

## The stress over every pair of the table (centre, half: n x q, divided by
## the table's power of two as the configuration is), its gradient with
## respect to the centres and the sizes, and each object's share:
## list(stress, norm, conf, size, share), as the refinement sees them.
engineTableGradient <- function(shape, conf, size, centre, half)
{
    dbl <- function(x) `storage.mode<-`(unname(as.matrix(x)), "double")
    .Call(C_tavrex_table_gradient$address, shape(shape)$code, dbl(conf),
          if (identical(shape, "sphere")) as.double(size) else dbl(size),
          dbl(centre), dbl(half), as.integer(batchThreads(engineThreads())))
}
