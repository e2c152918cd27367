# Procrustes alignment: exact recovery of a known similarity transformation,
# and the optimality of the rotation it finds.

rotation3 <- function(a, b) {
    Rz <- matrix(c(cos(a), sin(a), 0, -sin(a), cos(a), 0, 0, 0, 1), 3, 3)
    Rx <- matrix(c(1, 0, 0, 0, cos(b), sin(b), 0, -sin(b), cos(b)), 3, 3)
    Rz %*% Rx
}

test_that("a known rotation, reflection, translation and scale are recovered", {
    set.seed(3)
    for (p in 1:3) {
        Y <- matrix(rnorm(9 * p), 9, p)
        Q <- switch(p, matrix(-1, 1, 1),
                    matrix(c(cos(1), sin(1), -sin(1), cos(1)), 2, 2) %*% diag(c(1, -1)),
                    rotation3(0.7, -1.2) %*% diag(c(1, 1, -1)))
        shift <- c(2, -1, 0.5)[seq_len(p)]
        # Y = 2.5 * (X Q - shift) exactly, so X = (Y / 2.5 + shift) Q'
        X <- (Y / 2.5 + rep(shift, each = 9)) %*% t(Q)
        a <- procrustes_align(X, Y)
        expect_equal(a$X, Y, tolerance = 1e-12, info = paste("p =", p))
        expect_equal(a$scale, 2.5, tolerance = 1e-12)
        expect_equal(a$rotation, Q, tolerance = 1e-12)
        expect_equal(a$translation, -2.5 * shift, tolerance = 1e-12)
        expect_lt(a$residual, 1e-20)
        if (p > 1)
            expect_equal(det(a$rotation), -1, tolerance = 1e-12)
    }
})

test_that("without scaling the motion is rigid and no rotation does better", {
    set.seed(4)
    X <- matrix(rnorm(16), 8, 2)
    Y <- matrix(rnorm(16), 8, 2)
    a <- procrustes_align(X, Y, scale = FALSE)
    expect_identical(a$scale, 1)
    expect_equal(crossprod(a$rotation), diag(2), tolerance = 1e-12)
    # distances within the aligned configuration are those of X
    expect_equal(c(dist(a$X)), c(dist(X)), tolerance = 1e-12)
    # the residual is the minimum over rotations, reflections and shifts
    for (t in seq(0, 2 * pi, length.out = 37)) for (refl in c(1, -1)) {
        R <- matrix(c(cos(t), sin(t), -sin(t), cos(t)), 2, 2) %*% diag(c(1, refl))
        Z <- X %*% R
        Z <- sweep(Z, 2, colMeans(Z) - colMeans(Y))
        expect_gte(sum((Z - Y)^2), a$residual - 1e-12)
    }
    expect_equal(a$rmsd, sqrt(a$residual / 8))
    # the scaled fit is never worse than the rigid one
    expect_lte(procrustes_align(X, Y)$residual, a$residual + 1e-12)
})

test_that("a configuration aligned onto itself is unchanged", {
    X <- matrix(c(0, 1, 0, 2, 0, 0, 1, 3), 4, 2,
                dimnames = list(letters[1:4], c("D1", "D2")))
    a <- procrustes_align(X, X)
    expect_equal(a$X, X, tolerance = 1e-14)
    expect_equal(a$scale, 1, tolerance = 1e-14)
    expect_equal(a$rotation, diag(2), tolerance = 1e-14)
})
