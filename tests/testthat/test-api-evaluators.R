# The evaluators over R matrices: layout of their results and gradients
# against central finite differences of the stresses.

eval_fixture <- function() {
    set.seed(21)
    n <- 6
    conf <- matrix(stats::rnorm(2 * n), n, dimnames = list(LETTERS[1:n], NULL))
    d <- box_dist(conf, matrix(stats::runif(2 * n, 0.05, 0.3), n))
    # a different configuration, so that the stress and gradient are not 0
    list(conf = conf + stats::rnorm(2 * n, sd = 0.3),
         root = matrix(sqrt(stats::runif(2 * n, 0.05, 0.3)), n),
         lower = d$lower, upper = d$upper)
}

test_that("box_dist and sphere_dist give named symmetric matrices", {
    conf <- cbind(c(0, 3, 0), c(0, 0, 4))
    rownames(conf) <- c("p", "q", "r")
    b <- box_dist(conf, matrix(0.5, 3, 2))
    # p-q: gap 3 - 1 = 2 in x, none in y; span 4 in x, 1 in y
    expect_equal(b$lower["p", "q"], 2)
    expect_equal(b$upper["p", "q"], sqrt(17))
    s <- sphere_dist(conf, c(1, 0.5, 2))
    # p-r: centres 4 apart
    expect_equal(c(s$lower["p", "r"], s$upper["p", "r"]), c(1, 7))
    expect_equal(s$lower["q", "r"], 2.5)
    for (m in c(b, s)) {
        expect_identical(m, t(m))
        expect_identical(unname(diag(m)), c(0, 0, 0))
        expect_identical(dimnames(m), list(c("p", "q", "r"), c("p", "q", "r")))
    }
    expect_identical(box_stress(conf, matrix(0.5, 3, 2), b$lower, b$upper), 0)
    expect_identical(sphere_stress(conf, c(1, 0.5, 2), s), 0)
})

test_that("box_grad is the gradient of box_stress", {
    fx <- eval_fixture()
    n <- nrow(fx$conf)
    f <- function(v) box_stress(matrix(v[1:12], n), matrix(v[13:24]^2, n),
                                fx$lower, fx$upper)
    g <- box_grad(fx$conf, fx$root, fx$lower, fx$upper)
    expect_identical(dim(g$conf), c(n, 2L))
    expect_identical(dim(g$halfwidth_root), c(n, 2L))
    expect_identical(rownames(g$conf), LETTERS[1:n])
    expect_equal(unlist(g, use.names = FALSE),
                 central_diff(f, c(fx$conf, fx$root)), tolerance = 1e-6)
})

test_that("sphere_grad is the gradient of sphere_stress", {
    fx <- eval_fixture()
    n <- nrow(fx$conf)
    root <- rowMeans(fx$root)
    f <- function(v) sphere_stress(matrix(v[1:12], n), v[13:18]^2,
                                   fx$lower, fx$upper)
    g <- sphere_grad(fx$conf, root, fx$lower, fx$upper)
    expect_length(g$radius_root, n)
    expect_equal(c(g$conf, g$radius_root), central_diff(f, c(fx$conf, root)),
                 tolerance = 1e-6)
    # the stress agrees with the sum over pairs
    d <- sphere_dist(fx$conf, root^2)
    up <- upper.tri(d$lower)
    expect_equal(sphere_stress(fx$conf, root^2, fx$lower, fx$upper),
                 sum((fx$lower - d$lower)[up]^2 + (fx$upper - d$upper)[up]^2))
})
