# Stress functions of a parameter vector theta = c(centres, roots), with
# half-widths or radii equal to the squared roots, and their gradients.
box_problem <- function(n, p, diss) {
    split <- function(theta) list(X = theta[seq_len(n * p)],
                                  s = theta[(n * p + 1):length(theta)])
    list(fn = function(theta) {
        v <- split(theta)
        native_boxobj(v$X, v$s^2, diss$lower, diss$upper, n, p)
    }, gr = function(theta) {
        v <- split(theta)
        native_boxgrad(v$X, v$s, diss$lower, diss$upper, n, p)
    })
}

sphere_problem <- function(n, p, diss) {
    split <- function(theta) list(X = matrix(theta[seq_len(n * p)], n, p),
                                  s = theta[(n * p + 1):length(theta)])
    list(fn = function(theta) {
        v <- split(theta)
        d <- sphere_dists(v$X, v$s^2)
        pair_stress(d$lower, d$upper, diss$lower, diss$upper)
    }, gr = function(theta) {
        v <- split(theta)
        native_sphgrad(v$X, v$s, diss$lower, diss$upper, n, p)
    })
}

test_that("two objects in one dimension give the worked gradient", {
    # centres 0 and 5, roots 1 and 1: L = 3, U = 7 against 2 and 10
    lD <- symmetric(2, 2)
    uD <- symmetric(2, 10)
    expect_equal(native_boxgrad(c(0, 5), c(1, 1), lD, uD), c(4, -4, -16, -16))
    expect_equal(native_sphgrad(c(0, 5), c(1, 1), lD, uD), c(4, -4, -16, -16))
})

test_that("the gradients match central differences of the stress", {
    n <- 6
    p <- 3
    diss <- random_diss(n, seed = 21)
    set.seed(22)
    X <- matrix(rnorm(n * p, sd = 3), n, p)

    # boxes: no gap and no centre difference close to 0 in any dimension
    s <- matrix(runif(n * p, 0.3, 0.9), n, p)
    for (k in seq_len(p)) {
        a <- abs(outer(X[, k], X[, k], "-"))
        w <- outer(s[, k]^2, s[, k]^2, "+")
        off <- row(a) != col(a)
        expect_gt(min(abs(a - w)[off]), 1e-2)
        expect_gt(min(a[off]), 1e-2)
    }
    box <- box_problem(n, p, diss)
    theta <- c(X, s)
    g <- box$gr(theta)
    expect_lte(max(abs(g - central_diff(box$fn, theta, h = 1e-5))) / max(abs(g)), 1e-6)

    # spheres: no pair close to touching
    r <- runif(n, 0.3, 0.9)
    d <- sphere_dists(X, r^2)
    off <- row(d$centre) != col(d$centre)
    expect_gt(min(abs(d$centre - outer(r^2, r^2, "+"))[off]), 1e-2)
    sph <- sphere_problem(n, p, diss)
    theta <- c(X, r)
    g <- sph$gr(theta)
    expect_lte(max(abs(g - central_diff(sph$fn, theta, h = 1e-5))) / max(abs(g)), 1e-6)
})

test_that("degenerate sizes write nothing or zeros", {
    diss <- random_diss(3, seed = 23)
    # nothing written: n <= 0 for both, p <= 0 for boxgrad
    for (size in list(c(0, 2), c(-1, 2), c(3, 0), c(3, -1))) {
        n <- size[1]
        p <- size[2]
        expect_identical(native_boxgrad(numeric(6), numeric(6), diss$lower,
                                        diss$upper, n = n, p = p,
                                        grad = filled(6)), filled(6))
    }
    for (n in c(0, -1))
        expect_identical(native_sphgrad(numeric(6), numeric(3), diss$lower,
                                        diss$upper, n = n, p = 2,
                                        dists = list(centre = 0, lower = 0,
                                                     upper = 0),
                                        grad = filled(6)), filled(6))

    # one object: zeros
    expect_identical(native_boxgrad(matrix(1, 1, 3), matrix(1, 1, 3), 0, 0),
                     rep(0, 6))
    expect_identical(native_sphgrad(matrix(1, 1, 3), 1, 0, 0), rep(0, 4))

    # spheres without dimensions: the n radius entries only
    r <- c(0.5, 0.8, 0.6)
    sph <- sphere_problem(3, 0, diss)
    g <- native_sphgrad(matrix(0, 3, 0), r, diss$lower, diss$upper, p = 0,
                        grad = filled(4))
    expect_identical(g[4], SENTINEL)
    expect_equal(g[1:3], central_diff(sph$fn, r, h = 1e-5), tolerance = 1e-8)
})

test_that("the result does not depend on the initial content of grad", {
    diss <- random_diss(4, seed = 24)
    set.seed(25)
    X <- matrix(rnorm(8), 4)
    s <- matrix(runif(8), 4)
    expect_identical(native_boxgrad(X, s, diss$lower, diss$upper,
                                    grad = rep(NaN, 16)),
                     native_boxgrad(X, s, diss$lower, diss$upper,
                                    grad = rep(1e300, 16)))
    expect_identical(native_sphgrad(X, s[, 1], diss$lower, diss$upper,
                                    grad = rep(NaN, 12)),
                     native_sphgrad(X, s[, 1], diss$lower, diss$upper,
                                    grad = rep(1e300, 12)))
})

test_that("zero roots and coincident centres give exact zeros", {
    diss <- random_diss(4, seed = 26)
    set.seed(27)
    X <- matrix(rnorm(8), 4)
    s <- matrix(runif(8, 0.2, 1), 4)
    s[2, 2] <- 0
    g <- native_boxgrad(X, s, diss$lower, diss$upper)
    expect_identical(g[8 + 2 + 4], 0)

    r <- s[, 1]
    r[3] <- 0
    expect_identical(native_sphgrad(X, r, diss$lower, diss$upper)[8 + 3], 0)

    # two points at the same place: U = 0 is guarded, the pair adds nothing
    expect_identical(native_boxgrad(matrix(1, 2, 2), matrix(0, 2, 2),
                                    symmetric(2, 1), symmetric(2, 2)),
                     rep(0, 8))
    # coincident sphere centres: no centre terms, the radius terms remain
    g <- native_sphgrad(matrix(1, 2, 2), c(1, 1), symmetric(2, 1),
                        symmetric(2, 3))
    expect_identical(g[1:4], rep(0, 4))
    expect_equal(g[5:6], c(-4, -4))
})

test_that("BFGS with the analytic gradients reaches the numerical optimum", {
    n <- 6
    p <- 2
    control <- list(maxit = 2000, reltol = 1e-12)
    diss <- random_diss(n, seed = 4)

    set.seed(4)
    start <- c(rnorm(n * p, sd = 2), runif(n * p, 0.3, 0.9))
    box <- box_problem(n, p, diss)
    exact <- optim(start, box$fn, box$gr, method = "BFGS", control = control)
    numeric <- optim(start, box$fn, method = "BFGS", control = control)
    expect_identical(exact$convergence, 0L)
    expect_equal(exact$value, numeric$value, tolerance = 1e-8)

    start <- c(rnorm(n * p, sd = 2), runif(n, 0.3, 0.9))
    sph <- sphere_problem(n, p, diss)
    exact <- optim(start, sph$fn, sph$gr, method = "BFGS", control = control)
    numeric <- optim(start, sph$fn, method = "BFGS", control = control)
    expect_identical(exact$convergence, 0L)
    expect_equal(exact$value, numeric$value, tolerance = 1e-8)
})
