## The README figure of "Judging a fit": the jackknife of the oils' box fit
## and its permutation test, side by side.
## Usage: Rscript --vanilla scripts/judge-figure.R [file]
##        (default man/figures/oils-judge.png; run from the package root)

library(Tavrex)

args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1L] else file.path("man", "figures", "oils-judge.png")

set.seed(13)
fit <- imds(idiss(oils), model = "box", method = "bfgs")
jk <- imds_jackknife(fit)
pt <- imds_permtest(fit, nrep = 199)
print(jk)
print(pt)

grDevices::png(out, width = 2000, height = 950, res = 200)
op <- graphics::par(mfrow = c(1, 2), mar = c(4.2, 4.2, 2.5, 1))
plot(jk, main = "Jackknife of the oils (boxes)")
plot(pt, main = "Permutation test (199 permutations)")
graphics::par(op)
grDevices::dev.off()
cat("wrote", out, "\n")
