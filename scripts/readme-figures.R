## The README's pictures and the figures quoted beside them: the oils'
## default box fit (man/figures/oils-config.png), its jackknife and
## permutation test side by side (man/figures/oils-judge.png), and the
## nested boxes of the computers beside the weights of three periods of
## Seatbelts (man/figures/nested-sources.png). The numbers go to
## scripts/readme-figures.md, which the README's figure block names.
## Usage, from the package root:  Rscript --vanilla scripts/readme-figures.R

library(Tavrex)

fig <- file.path("man", "figures")
fit <- imds(idiss(oils), model = "box")

grDevices::png(file.path(fig, "oils-config.png"), width = 1400, height = 1200, res = 200)
plot(fit)
grDevices::dev.off()

set.seed(13)
jk <- imds_jackknife(fit)
pt <- imds_permtest(fit, nrep = 199)
print(jk)
print(pt)

grDevices::png(file.path(fig, "oils-judge.png"), width = 2000, height = 950, res = 200)
op <- graphics::par(mfrow = c(1, 2), mar = c(4.2, 4.2, 2.5, 1))
plot(jk, main = "Jackknife of the oils (boxes)")
plot(pt, main = "Permutation test (199 permutations)")
graphics::par(op)
grDevices::dev.off()

## histogram-valued data and several sources, as in the README's block
h <- hdiss(computers, group = "vendor", coverage = c(0.5, 0.8, 1))
nested <- suppressMessages(imds(h))
sb <- as.data.frame(Seatbelts)
sb$month <- factor(month.abb[cycle(Seatbelts)], levels = month.abb)
vars <- c("drivers", "front", "rear", "kms", "PetrolPrice")
sb[vars] <- scale(sb[vars])
period <- cut(floor(time(Seatbelts)), c(1968, 1973, 1978, 1984),
              labels = c("1969-73", "1974-78", "1979-84"))
periods <- lapply(split(sb, period), function(d) {
    lo <- aggregate(d[vars], d["month"], min)
    hi <- aggregate(d[vars], d["month"], max)
    rownames(lo) <- rownames(hi) <- lo$month
    idiss(lo[vars], hi[vars], scale = "none")
})
three <- imds(periods)
grDevices::png(file.path(fig, "nested-sources.png"), width = 2200, height = 1000, res = 200)
op <- graphics::par(mfrow = c(1, 2), mar = c(4.2, 4.2, 2.5, 1))
plot(nested, main = "Computers of 19 vendors: 50%, 80%, 100%")
plot(three, type = "weights", main = "Seatbelts: weights of three periods")
graphics::par(op)
grDevices::dev.off()

## the object the jackknife moves most: the largest mean distance of its
## leave-one-out positions from its place in the full fit
conf <- as.matrix(fit$conf)
spread <- vapply(seq_len(nrow(conf)), function(j) {
    d <- matrix(jk$positions[j, , -j], ncol(conf))
    mean(sqrt(colSums((d - conf[j, ])^2)))
}, numeric(1))
lines <- c(
    "# The oils' box fit in the README (scripts/readme-figures.R)",
    "",
    sprintf("Made %s UTC, commit %s.", format(Sys.time(), "%Y-%m-%d %H:%M", tz = "UTC"),
            tryCatch(system2("git", c("rev-parse", "--short", "HEAD"), stdout = TRUE),
                     error = function(e) "unknown")),
    "",
    sprintf("- default box fit, `imds(idiss(oils), model = \"box\")`: normalized stress %.6g", fit$stress.norm),
    sprintf("- permutation test, %d permutations: observed %.6g, smallest permuted %.6g, p = %.6g",
            length(pt$null), pt$stress, min(pt$null), pt$pvalue),
    sprintf("- jackknife: stability %.4f; the object that moves most: %s",
            jk$stability, rownames(fit$conf)[which.max(spread)]))
writeLines(lines, file.path("scripts", "readme-figures.md"))
writeLines(lines)
