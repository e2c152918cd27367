## The fits of a baseline library against the installed one, where the
## installed one returns every configuration in its canonical frame and
## reports the best's own path: for each case, whether the stress agrees
## (relative difference), whether the baseline's configuration moved into
## the canonical frame (orientFit() of the checked library) is the checked
## one's (largest difference), and whether the starts table (its counts of
## the winner's row aside, now the winner's whole path), the confidence
## and the search are identical.
##
## From the package root:
##   Rscript bench/orient_compare.R BASELINE_LIB [LIB]
## Each library runs in a child R process of its own, both at once, the
## engine on one thread. Exit status 1 when a case differs beyond
## rounding (1e-12 relative in the stress, 1e-10 in the configuration).
args <- commandArgs(TRUE)

cases <- function()
{
    set.seed(1)
    n <- 20
    X <- matrix(rnorm(2 * n), n)
    d <- sphere_dist(X, runif(n, 0, 0.3))
    L <- d$lower * exp(0.05 * outer(sin(1:n), cos(1:n)))
    L <- (L + t(L)) / 2
    U <- pmax(d$upper, L)
    W <- matrix(1, n, n)
    W[3, 7] <- W[7, 3] <- W[5, 11] <- W[11, 5] <- 0
    h <- suppressMessages(hdiss(list(0.9 * L, 0.8 * L), list(0.9 * U, 1.1 * U)))
    set.seed(2)
    Y <- matrix(rnorm(240), 120)
    big <- box_dist(Y, matrix(runif(240, 0.05, 0.2), 120))
    list(
        box = function() imds(L, U),
        sphere = function() imds(L, U, model = "sphere"),
        "box p1" = function() imds(L, U, ndim = 1),
        "box p3" = function() imds(L, U, ndim = 3),
        "box nstart 5" = function() imds(L, U, nstart = 5),
        "box nstart 70" = function() imds(L, U, nstart = 70),
        "box weights" = function() imds(L, U, weights = W),
        "box lbfgs nstart 5" = function() {
            set.seed(2)
            imds(L, U, method = "lbfgs", nstart = 5)
        },
        "sphere majorization nstart 3" = function() {
            set.seed(2)
            imds(L, U, model = "sphere", method = "majorization", nstart = 3)
        },
        "box bfgs" = function() imds(L, U, method = "bfgs"),
        "oils box" = function() imds(suppressMessages(idiss(oils))),
        "box n120" = function() imds(big, nstart = 3),
        "nested box" = function() imds(h),
        "nested sphere nstart 40" = function() imds(h, model = "sphere",
                                                    nstart = 40))
}

if (length(args) && args[1L] == "--run") {
    library(Tavrex, lib.loc = args[2L])
    options(Tavrex.threads = 1L)
    cs <- cases()
    res <- lapply(cs, function(f) suppressWarnings(suppressMessages(f())))
    saveRDS(res, args[3L])
    quit(save = "no")
}

if (!length(args))
    stop("usage: Rscript bench/orient_compare.R BASELINE_LIB [LIB]")
base <- normalizePath(args[1L])
lib <- normalizePath(if (length(args) >= 2L) args[2L] else .libPaths()[1L])
self <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
load0 <- readLines("/proc/loadavg")
launch <- function(l) {
    out <- tempfile(fileext = ".rds")
    p <- system2(file.path(R.home("bin"), "Rscript"),
                 c("--vanilla", shQuote(self), "--run", shQuote(l), out),
                 wait = FALSE, stdout = FALSE, stderr = FALSE)
    out
}
outs <- c(base = launch(base), new = launch(lib))
while (!all(file.exists(outs)))
    Sys.sleep(1)
Sys.sleep(2)
a <- readRDS(outs[["base"]])
b <- readRDS(outs[["new"]])
library(Tavrex, lib.loc = lib)
bad <- 0L
cat(sprintf("load average %s\n", load0))
cat(sprintf("%-30s %9s %9s %6s %6s %6s\n", "case", "stress", "conf",
            "starts", "conf.", "search"))
for (nm in names(a)) {
    x <- a[[nm]]
    y <- b[[nm]]
    model <- x$model
    size <- x[[if (model == "box") "halfwidth" else "radius"]]
    if (inherits(x, "imds_nested")) {
        K <- dim(size)[length(dim(size))]
        size <- lapply(seq_len(K), function(k)
            if (model == "box") unname(size[, , k]) else unname(size[, k]))
    } else size <- unname(size)
    o <- Tavrex:::orientFit(list(conf = unname(x$conf), size = size), model)
    dconf <- max(abs(o$conf - unname(y$conf))) / max(abs(o$conf))
    dstress <- abs(y$stress.norm / x$stress.norm - 1)
    ## the winner's row counts its whole path now
    row <- which.min(x$starts$stress)
    sx <- x$starts
    sy <- y$starts
    sx$niter[row] <- sy$niter[row] <- NA
    same <- c(identical(sx, sy), identical(x$confidence, y$confidence),
              identical(x$search, y$search))
    ok <- dstress <= 1e-12 && dconf <= 1e-10 && all(same)
    if (!ok)
        bad <- bad + 1L
    cat(sprintf("%-30s %9.1e %9.1e %6s %6s %6s%s\n", nm, dstress, dconf,
                same[1L], same[2L], same[3L], if (ok) "" else "  DIFFERS"))
}
cat(sprintf("%d of %d cases agree\n", length(a) - bad, length(a)))
quit(status = bad > 0L)
