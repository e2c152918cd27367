## The stress estimate of the landmark route against the exact stress of
## the same configuration: a landmark fit of a generated table (as in
## landmarks.R), its stress summed over every pair from the table, and the
## estimate from 10^6 pairs drawn at random, repeated on 5 draws.
##   Rscript bench/landmarks_estimate.R [n] [L]
suppressMessages(library(Tavrex))
source("bench/landmarks_tables.R")  # the tables of landmarks.R
a <- commandArgs(TRUE)
n <- if (length(a) >= 1L) as.integer(a[1L]) else 3000L
L <- if (length(a) >= 2L) as.integer(a[2L]) else 300L
## the table kept, as beyond 5000 objects
options(Tavrex.idissTableNobj = n - 1L)
d <- suppressMessages(idiss(gen_table(n)))
options(Tavrex.resultDenseNobj = n - 1L)
set.seed(42)
fit <- suppressMessages(imds(d, landmarks = L))
exact <- fit$stress.norm
stopifnot(is.null(fit$stress.estimate))
C <- unname(d$centre); H <- unname(d$halfwidth)
rows <- lapply(1:5, function(k) {
    set.seed(k)
    P <- Tavrex:::drawPairs(n)
    st <- Tavrex:::landmarkStress(fit$conf, fit$halfwidth, "box", TRUE, d, NULL,
                                  NULL, FALSE, P, rownames(fit$conf))
    c(estimate = st$norm, se = st$estimate$se)
})
r <- do.call(rbind, rows)
cat(sprintf("n = %d, L = %d: exact normalized stress %.6g\n", n, L, exact))
cat("| draw | estimate | standard error | relative error | error / se |\n|---:|---:|---:|---:|---:|\n")
cat(sprintf("| %d | %.6g | %.2g | %+.4f%% | %+.2f |\n", 1:5, r[, 1], r[, 2],
            100 * (r[, 1] / exact - 1), (r[, 1] - exact) / r[, 2]), sep = "")
