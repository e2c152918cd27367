## The evaluation engine of the quasi-Newton fits (the package's second
## native library): the stress of a configuration and its whole gradient in
## one pass over the pairs, reading the dissimilarity matrices in place,
## with optional pair weights, on a few threads. The result is the same bit
## for bit whatever the number of threads.

## The engine's routines are called through the addresses of their
## registered symbols (C_tavrex_*$address): the symbol objects name the
## library they come from, TavrexEngine, and R CMD check would take that
## for another package. This file is the only one that calls the engine.
## The sizes of a problem and the settings of a fit go as named lists,
## which the engine reads by name (src/engine/engine_call.cpp, declared in
## call_glue.h); matrices, parameters and flags go as they are.

## The sizes of a problem: n objects in p dimensions of a shape (its code,
## SHAPES in shapes.R, which mirrors the engine's enum Model), and a
## kind's own counts (`levels` = K for nested levels; `sources` = K and
## `weights` = q per source for several sources).
engineDims <- function(n, p, model, ...)
    c(list(n = as.integer(n), p = as.integer(p),
           shape = shape(model)$code), lapply(list(...), as.integer))

## The settings of one L-BFGS-B fit in the engine: the stress divided by
## norm, at most maxit iterations, the relative reduction factr (in units
## of the machine epsilon), LBFGS_MEMORY pairs kept, and with bounded the
## sizes bounded below by zero (else their square roots free).
lbfgsControl <- function(norm, maxit, factr, bounded)
    list(norm = as.double(norm), maxit = as.integer(maxit),
         factr = as.double(factr), lmm = LBFGS_MEMORY,
         bounded = as.integer(bounded))

## c(stress, gradient) of the configuration par = c(centres, sizes) (or
## c(centres, roots of the sizes) with roots = TRUE), for n objects in p
## dimensions. lower and upper are full symmetric n x n double matrices
## (read below the diagonal), weights NULL or such a matrix; scale multiplies
## every dissimilarity. Nothing is checked here: callers check once.
engineStress <- function(par, n, p, model, lower, upper, weights = NULL,
                         scale = 1, roots = FALSE, gradient = TRUE,
                         threads = engineThreads())
    enginePass(engineDims(n, p, model), par, lower, upper, weights, scale,
               roots, gradient, threads)

## One pass of the interval model's engine at par for the problem `dims`
## (engineDims()): c(stress, gradient when asked).
enginePass <- function(dims, par, lower, upper, weights, scale, roots,
                       gradient, threads)
    .Call(C_tavrex_stress$address, dims, par, lower, upper, weights, scale,
          roots, gradient, threads)

## One L-BFGS-B fit of the interval model in the engine from v0 (control
## from lbfgsControl()): optim()'s par, value, convergence and message,
## and the normalized stress of every evaluation (history).
engineLbfgs <- function(dims, v0, lower, upper, weights, scale, roots,
                        threads, control)
    .Call(C_tavrex_lbfgs$address, dims, v0, lower, upper, weights, scale,
          roots, threads, control)

## The default strategy's batch of the interval model on the starts par
## (one a column), with the control list of searchBatch() and the spreads
## of the moves.
engineSearch <- function(dims, par, lower, upper, weights, scale, threads,
                         control, shake)
    .Call(C_tavrex_search$address, dims, par, lower, upper, weights, scale,
          batchThreads(threads), control,
          shake)

## The nested model's pass (c(stress, each level's, gradient)), L-BFGS-B
## fit and batch: as the interval model's, with the levels' lists of
## matrices and the level weights.
engineNestedStress <- function(dims, par, lower, upper, weights,
                               levelWeights, scale, roots, gradient, threads)
    .Call(C_tavrex_nested_stress$address, dims, par, lower, upper, weights,
          levelWeights, scale, roots, gradient, threads)
engineNestedLbfgs <- function(dims, v0, lower, upper, weights, levelWeights,
                              scale, roots, threads, control)
    .Call(C_tavrex_nested_lbfgs$address, dims, v0, lower, upper, weights,
          levelWeights, scale, roots, threads, control)
