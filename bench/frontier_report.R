## frontier.md from the fits of frontier.R: for each setting and stream,
## the CPU of the 60 default fits (median, slowest, total) and how many
## ended above 1% of the best known (tables.rds's, or lower in this run).
## Usage (from bench/): Rscript frontier_report.R [in.rds]   -> frontier.md
## (stamped by the Makefile, with the load of the run)
args <- commandArgs(trailingOnly = TRUE)
r <- readRDS(if (length(args)) args[1L] else "frontier.rds")
f <- r$fits
known <- readRDS("tables.rds")$fits
best <- tapply(f$stress, f$name, min)
best <- pmin(best, known$best[match(names(best), known$name)], na.rm = TRUE)
ratio <- f$stress / best[f$name]
ratio[best[f$name] < 1e-12] <- 1
f$ratio <- ratio
key <- interaction(f$setting, f$stream, drop = TRUE, lex.order = TRUE)
row <- function(d) {
    box <- grepl(" box ", d$name)
    data.frame(
        setting = d$setting[1L], stream = d$stream[1L],
        total = sum(d$cpu), median = median(d$cpu),
        hard.median = median(d$cpu[d$panel == "hard"]),
        small.median = median(d$cpu[d$panel == "small"]),
        slowest = max(d$cpu), over.half = sum(d$cpu > 0.5),
        above = sum(d$ratio > 1.01), worst = max(d$ratio),
        gmean = exp(mean(log(d$ratio))))
}
tab <- do.call(rbind, lapply(split(f, key), row))
tab <- tab[order(match(tab$setting, r$settings$setting), tab$stream), ]
sink("frontier.md")
cat("# The default strategy's time against its quality\n\n")
cat("Made by `Rscript frontier.R` then `Rscript frontier_report.R`. The 60",
    "default fits of tables.md (12 of the hard panel, 48 small tables),",
    "each setting on two streams of the strategy's random numbers",
    "(`AUTO_SEED` + 0 and + 1000), one fresh process per setting and",
    "stream. CPU seconds; `above 1%`: fits more than 1% above the best",
    "known (tables.md's, or lower here); `> 0.5 s`: fits slower than",
    "half a second; `gmean`: geometric mean of the ratios to the best known.\n\n")
cat("| setting | stream | total cpu | median | hard median | small median |",
    "slowest | > 0.5 s | above 1% | worst ratio | gmean |\n")
cat("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n")
for (i in seq_len(nrow(tab))) with(tab[i, ], cat(sprintf(
    "| %s | %d | %.1f | %.2f | %.2f | %.2f | %.2f | %d | %d | %.4f | %.4f |\n",
    setting, stream, total, median, hard.median, small.median, slowest,
    over.half, above, worst, gmean)))
sink()
