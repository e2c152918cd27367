## The standard scale of a fit. The stress, its gradient and the
## configuration all scale with the dissimilarities, so imds() divides both
## matrices by one positive factor, the root mean square of the lower and
## upper dissimilarities above the diagonal, fits there, and multiplies the
## centres, sizes and distances back. Tolerances, starting sizes and the
## quasi-Newton steps then mean the same whatever the units of the data.

## list(lower, upper, labels, factor, inv, norm, weights): the matrices as
## they are (the fitting code multiplies each dissimilarity by inv = 1 /
## factor as it reads it, so nothing of size n x n is copied for the scale),
## the factor, and the sum over the pairs of the squared scaled
## dissimilarities, the normalisation of the stress. The root mean square is
## taken of values divided by their maximum first, so that it neither
## overflows nor underflows at extreme units. Data whose raw stress could
## not be represented (the sum of squares overflows, or the mean square
## falls below the smallest normal double) are refused. With pair
## weights (diss$weights, divided by their mean over the pairs of positive
## weight, so that they sum to the number of those pairs) the mean square
## and the normalisation are weighted and the pairs of weight zero take no
## part.
standardScale <- function(diss)
{
    s <- scanPair(diss$lower, diss$upper, diss$weights)
    top <- s$top
    if (!(top > 0))
        argError("upper", "must not be zero for every pair",
                 if (!is.null(diss$weights)) " of positive weight")
    rms <- top * sqrt(s$sumSquares / (2 * s$pairs))
    if (!is.finite(rms^2 * 2 * s$pairs))
        argError("upper", "has dissimilarities whose squares overflow ",
                 "(largest ", format(top, digits = 3), "): divide both ",
                 "matrices by a constant")
    ## the raw stress is in squared units of the data: below the smallest
    ## normal double it would be zero or lose its digits
    if (rms^2 < .Machine$double.xmin)
        argError("upper", "has dissimilarities whose squares underflow ",
                 "(root mean square ", format(rms, digits = 3), "): multiply ",
                 "both matrices by a constant")
    list(lower = diss$lower, upper = diss$upper, labels = diss$labels,
         factor = rms, inv = 1 / rms, norm = s$sumSquares * (top / rms)^2,
         weights = diss$weights)
}

## The dissimilarities on the standard scale as matrices, for the code that
## needs them so (small problems, or once per fit).
scaledLower <- function(diss) scaled(diss$lower, diss)
scaledUpper <- function(diss) scaled(diss$upper, diss)
scaled <- function(x, diss) if (is.null(diss$factor)) x else x / diss$factor

## The factor that takes diss to its standard scale (1 when diss is on it).
dissInv <- function(diss) if (is.null(diss$inv)) 1 else diss$inv