engineNestedSearch <- function(dims, par, lower, upper, weights,
                               levelWeights, scale, threads, control, shake)
    .Call(C_tavrex_search_nested$address, dims, par, lower, upper, weights,
          levelWeights, scale, batchThreads(threads), control,
          shake)

## The pass (c(stress, each source's, gradient)), bounded L-BFGS-B fit and
## batch of several sources, with the sources' lists of matrices.
engineSourcesStress <- function(dims, par, lower, upper, weights, scale,
                                roots, gradient, threads)
    .Call(C_tavrex_sources_stress$address, dims, par, lower, upper, weights,
          scale, roots, gradient, threads)
engineSourcesLbfgs <- function(dims, v0, lower, upper, weights, scale,
                               threads, control)
    .Call(C_tavrex_sources_lbfgs$address, dims, v0, lower, upper, weights,
          scale, threads, control)
engineSourcesSearch <- function(dims, par, lower, upper, weights, scale,
                                threads, control, shake)
    .Call(C_tavrex_search_sources$address, dims, par, lower, upper, weights,
          scale, batchThreads(threads), control,
          shake)

## list(lower, upper): the n x n distances of a configuration (centres and
## sizes, the sizes as they are), zero diagonal, named by `labels` when given.
engineDistances <- function(conf, size, model, labels = NULL,
                            threads = engineThreads())
    .Call(C_tavrex_distances$address,
          engineDims(nrow(conf), ncol(conf), model),
          c(as.double(conf), as.double(size)), as.integer(threads),
          if (!is.null(labels)) list(labels, labels))

#' Threads of the evaluation engine
#'
#' The quasi-Newton fits (`method = "auto"`, `"lbfgs"`, `"bfgs"`) evaluate
#' the stress and its gradient on several threads when there are enough
#' objects (about 260 or more). The default fit of up to 100 objects also
#' fits its starts, and the moves of its search, several at a time, one on
#' each thread: by default on two threads (fewer when there are fewer, see
#' below), or on as many as were set (the option, the environment variable
#' or `imds_threads()`). On two threads, fits of more than 0.2 s of CPU took
#' about two thirds of their CPU in elapsed time (0.6 for the slowest), for
#' up to a fifth more CPU than on one thread, and fits of a tenth of a
#' second or less the same CPU and time; on eight threads the default fits of tens of objects took 1.4
#' times their CPU, hence two unless more are asked for. The refits of the
#' judging tools ([imds_permtest()], [imds_jackknife()], ...) fit their
#' starts one after another unless the threads were set. The threads of a
#' fit are started once and kept for its evaluations and fits. The result
#' is the same bit for bit whatever the number of threads: the pairs are
#' cut into blocks fixed by the number of objects alone, the blocks' sums
#' are added in a fixed order, and the fits of the starts and moves are
#' taken in the order one thread makes them.
#'
#' The number of threads is, in this order: the option `Tavrex.threads`;
#' the environment variable `TAVREX_NUM_THREADS`; otherwise the number of
#' cores (from [parallel::detectCores()]) up to 8. It is limited to 2 when
#' `R CMD check` limits the cores (`_R_CHECK_LIMIT_CORES_`), to
#' `OMP_THREAD_LIMIT` when that is set, and to 1 inside the workers of a
#' parallel plan of \pkg{future}, where the starts or replicates of a fit
#' already keep the cores busy.
#'
#' @param threads `NULL` to report the current number, or a whole number
#'   (at least 1) to set the option `Tavrex.threads`.
#' @return The number of threads in use (for `threads = NULL`), or,
#'   invisibly, the previous value of the option.
#' @examples
#' imds_threads()
#' old <- imds_threads(1)
#' imds_threads()
#' options(Tavrex.threads = old)
#' @export
imds_threads <- function(threads = NULL)
{
    if (is.null(threads))
        return(engineThreads())
    threads <- checkCount(threads, "threads", 1L, 1024L)
    invisible(options(Tavrex.threads = threads)$Tavrex.threads)
}

