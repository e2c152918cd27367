## Pair weights and missing dissimilarities.
##
## A pair enters the stress with its weight w_ij: sum_{i<j} w_ij ((L_ij -
## dL_ij)^2 + (U_ij - dU_ij)^2). A pair with a missing bound has weight 0
## and takes no part in anything (stress, normalisation, standard scale,
## starts); its bounds are stored as 0 in the matrices the fit works on. The
## weights are divided by their mean over the pairs of positive weight, so
## that multiplying every weight by one constant changes nothing, not even
## the raw stress. When every pair has weight 1 there is no weights matrix at
## all (NULL): the unweighted code runs as it always did.

## The weights of a fit from the user's weights (NULL or a checked full
## matrix) and the dissimilarities (with NA for missing bounds, as returned
## by checkDissPair(missing = TRUE)). Says how many pairs are missing, and
## refuses a weight graph that falls apart. Returns NULL or the normalised
## n x n matrix with zero diagonal.
fitWeights <- function(weights, diss)
{
    known <- diss$known
    if (is.null(weights) && is.null(known))
        return(NULL)
    n <- nrow(diss$lower)
    up <- upper.tri(diss$lower)
    if (!is.null(known)) {
        naL <- is.na(diss$lower[up])
        naU <- is.na(diss$upper[up])
        both <- sum(naL & naU)
        one <- sum(xor(naL, naU))
        message(sprintf(paste0("imds: %d of %d pairs have missing ",
                               "dissimilarities and take no part in the fit ",
                               "(%d with both bounds missing, %d with one ",
                               "bound missing), the first %s"),
                        both + one, length(naL), both, one,
                        firstPair(!known, diss$labels)))
    }
    W <- if (is.null(weights)) matrix(1, n, n) else weights
    if (!is.null(known))
        W[!known] <- 0
    diag(W) <- 0
    w <- W[up]
    arg <- if (is.null(weights)) "lower" else "weights"
    if (!any(w > 0))
        argError(arg, "leaves no pair with a positive weight and known ",
                 "dissimilarities")
    W <- W / mean(w[w > 0])
    if (all(W[up] == 1))
        return(NULL)
    checkConnected(W, diss$labels, arg)
    W
}

## Groups of objects joined by pairs of positive weight (the connected
## components of the weight graph): an integer vector of group numbers, the
## group of the first object being 1.
weightGroups <- function(W)
{
    n <- nrow(W)
    A <- W > 0
    group <- integer(n)
    k <- 0L
    for (s in seq_len(n)) {
        if (group[s] > 0L)
            next
        k <- k + 1L
        group[s] <- k
        front <- s
        while (length(front)) {
            reach <- which(colSums(A[front, , drop = FALSE]) > 0 & group == 0L)
            group[reach] <- k
            front <- reach
        }
    }
    group
}

## Objects in groups that share no pair of positive weight have no joint
## configuration: the distances between the groups are unconstrained.
checkConnected <- function(W, labels, arg)
{
    group <- weightGroups(W)
    k <- max(group)
    if (k == 1L)
        return(invisible(TRUE))
    size <- tabulate(group, k)
    first <- labels[match(seq_len(k), group)]
    shown <- min(k, 4L)
    argError(arg, "split the objects into ", k, " groups with no pair of ",
             "positive weight and known dissimilarities between them, which ",
             "have no joint configuration: groups of ",
             paste0(size[seq_len(shown)], " (first '", first[seq_len(shown)],
                    "')", collapse = ", "),
             if (k > shown) sprintf(" and %d more", k - shown),
             "; fit the groups separately or give weights that join them")
}

## The weighted sum of squares over the pairs i < j of a matrix of terms.
weightedSum <- function(terms, weights)
{
    up <- upper.tri(terms)
    if (is.null(weights)) sum(terms[up]) else sum(weights[up] * terms[up])
}

## Classical scaling needs every pair. A missing midpoint dissimilarity is
## replaced by the length of the shortest path to it through the pairs of
## positive weight (Floyd-Warshall over the midpoints): by the triangle
## inequality the path is never shorter than the distance of a Euclidean
## configuration that fits the known pairs, and in a well-connected graph
## two steps come close to it. On exact configurations of 30 objects with
## 10% to 50% of the pairs missing this start had 4 to 20 times less stress
## than the mean of the known midpoints in their place
## (bench/missing_start.R). Each intermediate object costs n^2; beyond
## PATH_FILL_NOBJ objects the paths pass only through as many objects,
## evenly spaced, as keep the work that of PATH_FILL_NOBJ objects (at least
## 50; with 250 objects and half the pairs missing, paths through 100 of
## them placed the centres 2.5 times further from the truth than paths
## through all, and through 25 of them 10 times). A pair still without a
## path takes the mean of the known midpoints.
fillMissing <- function(mid, weights)
{
    miss <- weights == 0
    diag(miss) <- FALSE
    if (!any(miss))
        return(mid)
    n <- nrow(mid)
    D <- mid
    D[miss] <- Inf
    diag(D) <- 0
    steps <- if (n <= PATH_FILL_NOBJ) n
             else max(50L, floor(PATH_FILL_NOBJ^3 / n^2))
    for (k in unique(round(seq(1, n, length.out = steps)))) {
        through <- D[, k] + rep(D[k, ], each = n)
        shorter <- through < D
        D[shorter] <- through[shorter]
    }
    far <- !is.finite(D)
    if (any(far))
        D[far] <- mean(mid[!miss & upper.tri(mid)])
    mid[miss] <- D[miss]
    mid
}

## Up to this many objects the shortest paths are exact (about a second).
PATH_FILL_NOBJ <- 500L
