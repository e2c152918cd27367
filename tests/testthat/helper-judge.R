# Exact interval dissimilarities of n boxes or spheres with random centres
# and sizes: the fixture of the tests of the tools that judge a fit.
judgeExact <- function(n, model = c("box", "sphere"), ndim = 2L, seed = 1L)
{
    model <- match.arg(model)
    set.seed(seed)
    conf <- matrix(stats::rnorm(n * ndim), n, ndim)
    size <- if (model == "box") matrix(stats::runif(n * ndim, 0.05, 0.3), n, ndim)
            else stats::runif(n, 0.05, 0.3)
    d <- if (model == "box") box_dist(conf, size) else sphere_dist(conf, size)
    start <- if (model == "box") list(conf = conf, halfwidth = size)
             else list(conf = conf, radius = size)
    list(conf = conf, size = size, lower = d$lower, upper = d$upper,
         start = start, model = model)
}

# Random interval dissimilarities: the smaller and the larger of two
# uniform numbers for every pair.
judgeNoise <- function(n, seed = 1L)
{
    set.seed(seed)
    m <- n * (n - 1) / 2
    a <- matrix(stats::runif(2 * m), m, 2)
    L <- U <- matrix(0, n, n)
    L[upper.tri(L)] <- pmin(a[, 1], a[, 2])
    U[upper.tri(U)] <- pmax(a[, 1], a[, 2])
    list(lower = L + t(L), upper = U + t(U))
}