## The number of threads for one evaluation (see imds_threads()).
engineThreads <- function()
{
    limit <- function(x, cap) if (is.finite(cap) && cap >= 1) min(x, cap) else x
    n <- getOption("Tavrex.threads")
    if (is.null(n)) {
        env <- suppressWarnings(as.integer(Sys.getenv("TAVREX_NUM_THREADS")))
        n <- if (!is.na(env)) env
             else limit(machineCores(), 8L)
    }
    n <- max(1L, as.integer(n[1L]), na.rm = TRUE)
    check <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
    if (nzchar(check) && check != "false")
        n <- min(n, 2L)
    n <- limit(n, suppressWarnings(as.integer(Sys.getenv("OMP_THREAD_LIMIT"))))
    if (inWorker())
        n <- 1L
    as.integer(n)
}

## The threads of the default strategy's batch of starts and moves. Set by
## the user (the option Tavrex.threads, TAVREX_NUM_THREADS or
## imds_threads()): the engine's number. Otherwise BATCH_THREADS at most
## (within engineThreads(), which keeps to the cores, the check's limit and
## one thread in a worker), and one thread for the refits of the judging
## tools (Tavrex.inner, set by judgeApply()): their fits are short (runs of
## moves of a few milliseconds, which two threads sped up little for a
## quarter more CPU) and a plan of future already spreads them.
batchThreads <- function(threads)
{
    if (threadsSet())
        return(threads)
    if (isTRUE(getOption("Tavrex.inner")))
        return(1L)
    min(as.integer(threads), BATCH_THREADS)
}

## Threads of a default batch. On two threads the panels' fits of more than
## 0.2 s of CPU took 0.66 to 0.68 of their CPU in elapsed time, for 1.01 to
## 1.19 times one thread's CPU (bench/tables.md, threads.md), and the fits
## under 0.15 s the same time within the noise: what a fit costs is not
## known before its search, so every default batch takes two. With more
## threads the moves fitted and then voided grew: on eight, the panels'
## median CPU was 1.4 times one thread's.
BATCH_THREADS <- 2L

## Whether the user set the number of threads.
threadsSet <- function()
    !is.null(getOption("Tavrex.threads")) ||
        !is.na(suppressWarnings(as.integer(Sys.getenv("TAVREX_NUM_THREADS"))))

## The number of cores, asked once per session: detectCores() starts a
## shell on some systems, and a fit asks for every start it runs.
cores <- new.env(parent = emptyenv())
machineCores <- function()
{
    if (is.null(cores$n))
        cores$n <- max(1L, parallel::detectCores(), na.rm = TRUE)
    cores$n
}

## TRUE inside a future worker (set by runStarts() for the starts and
## replicates it sends out).
inWorker <- function() isTRUE(getOption("Tavrex.worker"))

## Checks of one square double matrix, in one pass and without temporaries:
## counts of non-finite, negative and asymmetric off-diagonal entries (the
## pairs whose two entries differ by more than tol of the larger) and of
## non-zero diagonal entries, with the first of each kind as (row, column)
## (NULL for none).
scanMatrix <- function(x, tol)
{
    s <- .Call(C_tavrex_scan_matrix$address, x, as.double(tol))
    n <- nrow(x)
    pos <- function(k) if (k > 0) c((k - 1) %% n + 1, (k - 1) %/% n + 1)
    list(nonFinite = s[1L], negative = s[2L], asymmetric = s[3L],
         diagonal = s[4L], firstNonFinite = pos(s[5L]),
         firstNegative = pos(s[6L]), firstAsymmetric = pos(s[7L]))
}

## Over the pairs i < j of positive weight (read below the diagonal): the
## number of pairs whose lower dissimilarity exceeds the upper one and the
## first of them as (i, j), the number of pairs, the largest upper
## dissimilarity `top` and the weighted sum of (lower/top)^2 + (upper/top)^2.
scanPair <- function(lower, upper, weights = NULL)
{
    s <- .Call(C_tavrex_scan_pair$address, lower, upper, weights)
    n <- nrow(lower)
    first <- if (s[2L] > 0) {
        k <- s[2L] - 1
        sort(c(k %% n + 1, k %/% n + 1))
    }
    list(reversed = s[1L], firstReversed = first, pairs = s[3L], top = s[4L],
         sumSquares = s[5L])
}

