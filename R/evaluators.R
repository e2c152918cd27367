## Distances, stress and gradients of box and sphere configurations over
## ordinary R matrices, for users who build their own optimisers. The internal
## workers (boxDistances, sphereDistances, ...) skip the checks and are used
## by imds() on values it has already validated.

## Lower and upper distances between boxes (native bidist). The diagonal is 0.
boxDistances <- function(conf, halfwidth)
{
    n <- nrow(conf)
    res <- .C("bidist", X = as.double(conf), halfWidth = as.double(halfwidth),
              lowerDist = double(n * n), upperDist = double(n * n),
              n = as.integer(n), p = as.integer(ncol(conf)),
              PACKAGE = "Tavrex")
    list(lower = matrix(res$lowerDist, n, n), upper = matrix(res$upperDist, n, n))
}

## Lower and upper distances between spheres, with the centre distances.
sphereDistances <- function(conf, radius)
{
    centre <- as.matrix(stats::dist(conf))
    dimnames(centre) <- NULL
    rsum <- outer(radius, radius, "+")
    lower <- pmax(centre - rsum, 0)
    upper <- centre + rsum
    diag(lower) <- diag(upper) <- 0
    list(lower = lower, upper = upper, centre = centre)
}

## The distances of either model: size is the radii or the half-widths
## (list(lower, upper), from the evaluation engine).
modelDistances <- function(conf, size, model)
    engineDistances(conf, size, model)

## Sum over i < j of (lD - L)^2 + (uD - U)^2.
intervalStress <- function(dist, lowerDiss, upperDiss)
{
    up <- upper.tri(lowerDiss)
    sum((lowerDiss[up] - dist$lower[up])^2 + (upperDiss[up] - dist$upper[up])^2)
}

boxStress <- function(conf, halfwidth, lowerDiss, upperDiss)
    .C("boxobj", stress = double(1), X = as.double(conf),
       halfWidth = as.double(halfwidth), lowerDiss = as.double(lowerDiss),
       upperDiss = as.double(upperDiss), n = as.integer(nrow(conf)),
       p = as.integer(ncol(conf)), PACKAGE = "Tavrex")$stress

## Gradient as one vector c(conf, halfwidth roots), the order optim() uses.
boxGradient <- function(conf, root, lowerDiss, upperDiss)
{
    np <- length(conf)
    .C("boxgrad", grad = double(2 * np), X = as.double(conf),
       halfWidthRoot = as.double(root), lowerDiss = as.double(lowerDiss),
       upperDiss = as.double(upperDiss), n = as.integer(nrow(conf)),
       p = as.integer(ncol(conf)), PACKAGE = "Tavrex")$grad
}

## Gradient as one vector c(conf, radius roots).
sphereGradient <- function(conf, root, lowerDiss, upperDiss)
{
    n <- nrow(conf)
    d <- sphereDistances(conf, root^2)
    .C("sphgrad", grad = double(length(conf) + n), X = as.double(conf),
       radiusRoot = as.double(root), centreDist = as.double(d$centre),
       lowerDist = as.double(d$lower), upperDist = as.double(d$upper),
       lowerDiss = as.double(lowerDiss), upperDiss = as.double(upperDiss),
       n = as.integer(n), p = as.integer(ncol(conf)),
       PACKAGE = "Tavrex")$grad
}

## Labels of a configuration's objects: its row names, else 1..n.
confLabels <- function(conf)
{
    labs <- rownames(conf)
    if (is.null(labs)) as.character(seq_len(nrow(conf))) else labs
}

labelled <- function(d, labels)
{
    dn <- list(labels, labels)
    list(lower = structure(d$lower, dimnames = dn),
         upper = structure(d$upper, dimnames = dn))
}

checkEvalConf <- function(conf)
{
    conf <- checkConf(conf, "conf")
    checkNobj(nrow(conf), "conf")
    conf
}

