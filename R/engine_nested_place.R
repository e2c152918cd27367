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