## Row sums over j != i of the squared midpoints ((l + u) / 2 * scale)^2 and
## of the half-ranges (u - l) / 2 * scale.
dissRowSums <- function(lower, upper, scale)
{
    r <- .Call(C_tavrex_row_sums$address, lower, upper, as.double(scale))
    list(midSq = r[[1L]], halfRange = r[[2L]])
}

## M Q with M the squared midpoints ((l + u) / 2 * scale)^2, zero diagonal.
midSquareTimes <- function(lower, upper, scale, Q)
    .Call(C_tavrex_mid_square_times$address, lower, upper, as.double(scale),
          Q)

## c(stress, each object's share of it) from the dissimilarities and the
## fitted distances, with pair weights (NULL for 1).
pointStress <- function(lower, upper, weights, lowerDist, upperDist)
    .Call(C_tavrex_point_stress$address, lower, upper, weights, lowerDist,
          upperDist)

## Places m new objects, each on its own, against L fixed boxes or spheres
## (shape "box" or "sphere"): X the L x p fixed centres, size their L x p
## half-widths or L radii, lower and upper the m x L dissimilarities of the
## new objects to them (no NA), weights NULL (all 1) or m x L non-negative
## (0 leaves a pair out; a row without a positive one, or with NaN
## dissimilarities, has nothing to be placed by and comes back NaN). Each
## new object minimises sum_j w (l - dL)^2 + (u - dU)^2 over its centre and
## size by L-BFGS in the engine from the best two of four starts (those of
## predictStarts()); bench/place.md measured the choice.
## Returns list(conf = m x p, size = m x p or m, stress = that sum,
## norm = sum_j w (l^2 + u^2)). A row's result depends on its own data
## alone, bit for bit, whatever the threads and the other rows of the call.
## control: NULL for the engine's settings, or list(fits, maxit, tol,
## memory) to measure others (bench/place.R).
enginePlace <- function(shape, X, size, lower, upper, weights = NULL,
                        control = NULL)
{
    X <- as.matrix(X)
    storage.mode(X) <- "double"
    sphere <- identical(shape, "sphere")
    size <- if (sphere) as.double(size)
            else `storage.mode<-`(as.matrix(size), "double")
    lower <- as.matrix(lower)
    upper <- as.matrix(upper)
    storage.mode(lower) <- storage.mode(upper) <- "double"
    if (!is.null(weights)) {
        weights <- as.matrix(weights)
        storage.mode(weights) <- "double"
    }
    if (!is.null(control))
        control <- list(fits = as.integer(control$fits),
                        maxit = as.integer(control$maxit),
                        tol = as.double(control$tol),
                        memory = as.integer(control$memory))
    place <- function(lo, up, w)
        .Call(C_tavrex_place$address, shape(shape)$code, unname(X),
              unname(size), lo, up, w,
              as.integer(batchThreads(engineThreads())), control)
    lower <- unname(lower)
    upper <- unname(upper)
    weights <- unname(weights)
    m <- nrow(lower)
    if (m <= PLACE_CHUNK)
        return(place(lower, upper, weights))
    ## in chunks of rows, so that an interrupt is heard between two (each
    ## row's result is its own whatever the chunk)
    out <- list(conf = matrix(0, m, ncol(X)),
                size = if (sphere) numeric(m) else matrix(0, m, ncol(X)),
                stress = numeric(m), norm = numeric(m))
    for (from in seq(1L, m, by = PLACE_CHUNK)) {
        k <- from:min(m, from + PLACE_CHUNK - 1L)
        r <- place(lower[k, , drop = FALSE], upper[k, , drop = FALSE],
                   if (!is.null(weights)) weights[k, , drop = FALSE])
        out$conf[k, ] <- r$conf
        if (sphere) out$size[k] <- r$size else out$size[k, ] <- r$size
        out$stress[k] <- r$stress
        out$norm[k] <- r$norm
    }
    out
}

