## The generated interval tables of the landmark benchmarks (landmarks.R,
## landmarks_estimate.R, landmarks_select.R, refine.R): n objects, q
## interval variables; centres on a latent plane through a random loading
## plus noise, half-widths uniform on [0.05, 0.5]. Sourced from the top of
## the repository.

## The table of lower and upper bounds, columns v1_lo .. vq_lo, v1_hi ..
## vq_hi, rows o1 .. on.
interval_table <- function(ctr, hw) {
    q <- ncol(ctr)
    tab <- cbind(ctr - hw, ctr + hw)
    colnames(tab) <- c(paste0("v", seq_len(q), "_lo"), paste0("v", seq_len(q), "_hi"))
    rownames(tab) <- paste0("o", seq_len(nrow(ctr)))
    tab
}

## One cloud: the latent plane standard normal.
gen_table <- function(n, q = 5L, seed = 1L) {
    set.seed(seed)
    Z <- matrix(rnorm(2 * n), n, 2)
    A <- matrix(rnorm(2 * q), 2, q)
    ctr <- Z %*% A + matrix(rnorm(n * q, sd = 0.3), n, q)
    hw <- matrix(runif(n * q, 0.05, 0.5), n, q)
    interval_table(ctr, hw)
}

## One dense cluster (80% of the objects, sd 0.4) and one sparse one (20%,
## sd 1.5, centred at (4, 1)) on the plane: densities about 50 times apart.
gen_mixture <- function(n, q = 5L, seed = 2L) {
    set.seed(seed)
    m <- round(0.8 * n)
    Z <- rbind(matrix(rnorm(2 * m, sd = 0.4), m, 2),
               sweep(matrix(rnorm(2 * (n - m), sd = 1.5), n - m, 2), 2L,
                     c(4, 1), "+"))
    A <- matrix(rnorm(2 * q), 2, q)
    ctr <- Z %*% A + matrix(rnorm(n * q, sd = 0.3), n, q)
    hw <- matrix(runif(n * q, 0.05, 0.5), n, q)
    interval_table(ctr, hw)
}
