## The standard scale of a fit. The stress, its gradient and the
## configuration all scale with the dissimilarities, so imds() divides both
## matrices by one positive factor, the root mean square of the lower and
## upper dissimilarities above the diagonal, fits there, and multiplies the
## centres, sizes and distances back. Tolerances, starting sizes and the
## quasi-Newton steps then mean the same whatever the units of the data.

## list(lower, upper, labels, factor) with the scaled matrices. The root mean
## square is taken of values divided by their maximum first, so that it
## neither overflows nor underflows at extreme units. Data whose raw stress
## could not be represented (the sum of squares overflows) are refused.
## With pair weights (diss$weights, normalised to mean 1 over the pairs of
## positive weight) the mean is weighted and pairs of weight zero take no
## part; their entries stay as they are (0) in the scaled matrices.
standardScale <- function(diss)
{
    up <- upper.tri(diss$lower)
    w <- if (is.null(diss$weights)) NULL else diss$weights[up]
    if (!is.null(w))
        up <- up & diss$weights > 0
    L <- diss$lower[up]
    U <- diss$upper[up]
    if (!is.null(w))
        w <- w[w > 0]
    top <- max(U)
    if (!(top > 0))
        argError("upper", "must not be zero for every pair",
                 if (!is.null(w)) " of positive weight")
    rms <- if (is.null(w)) top * sqrt(sum((L / top)^2 + (U / top)^2) / (2 * length(U)))
           else top * sqrt(sum(w * ((L / top)^2 + (U / top)^2)) / (2 * sum(w)))
    if (!is.finite(rms^2 * 2 * length(U)))
        argError("upper", "has dissimilarities whose squares overflow ",
                 "(largest ", format(top, digits = 3), "): divide both ",
                 "matrices by a constant")
    list(lower = diss$lower / rms, upper = diss$upper / rms,
         labels = diss$labels, factor = rms, weights = diss$weights)
}