## Rows placed by one call of the engine: about a second of work at
## L = 1000.
PLACE_CHUNK <- 2048L

## list(lower, upper): the box dissimilarities (smallest and largest
## Euclidean distance between the boxes) of the rows of (centreA, halfA)
## (m x q centres and half-widths) to those of (centreB, halfB) (k x q), as
## idiss() computes them (crossBoxDistances()), NA where two rows share no
## variable.
engineCrossDiss <- function(centreA, halfA, centreB, halfB)
{
    dbl <- function(x) `storage.mode<-`(unname(as.matrix(x)), "double")
    .Call(C_tavrex_cross_diss$address, dbl(centreA), dbl(halfA), dbl(centreB),
          dbl(halfB))
}

## c(raw, norm): the interval stress sum (l - dL)^2 + (u - dU)^2 and
## sum (l^2 + u^2) of the configuration (conf n x p, size n x p or n) of
## shape "box" or "sphere", the dissimilarities computed pair by pair from
## the table (centre, half: n x q, as idiss() keeps it), without any n x n
## matrix. pairs NULL for every pair i < j (summed in fixed blocks of rows:
## the sum does not depend on the threads), or a k x 2 matrix of pairs
## (1-based, two different objects each). A pair sharing no variable is
## left out.
engineTableStress <- function(shape, conf, size, centre, half, pairs = NULL)
{
    dbl <- function(x) `storage.mode<-`(unname(as.matrix(x)), "double")
    sphere <- identical(shape, "sphere")
    if (!is.null(pairs)) {
        pairs <- unname(as.matrix(pairs))
        storage.mode(pairs) <- "integer"
    }
    .Call(C_tavrex_table_stress$address, shape(shape)$code, dbl(conf),
          if (sphere) as.double(size) else dbl(size), dbl(centre), dbl(half),
          pairs, as.integer(batchThreads(engineThreads())))
}

## New objects placed in a nested fit by the engine: each new object's
## centre and K nested sizes minimise its own nested stress against the
## fitted shapes (src/engine/nested_place.h), from a few starts by bounded
## L-BFGS, one object at a time on up to `threads` threads; an object's
## result depends neither on the others nor on the threads.
##
## X: the n x p fitted centres; size: K fitted sizes (n x p half-widths or
## n radii, inner level first); lower, upper, weight: K m x n matrices of
## the new objects' dissimilarities and weights (0 leaves a pair out, its
## dissimilarities then 0); levelWeights: K. Returns list(conf (m x p),
## size (list of K: m x p or m), stress (each object's raw nested stress),
## norm (its weighted sum of squared dissimilarities)). Nothing is checked
## here: predict.imds_nested() checks once.
engineNestedPlace <- function(X, size, lower, upper, weight, levelWeights,
                              model, threads = engineThreads())
{
    n <- nrow(X)
    p <- ncol(X)
    K <- length(size)
    m <- nrow(lower[[1L]])
    dbl <- function(x) lapply(x, function(M) {
        M <- as.double(M)
        dim(M) <- NULL
        M
    })
    r <- .Call(C_tavrex_nested_place$address,
               engineDims(n, p, model, levels = K, objects = m),
               as.double(X), dbl(size), dbl(lower), dbl(upper), dbl(weight),
               as.double(levelWeights), as.integer(threads))
    ms <- if (shape(model)$perDimension) p else 1L
    inc <- r$par[-seq_len(p), , drop = FALSE]      # K blocks of ms rows
    run <- matrix(0, ms, m)
    sizes <- lapply(seq_len(K), function(k) {
        run <<- run + inc[(k - 1L) * ms + seq_len(ms), , drop = FALSE]
        if (ms == 1L) run[1L, ] else t(run)
    })
    list(conf = t(r$par[seq_len(p), , drop = FALSE]), size = sizes,
         stress = r$stress, norm = r$norm)
}
