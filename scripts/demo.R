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

have <- function(f) f %in% getNamespaceExports("Tavrex")

if (have("imds") && have("idiss")) {
    diss <- idiss(oils)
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
} else {
    ## Without the fitting functions, show what the native library computes:
    ## the smallest and largest distances between the oils as boxes, each
    ## variable scaled to the unit range.
    cat("(imds() is not available in this build: showing the box distances)\n\n")
    lo <- as.matrix(oils[, c(TRUE, FALSE)])
    hi <- as.matrix(oils[, c(FALSE, TRUE)])
    span <- apply(rbind(lo, hi), 2L, function(v) diff(range(v)))
    lo <- sweep(lo, 2L, span, "/")
    hi <- sweep(hi, 2L, span, "/")
    n <- nrow(lo)
    p <- ncol(lo)
    r <- .C("bidist", as.double((lo + hi) / 2), as.double((hi - lo) / 2),
            lowerDist = double(n * n), upperDist = double(n * n),
            as.integer(n), as.integer(p), PACKAGE = "Tavrex")
    nm <- list(rownames(oils), abbreviate(rownames(oils), 6))
    cat("Lower distances\n")
    print(round(matrix(r$lowerDist, n, n, dimnames = nm), 3))
    cat("\nUpper distances\n")
    print(round(matrix(r$upperDist, n, n, dimnames = nm), 3))
}
