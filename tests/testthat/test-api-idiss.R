# Interval data -> box dissimilarities, on a table small enough to compute by
# hand. Objects (x1, x2): A = [0,2] x [0,2], B = [4,6] x [1,3],
# C = [1,3] x [5,7]; every half-width is 1, the centres are A (1,1), B (5,2),
# C (2,6). Gaps |c_i - c_j| - 2 and spans |c_i - c_j| + 2 per variable:
#   A-B: gaps (2, -1), spans (6, 3): lower 2,       upper sqrt(45)
#   A-C: gaps (-1, 3), spans (3, 7): lower 3,       upper sqrt(58)
#   B-C: gaps (1, 2),  spans (5, 6): lower sqrt(5), upper sqrt(61)

hand_lo <- matrix(c(0, 4, 1, 0, 1, 5), 3, 2,
                  dimnames = list(c("A", "B", "C"), c("x1", "x2")))
hand_hi <- hand_lo + 2

test_that("idiss gives the smallest and largest box distances", {
    d <- idiss(hand_lo, hand_hi, scale = "none")
    expect_s3_class(d, "idiss")
    expect_identical(d$labels, c("A", "B", "C"))
    expect_identical(d$scale, "none")
    expect_equal(d$lower[upper.tri(d$lower)], c(2, 3, sqrt(5)))
    expect_equal(d$upper[upper.tri(d$upper)], sqrt(c(45, 58, 61)))
    expect_identical(d$lower, t(d$lower))
    expect_identical(d$upper, t(d$upper))
    expect_identical(diag(d$lower), c(A = 0, B = 0, C = 0))
    expect_identical(diag(d$upper), c(A = 0, B = 0, C = 0))
    expect_identical(dimnames(d$upper), list(c("A", "B", "C"), c("A", "B", "C")))
})

test_that("idiss scales each variable before forming the boxes", {
    # ranges: x1 from 0 to 6, x2 from 0 to 7
    r <- idiss(hand_lo, hand_hi)
    expect_identical(r$scale, "range")
    expect_equal(r$lower[upper.tri(r$lower)],
                 c(2 / 6, 3 / 7, sqrt((1 / 6)^2 + (2 / 7)^2)))
    expect_equal(r$upper["A", "B"], sqrt((6 / 6)^2 + (3 / 7)^2))
    # standard deviations of the midpoints (1, 5, 2) and (1, 2, 6)
    s <- idiss(hand_lo, hand_hi, scale = "sd")
    expect_equal(s$lower["A", "B"], 2 / stats::sd(c(1, 5, 2)))
    expect_equal(s$upper["A", "C"],
                 sqrt((3 / stats::sd(c(1, 5, 2)))^2 + (7 / stats::sd(c(1, 2, 6)))^2))
    # a constant variable is left unscaled instead of dividing by zero
    flat <- idiss(cbind(hand_lo, x3 = 1), cbind(hand_hi, x3 = 1))
    expect_equal(flat$lower, r$lower)
})

test_that("one table of paired bound columns equals two tables of bounds", {
    paired <- data.frame(x1_lo = hand_lo[, 1], x1_hi = hand_hi[, 1],
                         x2_lo = hand_lo[, 2], x2_hi = hand_hi[, 2],
                         row.names = c("A", "B", "C"))
    expect_identical(idiss(paired), idiss(hand_lo, hand_hi))
    expect_identical(idiss(as.data.frame(hand_lo), as.data.frame(hand_hi)),
                     idiss(hand_lo, hand_hi))
    unnamed <- idiss(unname(hand_lo), unname(hand_hi))
    expect_identical(unnamed$labels, c("1", "2", "3"))
})

test_that("idiss prints its intervals and feeds imds", {
    d <- idiss(hand_lo, hand_hi, scale = "none")
    out <- capture.output(print(d))
    expect_identical(out[1], "Interval dissimilarities between 3 objects (scale: none)")
    expect_match(out[3], "^B +\\[2\\.00, 6\\.71\\]")
    fit <- imds(d, ndim = 1, itmax = 50)
    expect_identical(fit$lowerDiss, d$lower)
    expect_identical(rownames(fit$conf), c("A", "B", "C"))
})
