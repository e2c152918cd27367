## Tavrex demo: interval MDS of Ichino's fats and oils.
## Usage: Rscript --vanilla scripts/demo.R [outdir]   (default "demo-output")

library(Tavrex)

args <- commandArgs(trailingOnly = TRUE)
outdir <- if (length(args)) args[1L] else "demo-output"
dir.create(outdir, showWarnings = FALSE, recursive = TRUE)

data(oils, package = "Tavrex")
cat("Ichino's fats and oils: 8 oils, 4 interval-valued variables\n\n")
print(oils)
cat("\n")

diss <- idiss(oils)
print(diss)

fits <- list(box = imds(diss, ndim = 2, model = "box"),
             sphere = imds(diss, ndim = 2, model = "sphere"))
paths <- character()
for (model in names(fits)) {
    cat("\n==== ", model, " model ====\n\n", sep = "")
    print(summary(fits[[model]]))
    for (type in c("config", "shepard", "history")) {
        f <- file.path(outdir, sprintf("oils-%s-%s.png", model, type))
        grDevices::png(f, width = 1400, height = 1200, res = 200)
        plot(fits[[model]], type = type)
        grDevices::dev.off()
        paths <- c(paths, f)
    }
}
cat("\nPlots written:\n")
writeLines(paste0("  ", normalizePath(paths)))
