## How the landmark route draws its landmarks. Objects of an interval table
## ("idiss" object) have coordinates, the centres of their boxes: these are
## split into strata by k-means and every stratum gets landmarks in
## proportion to its size, drawn at random within it (proportional
## stratified sampling). A plain random draw leaves some regions of the
## cloud short of landmarks by chance, and the objects placed there against
## landmarks farther away end higher; the strata hold each region to its
## share. Measured at n = 10 000 (boxes in 2-D, bench/landmarks_select.md,
## 15 draws of each): on a table of one cloud and on one of a dense and a
## sparse cluster, the route ended on average at 1.0042 and 1.0050 times the
## full fit's stress with 1000 landmarks by strata, against 1.0077 and
## 1.0108 at random (the strata's worst draws 1.0064 and 1.0077, the random
## ones' 1.0113 and 1.0260), and at 1.0018 and 1.0026 against 1.0033 and
## 1.0040 with 2000; the k-means costs 0.1 s there. k-means++ seeding
## (landmarks drawn far from those already drawn, as max-min does) ended
## at 1.015 to 1.145, and landmarks in proportion to the square root of a
## stratum's size (more in the sparse strata) above the random draw.
##
## Matrices of dissimilarities carry no coordinates: their landmarks are
## drawn at random from all objects. Every draw, the strata's k-means
## included, takes R's generator in the calling process, so set.seed()
## makes the landmarks reproducible whatever the plan.

## Strata of the centres (at most one per landmark).
LANDMARK_STRATA <- 50L

## L landmarks of n objects, sorted: by strata of the rows of `centre`
## (n x q, NA for a missing interval) when given, else at random.
drawLandmarks <- function(n, L, centre = NULL)
{
    if (is.null(centre))
        return(sort(sample.int(n, L)))
    strata <- landmarkStrata(centre, min(LANDMARK_STRATA, L))
    if (is.null(strata))
        return(sort(sample.int(n, L)))
    rows <- split(seq_len(n), strata)
    take <- proportionalCounts(lengths(rows), L)
    sort(unlist(lapply(seq_along(rows), function(h)
        rows[[h]][sample.int(length(rows[[h]]), take[h])]),
        use.names = FALSE))
}

## The stratum of each row of X by k-means with k centres (Hartigan and
## Wong, from centres drawn from R's generator); a missing coordinate is
## taken at its variable's mean. NULL when the rows have fewer than k
## distinct points (k-means cannot start).
landmarkStrata <- function(X, k)
{
    X <- unname(as.matrix(X))
    if (anyNA(X)) {
        m <- colMeans(X, na.rm = TRUE)
        m[is.na(m)] <- 0
        X[is.na(X)] <- m[col(X)[is.na(X)]]
    }
    cl <- tryCatch(suppressWarnings(stats::kmeans(X, k, iter.max = 30L))$cluster,
                   error = function(e) NULL)
    if (is.null(cl)) NULL else as.integer(factor(cl))
}

## L split over strata of the sizes given, in proportion (largest
## remainders, ties to the first stratum). With L below the total no
## stratum gets more than its size: a share x < size with a fraction is
## rounded up to at most ceiling(x) <= size.
proportionalCounts <- function(size, L)
{
    share <- L * size / sum(size)
    take <- floor(share)
    r <- L - sum(take)
    if (r > 0L) {
        up <- order(share - take, decreasing = TRUE)[seq_len(r)]
        take[up] <- take[up] + 1
    }
    as.integer(take)
}
