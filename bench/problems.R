## Problems for the fitting-strategy benchmarks: generated interval
## dissimilarities from known configurations (exact or with noise), interval
## data, and the bundled data sets.
suppressMessages(library(Tavrex))

## Centres N(0, 1), half-widths (or radii) U(0.05, 0.4); the distances of the
## shapes times exp(N(0, sd)) noise on each pair (sd = 0: exact).
gen_problem <- function(n, ndim, model = c("box", "sphere"), sd = 0.1,
                        seed = 1)
{
    model <- match.arg(model)
    set.seed(seed)
    X <- matrix(rnorm(n * ndim), n, ndim)
    d <- if (model == "box")
             box_dist(X, matrix(runif(n * ndim, 0.05, 0.4), n, ndim))
         else sphere_dist(X, runif(n, 0.05, 0.4))
    noise <- matrix(exp(rnorm(n * n, sd = sd)), n)
    noise[lower.tri(noise)] <- t(noise)[lower.tri(noise)]
    lo <- unname(d$lower * noise)
    up <- pmax(unname(d$upper * noise), lo)
    diag(lo) <- diag(up) <- 0
    list(lower = lo, upper = up)
}

## Interval data: n objects, q interval variables with normal midpoints and
## uniform half-ranges; their dissimilarities through idiss().
gen_intervals <- function(n, q, seed = 1)
{
    set.seed(seed)
    mid <- matrix(rnorm(n * q), n, q)
    half <- matrix(runif(n * q, 0.05, 0.5), n, q)
    idiss(mid - half, mid + half)
}

## The panel: name, dissimilarities, model, ndim.
panel <- function()
{
    P <- function(name, d, model, ndim) list(name = name, d = d, model = model,
                                             ndim = ndim)
    list(
        P("oils box", idiss(oils), "box", 2),
        P("oils sphere", idiss(oils), "sphere", 2),
        P("faces box p2", idiss(faces), "box", 2),
        P("faces sphere p2", idiss(faces), "sphere", 2),
        P("faces box p3", idiss(faces), "box", 3),
        P("box exact n20 p2", gen_problem(20, 2, "box", 0, 11), "box", 2),
        P("box noisy n50 p2", gen_problem(50, 2, "box", 0.1, 12), "box", 2),
        P("box noisy n30 p1", gen_problem(30, 1, "box", 0.1, 13), "box", 1),
        P("box noisy n100 p3", gen_problem(100, 3, "box", 0.1, 14), "box", 3),
        P("box noisy n200 p2", gen_problem(200, 2, "box", 0.1, 15), "box", 2),
        P("sphere exact n20 p2", gen_problem(20, 2, "sphere", 0, 16), "sphere", 2),
        P("sphere noisy n50 p3", gen_problem(50, 3, "sphere", 0.1, 17), "sphere", 3),
        P("sphere noisy n40 p1", gen_problem(40, 1, "sphere", 0.1, 18), "sphere", 1),
        P("sphere noisy n200 p2", gen_problem(200, 2, "sphere", 0.1, 19), "sphere", 2),
        P("intervals q2 n40 box p2", gen_intervals(40, 2, 20), "box", 2),
        P("intervals q5 n60 box p2", gen_intervals(60, 5, 21), "box", 2),
        P("intervals q5 n60 sphere p2", gen_intervals(60, 5, 21), "sphere", 2),
        P("box noisy n8 p2", gen_problem(8, 2, "box", 0.2, 22), "box", 2),
        P("intervals q4 n60 box p2", gen_intervals(60, 4, 5), "box", 2),
        P("intervals q3 n40 box p2", gen_intervals(40, 3, 6), "box", 2),
        P("intervals q3 n40 box p1", gen_intervals(40, 3, 6), "box", 1),
        P("box noisy n150 p2 sd0.3", gen_problem(150, 2, "box", 0.3, 23), "box", 2),
        P("box noisy n60 p3 sd0.2", gen_problem(60, 3, "box", 0.2, 24), "box", 3))
}
