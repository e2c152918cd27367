## One memory measurement, run in a fresh process under /usr/bin/time -v:
##   Rscript memory_one.R <sphere|box> <n> <p> <baseline|call>
## Loads Tavrex, builds the inputs, and (mode "call") makes one solver call
## with maxIter = 1. Prints the process's resident set before the call.
suppressMessages(library(Tavrex))
a <- commandArgs(TRUE)
model <- a[1]
n <- as.integer(a[2])
p <- as.integer(a[3])
mode <- a[4]

## Inputs built without large temporaries, so that the baseline's peak is
## its resting size: centres, sizes and two n x n dissimilarity matrices.
set.seed(1)
X <- rnorm(n * p)
size <- rep(0.1, if (model == "sphere") n else n * p)
lowerDiss <- runif(n * n)
upperDiss <- runif(n * n, 1, 2)
invisible(gc())
status <- readLines("/proc/self/status")
cat(grep("^Vm(HWM|RSS)", status, value = TRUE), sep = "\n")

if (mode == "call") {
    res <- .C(if (model == "sphere") "mmSph" else "mmBox",
              X = X, size = size, stress = double(2),
              lowerDist = double(n * n), upperDist = double(n * n),
              lowerDiss, upperDiss, -1, 0L, 0L, n, p, 1L, 0L,
              PACKAGE = "Tavrex")
    stopifnot(is.finite(res$stress[2]))
}
