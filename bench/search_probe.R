## Candidates for the search of the default strategy that were measured on
## the instances of the hard panel it used to miss (search_tune.md):
##   1. majorization polish (box majorization, 2000 iterations, then
##      L-BFGS-B) of the default fit and of the 8 lowest distinct minima of
##      its starts;
##   2. the default fit in ndim + 1 dimensions taken down to ndim: the
##      centres on their principal axes with the boxes' shadows on them, or
##      the ndim axes of largest spread kept as they are; then L-BFGS-B;
##   3. the data's boxes on 200 random turns of their principal axes as
##      starts (ndim = 3), against the stored best.
## Run from bench/: nice -n 10 Rscript search_probe.R
source("hard_search.R")
panel <- hard_panel()
ratio <- function(f, I, best) f$stress.norm / best
for (k in c(2L, 8L, 12L)) {
    pr <- panel[[k]]
    I <- setup_instance(pr)
    best <- readRDS(file.path("best", paste0(instance_file(pr$name), ".rds")))$stress.norm
    fit <- suppressMessages(imds(pr$d, ndim = pr$ndim, model = pr$model))
    unit <- I$sc$factor
    cat(sprintf("%s: default fit %.4f of the best known\n", pr$name,
                fit$stress.norm / best))
    ## 1. polish
    polish <- function(conf, size) {
        m <- fit_major(list(init = "polish", conf = conf, size = size), I,
                       itmax = 2000L)
        fit_root(list(init = "polish", conf = m$conf, size = m$size), I)
    }
    p <- polish(unname(fit$conf) / unit, unname(fit$halfwidth) / unit)
    cat(sprintf("  polish of the default fit: %.4f\n", ratio(p, I, best)))
    starts <- TV$withSeed(NULL, NULL, {
        s <- TV$autoStarts(I$sc, I$p, I$ctl, NULL, I$bounds)
        TV$fitStartList(s, I$sc, I$ctl, "none")
    })
    s <- starts$table$stress / I$norm
    o <- order(s)
    o <- o[!duplicated(signif(s[o], 6L))][1:8]
    after <- vapply(o, function(j) ratio(polish(starts$fits[[j]]$conf,
                                                starts$fits[[j]]$size), I, best), 0)
    cat(sprintf("  polish of the 8 lowest start minima: %s -> %s\n",
                paste(sprintf("%.3f", s[o] / best), collapse = " "),
                paste(sprintf("%.3f", after), collapse = " ")))
    ## 2. one dimension more, then down
    up <- suppressMessages(imds(pr$d, ndim = pr$ndim + 1L, model = pr$model))
    C <- sweep(unname(up$conf) / unit, 2L, colMeans(up$conf) / unit)
    H <- unname(up$halfwidth) / unit
    V <- svd(C, nu = 0L, nv = pr$ndim)$v
    keep <- order(apply(C, 2L, stats::var), decreasing = TRUE)[seq_len(pr$ndim)]
    down <- list(principal = list(conf = C %*% V, size = H %*% abs(V)),
                 axes = list(conf = C[, keep], size = H[, keep]))
    cat("  fit in", pr$ndim + 1L, "dimensions taken down:",
        vapply(names(down), function(w) sprintf(
            "%s %.4f (root) %.4f (bounded)", w,
            ratio(fit_root(c(init = w, down[[w]]), I), I, best),
            ratio(fit_bounded(c(init = w, down[[w]]), I), I, best)), ""), "\n")
    ## 3. turned data starts
    if (pr$ndim == 3L) {
        set.seed(5)
        r <- vapply(1:200, function(i) {
            st <- TV$dataStart(I$bounds, I$sc, 3L, "box",
                               turn = TV$randomRotation(3L))
            ratio(if (i %% 2L) fit_root(st, I) else fit_bounded(st, I), I, best)
        }, 0)
        cat(sprintf("  200 turned data starts: lowest %.4f, %d within 1%%, %d within 5%%, median %.3f\n",
                    min(r), sum(r <= 1.01), sum(r <= 1.05), stats::median(r)))
    }
}
