## tables.md from the results of tables.R (tables.rds), from bench/:
## Rscript tables_report.R
r <- readRDS("tables.rds")
f <- r$fits
fmt <- function(x, d = 2) ifelse(is.na(x), "", formatC(x, format = "f", digits = d))
out <- c(
    "# Tables of tens of objects: default fits against the best known",
    "",
    "Made by `make -C bench tables` (`tables.R`, then `tables_report.R`).",
    "CPU seconds of the fitting process (every thread's) and its elapsed seconds; `baseline` is another version (here commit c9c4c4c, the version before the stream of moves and the AVX-512 passes, on its default two threads: the same fits), run side by side in a fresh process for each instance (`TAVREX_BASELINE=<library>`).",
    "Best known: the lowest normalized stress of the heavy searches (`hard_best.R` for the hard panel, `small_best.R`: four times the default's starts), of any default fit since, and of this run.",
    "`nbest / nstart`: the starts from which the fit's lowest stress was reached, of the starts fitted.",
    "",
    "| problem | n | best | ratio | cpu | elapsed | baseline ratio | baseline cpu | evaluations | nbest / nstart |",
    "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for (i in seq_len(nrow(f)))
    out <- c(out, sprintf("| %s | %d | %.4e | %s | %s | %s | %s | %s | %s | %d / %d%s |",
        f$name[i], f$n[i], f$best[i], fmt(f$ratio[i], 4), fmt(f$cpu[i]),
        fmt(f$elapsed[i]),
        fmt(f$baseline.ratio[i], 4), fmt(f$baseline.cpu[i]),
        ifelse(is.na(f$evaluations[i]), "", format(f$evaluations[i], big.mark = " ")),
        f$nbest[i], f$nstart[i], if (f$exact[i]) " exact" else ""))
summ <- function(p) {
    g <- if (p == "all") f else f[f$panel == p, ]
    big <- g$cpu > 0.2
    sprintf("| %s | %d | %.2f | %.2f | %.2f | %.2f | %.4f | %d | %.2f | %.2f | %.4f |", p,
            nrow(g), median(g$cpu), max(g$cpu), median(g$elapsed),
            sum(g$elapsed[big]) / sum(g$cpu[big]), max(g$ratio),
            sum(g$ratio > 1.01), median(g$baseline.cpu), max(g$baseline.cpu),
            max(g$baseline.ratio))
}
conf <- f[f$nbest >= 2, ]
out <- c(out, "",
    "| panel | instances | median cpu | max cpu | median elapsed | elapsed / cpu over 0.2 s | worst ratio | above 1% | baseline median cpu | baseline max cpu | baseline worst ratio |",
    "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    summ("hard"), summ("small"), summ("all"), "",
    sprintf("Reached from two starts or more: %d of %d fits; of them %d within 1%% of the best known. Reached from one start: %d fits, %d of them within 1%%.",
            nrow(conf), nrow(f), sum(conf$ratio <= 1.01), sum(f$nbest < 2),
            sum(f$ratio[f$nbest < 2] <= 1.01)),
    "", "## Beyond the panels", "",
    "| what | cpu | elapsed |", "|---|---:|---:|",
    sprintf("| %s | %.2f | %.2f |", r$other$what, r$other$cpu, r$other$elapsed),
    "", "## The floor", "",
    "A default box fit in 2 dimensions of generated noisy boxes: its CPU time against its evaluations of the stress times the time of one pass over the pairs (stress and gradient; `pass.us` microseconds, timed in a loop of the engine's entry point). The ratio is what the fit costs beyond its passes (the L-BFGS steps, the moves, R's part).",
    "", "| n | cpu | evaluations | pass (us) | ratio |", "|---:|---:|---:|---:|---:|",
    sprintf("| %d | %.3f | %d | %.2f | %.2f |", r$floor$n, r$floor$cpu,
            as.integer(r$floor$evaluations), r$floor$pass.us, r$floor$ratio))
writeLines(out, "tables.md")
