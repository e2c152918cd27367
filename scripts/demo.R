## Tavrex demo: interval MDS of Ichino's fats and oils, then of the faces.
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
    for (type in c("config", "shepard", "history", "bubble")) {
        f <- file.path(outdir, sprintf("oils-%s-%s.png", model, type))
        grDevices::png(f, width = 1400, height = 1200, res = 200)
        plot(fits[[model]], type = type)
        grDevices::dev.off()
        paths <- c(paths, f)
    }
}

## A larger data set: 27 face images (9 people, 3 images each), 6 interval
## distances between landmarks of the face.
data(faces, package = "Tavrex")
cat("\n==== Face recognition data: 27 images of 9 people, 6 interval-valued distances ====\n\n")
print(head(faces))
fdiss <- idiss(faces)
print(fdiss)
ffit <- imds(fdiss, ndim = 2, model = "box")
cat("\n")
print(summary(ffit))
cat("\nThe fitted boxes as interval data (first rows):\n")
print(head(as.data.frame(ffit)), digits = 3)
## the three images of one person should lie together: for how many images
## is the nearest other centre an image of the same person?
person <- substr(rownames(faces), 1L, 3L)
cd <- as.matrix(stats::dist(ffit$conf))
diag(cd) <- Inf
nearest <- person[apply(cd, 1L, which.min)]
cat(sprintf("\nImages whose nearest fitted centre is the same person's: %d of %d\n",
            sum(nearest == person), length(person)))
for (type in c("config", "bubble")) {
    f <- file.path(outdir, sprintf("faces-box-%s.png", type))
    grDevices::png(f, width = 1400, height = 1200, res = 200)
    plot(ffit, type = type)
    grDevices::dev.off()
    paths <- c(paths, f)
}

cat("\nPlots written:\n")
writeLines(paste0("  ", normalizePath(paths)))

## where to go on from here
doc <- utils::vignette(package = "Tavrex")$results
if (nrow(doc)) {
    cat("\nThe analysis from data to judgement: vignette(\"tavrex\", package = \"Tavrex\")\n")
} else {
    cat("\nThe vignette is not installed (R CMD INSTALL of the source tree leaves",
        "it out); `make demo` builds and installs it, and its source is",
        "vignettes/tavrex.Rmd\n")
}