## Dissimilarities for a stress or gradient evaluation: same objects as conf.
checkEvalDiss <- function(lower, upper, n)
{
    d <- checkDissPair(lower, upper)
    if (nrow(d$lower) != n)
        argError("lower", "must have ", n, " objects (the rows of 'conf'), not ",
                 nrow(d$lower))
    d
}

#' Distances, stress and gradients of box and sphere configurations
#'
#' Evaluators of the interval MDS models for use with general-purpose
#' optimisers: the smallest and largest distances between boxes or spheres,
#' the interval stress of a configuration, and its analytic gradient.
#'
#' @param conf numeric matrix of the centres, one row per object (at least
#'   two) and one column per dimension.
#' @param halfwidth non-negative matrix of the box half-widths, of the same
#'   dimensions as `conf`: box \eqn{i} spans \eqn{x_{ik} \pm h_{ik}}{x[i,k] +-
#'   h[i,k]} in dimension \eqn{k}.
#' @param radius non-negative vector of the sphere radii, one per object.
#' @param halfwidth_root,radius_root square roots of the half-widths or radii
#'   (any sign): the gradients are taken with respect to these, so that an
#'   unconstrained optimiser keeps the sizes \eqn{s^2} non-negative.
#' @param lower,upper lower and upper dissimilarities: symmetric non-negative
#'   matrices or `"dist"` objects with `lower <= upper`; or, as `lower` with
#'   `upper = NULL`, one `"idiss"` object or a list with elements `lower` and
#'   `upper` (such as the result of `box_dist()`). Only the pairs \eqn{i <
#'   j} enter the stress.
#'
#' @details For boxes, with \eqn{a_k = |x_{ik} - x_{jk}|}{a_k = |x[i,k] -
#'   x[j,k]|} and \eqn{w_k = h_{ik} + h_{jk}}{w_k = h[i,k] + h[j,k]}, the
#'   smallest distance is \eqn{\sqrt{\sum_k \max(a_k - w_k, 0)^2}}{sqrt(sum_k
#'   max(a_k - w_k, 0)^2)} and the largest \eqn{\sqrt{\sum_k (a_k +
#'   w_k)^2}}{sqrt(sum_k (a_k + w_k)^2)}. For spheres with centre distance
#'   \eqn{d} they are \eqn{\max(d - r_i - r_j, 0)} and \eqn{d + r_i + r_j}.
#'
#'   The interval stress is \eqn{\sum_{i<j} (\delta^L_{ij} - d^L_{ij})^2 +
#'   (\delta^U_{ij} - d^U_{ij})^2}{sum_{i<j} (lower_ij - dmin_ij)^2 +
#'   (upper_ij - dmax_ij)^2}, the raw stress that [imds()] minimises.
#'
#'   The gradients are with respect to the centres and to the square roots
#'   \eqn{s} of the sizes (half-width or radius \eqn{= s^2}). Where a lower
#'   distance is zero its term is flat and contributes nothing; where two
#'   centres coincide the direction of the centre derivative is undefined and
#'   the box gradient takes it as zero. `c(g$conf, g$halfwidth_root)` (or
#'   `c(g$conf, g$radius_root)`) is the gradient of a function of the vector
#'   `c(conf, halfwidth_root)`, the layout to use with [stats::optim()].
#'
#' @return `box_dist()` and `sphere_dist()`: a list with the `n x n` matrices
#'   `lower` and `upper` of smallest and largest distances (zero diagonal,
#'   named by the row names of `conf`). `box_stress()` and `sphere_stress()`:
#'   the interval stress, a single number. `box_grad()`: a list with matrices
#'   `conf` and `halfwidth_root`, the derivatives with respect to each;
#'   `sphere_grad()`: a list with the matrix `conf` and the vector
#'   `radius_root`.
#'
#' @references P. J. F. Groenen, S. Winsberg, O. Rodriguez and E. Diday
#'   (2006). I-Scal: Multidimensional scaling of interval dissimilarities.
#'   *Computational Statistics and Data Analysis*, 51, 360--378.
#'
#' @seealso [imds()], which fits either model.
#'
#' @examples
#' set.seed(1)
#' conf <- matrix(rnorm(16), 8, 2)
#' hw <- matrix(runif(16, 0, 0.3), 8, 2)
#' d <- box_dist(conf, hw)
#' box_stress(conf, hw, d$lower, d$upper)    # 0: the distances fit exactly
#'
#' # minimise the box stress with optim() from a perturbed start
#' n <- nrow(conf)
#' f <- function(v) box_stress(matrix(v[1:16], n), matrix(v[17:32]^2, n),
#'                             d$lower, d$upper)
#' g <- function(v) unlist(box_grad(matrix(v[1:16], n), matrix(v[17:32], n),
#'                                  d$lower, d$upper), use.names = FALSE)
#' v0 <- c(conf + rnorm(16, sd = 0.2), sqrt(hw) + 0.1)
#' res <- optim(v0, f, g, method = "BFGS")
#' c(start = f(v0), end = res$value)
#'
#' r <- runif(8, 0, 0.3)
#' s <- sphere_dist(conf, r)
#' sphere_stress(conf, r * 1.1, s$lower, s$upper)
#' str(sphere_grad(conf, sqrt(r), s$lower, s$upper))
#' @name evaluators
NULL

#' @rdname evaluators
#' @export
box_dist <- function(conf, halfwidth)
{
    conf <- checkEvalConf(conf)
    halfwidth <- checkSizes(halfwidth, "halfwidth", nrow(conf), ncol(conf))
    labelled(boxDistances(conf, halfwidth), confLabels(conf))
}

#' @rdname evaluators
#' @export
box_stress <- function(conf, halfwidth, lower, upper = NULL)
{
    conf <- checkEvalConf(conf)
    halfwidth <- checkSizes(halfwidth, "halfwidth", nrow(conf), ncol(conf))
    d <- checkEvalDiss(lower, upper, nrow(conf))
    boxStress(conf, halfwidth, d$lower, d$upper)
}

#' @rdname evaluators
#' @export
box_grad <- function(conf, halfwidth_root, lower, upper = NULL)
{
    conf <- checkEvalConf(conf)
    root <- checkSizes(halfwidth_root, "halfwidth_root", nrow(conf),
                       ncol(conf), roots = TRUE)
    d <- checkEvalDiss(lower, upper, nrow(conf))
    g <- boxGradient(conf, root, d$lower, d$upper)
    np <- length(conf)
    list(conf = structure(g[seq_len(np)], dim = dim(conf),
                          dimnames = dimnames(conf)),
         halfwidth_root = structure(g[np + seq_len(np)], dim = dim(conf),
                                    dimnames = dimnames(conf)))
}

#' @rdname evaluators
#' @export
sphere_dist <- function(conf, radius)
{
    conf <- checkEvalConf(conf)
    radius <- checkSizes(radius, "radius", nrow(conf))
    labelled(sphereDistances(conf, radius), confLabels(conf))
}

#' @rdname evaluators
#' @export
sphere_stress <- function(conf, radius, lower, upper = NULL)
{
    conf <- checkEvalConf(conf)
    radius <- checkSizes(radius, "radius", nrow(conf))
    d <- checkEvalDiss(lower, upper, nrow(conf))
    intervalStress(sphereDistances(conf, radius), d$lower, d$upper)
}

#' @rdname evaluators
#' @export
sphere_grad <- function(conf, radius_root, lower, upper = NULL)
{
    conf <- checkEvalConf(conf)
    root <- checkSizes(radius_root, "radius_root", nrow(conf), roots = TRUE)
    d <- checkEvalDiss(lower, upper, nrow(conf))
    g <- sphereGradient(conf, root, d$lower, d$upper)
    np <- length(conf)
    list(conf = structure(g[seq_len(np)], dim = dim(conf),
                          dimnames = dimnames(conf)),
         radius_root = g[np + seq_len(nrow(conf))])
}
