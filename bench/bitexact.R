## Bit-for-bit comparison of the two solvers between a reference build of
## the library and the installed one. A few hundred random .C calls of mmSph
## and mmBox (n 2..60, p 1..3, relax and rescale on, off and 2, long runs,
## and failure-ish inputs: zero, negative and huge sizes, coincident and
## touching objects, NaN and infinite values) are run on both; every
## returned vector and the console text must be the same bits.
##
## A second set passes NA, NaN and infinite dissimilarities (which imds()
## refuses). There two NaNs can meet in one addition, and which of them the
## sum keeps (its payload: NA or NaN; its sign: "nan" or "-nan" on the
## console) is the compiler's choice of operand order, not the source's.
## Cases that differ only in that are counted apart; any other difference
## fails.
##
## From the package root:
##   Rscript bench/bitexact.R REV [LIB]
## REV: git revision of the reference (installed once into
##      bench/build/ref-<sha>); LIB: library holding the Tavrex to check
##      (default: the first one of .libPaths()). Exit status 1 on any
##      difference. Each library runs in a child R process of its own.
args <- commandArgs(TRUE)
self <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))

## ---- the cases ---------------------------------------------------------

## Dissimilarities of a random true configuration, with noise; some pairs
## are swapped (lower > upper), zero or tied.
dissimilarities <- function(n, p) {
    Z <- matrix(round(rnorm(n * p) * 4) / 2, n, p)   # a grid: ties, coincidences
    D <- as.matrix(dist(Z))
    w <- outer(runif(n, 0, 0.5), runif(n, 0, 0.5), "+")
    noise <- matrix(exp(rnorm(n * n, sd = 0.2)), n)
    lo <- pmax(D - w, 0) * noise
    up <- (D + w) * noise
    if (runif(1) < 0.2) {              # a few swapped intervals
        swap <- matrix(runif(n * n) < 0.1, n)
        tmp <- lo[swap]; lo[swap] <- up[swap]; up[swap] <- tmp
    }
    if (runif(1) < 0.2) lo[matrix(runif(n * n) < 0.3, n)] <- 0
    ## Below the diagonal and on it: noise the solvers must not read.
    lo[lower.tri(lo, diag = TRUE)] <- runif(sum(lower.tri(lo, diag = TRUE)), -9, 9)
    up[lower.tri(up, diag = TRUE)] <- runif(sum(lower.tri(up, diag = TRUE)), -9, 9)
    list(lo = lo, up = up)
}

## A start: centres on a grid or continuous; sizes positive, some zero,
## negative or equal to the gap (touching), by the kind of case.
start <- function(n, p, box, kind) {
    X <- if (runif(1) < 0.5) matrix(rnorm(n * p), n, p)
         else matrix(sample(-3:3, n * p, TRUE), n, p)
    m <- if (box) n * p else n
    size <- runif(m, 0.05, 0.6)
    if (kind == "zeros") size[runif(m) < 0.4] <- 0
    if (kind == "negative") size[runif(m) < 0.3] <- -runif(1, 0, 0.3)
    if (kind == "touching") { X[] <- round(X); size[] <- 0.5 }
    if (kind == "coincident") X[sample(n, max(2, n %/% 3)), ] <- X[1, ]
    if (kind == "huge") size[1:2] <- 1e308
    if (kind == "nan") X[sample(n * p, 1)] <- NaN
    if (kind == "inf") size[sample(m, 1)] <- Inf
    list(X = X, size = size)
}

make_cases <- function(count, nonfinite = FALSE) {
    set.seed(if (nonfinite) 20261217 else 20261216)
    kinds <- c("plain", "zeros", "negative", "touching", "coincident",
               "huge", "nan", "inf")
    lapply(seq_len(count), function(id) {
        long <- id %% 25 == 0
        n <- if (long) sample(2:25, 1)
             else if (runif(1) < 0.6) sample(2:12, 1) else sample(13:60, 1)
        p <- sample(1:3, 1)
        box <- id %% 2 == 0
        kind <- if (runif(1) < 0.65) "plain" else sample(kinds[-1], 1)
        d <- dissimilarities(n, p)
        if (nonfinite) {
            kind <- "nonfinite-diss"
            bad <- list(NA_real_, NaN, Inf, -Inf)
            for (k in 1:2) {
                pick <- sample(n * n, sample(1:3, 1))
                d[[k]][pick] <- bad[[sample(4, 1)]]
            }
        }
        s <- start(n, p, box, kind)
        list(id = id, model = if (box) "mmBox" else "mmSph", kind = kind,
             n = n, p = p, X = s$X, size = s$size, lo = d$lo, up = d$up,
             eps = if (long) 0 else sample(c(1e-4, 1e-6, 1e-10, 0, -1), 1),
             relax = sample(c(0L, 1L, 1L, 2L), 1),
             rescale = sample(c(0L, 1L, 1L, 2L), 1),
             maxIter = if (long) sample(1500:3000, 1) else sample(c(0:3, 10, 50, 200), 1),
             printEvery = sample(c(0L, 1L, 7L, 50L), 1))
    })
}

run_case <- function(cs) {
    n <- cs$n
    ## The distances' diagonal comes back as passed: fill it with a mark.
    dist0 <- rep(-7.25, n * n)
    text <- capture.output(out <- .C(cs$model,
        X = as.double(cs$X), size = as.double(cs$size),
        stress = rep(-1, max(cs$maxIter, 0) + 1),
        lowerDist = dist0, upperDist = dist0,
        as.double(cs$lo), as.double(cs$up), as.double(cs$eps),
        as.integer(cs$relax), as.integer(cs$rescale), as.integer(n),
        as.integer(cs$p), as.integer(cs$maxIter), as.integer(cs$printEvery),
        NAOK = TRUE, PACKAGE = "Tavrex"))
    list(out = out[c("X", "size", "stress", "lowerDist", "upperDist")],
         text = text)
}

## ---- child: run every case on one library --------------------------------

if (length(args) >= 1 && args[1] == "--run") {
    library(Tavrex, lib.loc = args[2])
    cases <- c(make_cases(as.integer(args[4])),
               make_cases(as.integer(args[5]), nonfinite = TRUE))
    t0 <- proc.time()[["elapsed"]]
    res <- lapply(cases, run_case)
    saveRDS(list(res = res, lib = find.package("Tavrex", lib.loc = args[2]),
                 seconds = proc.time()[["elapsed"]] - t0), args[3])
    quit(save = "no")
}

## ---- driver --------------------------------------------------------------

if (length(args) < 1) stop("usage: Rscript bench/bitexact.R REV [LIB]")
count <- 600L      # finite dissimilarities
count_nf <- 200L   # NA, NaN and infinite dissimilarities
rev <- system2("git", c("rev-parse", args[1]), stdout = TRUE)
build <- file.path(dirname(self), "build")
dir.create(build, showWarnings = FALSE)
ref_lib <- normalizePath(file.path(build, paste0("ref-", substr(rev, 1, 12))),
                         mustWork = FALSE)
if (!dir.exists(file.path(ref_lib, "Tavrex"))) {
    src <- tempfile("tavrex-ref-")
    dir.create(src)
    dir.create(ref_lib, showWarnings = FALSE)
    stopifnot(system(sprintf("git archive %s | tar -x -C %s", rev, src)) == 0,
              system2(file.path(R.home("bin"), "R"),
                      c("CMD", "INSTALL", "--no-multiarch", "-l", ref_lib, src),
                      stdout = FALSE) == 0)
}
new_lib <- if (length(args) >= 2) args[2] else .libPaths()[1]

child <- function(lib) {
    out <- tempfile(fileext = ".rds")
    status <- system2(file.path(R.home("bin"), "Rscript"),
                      c("--vanilla", self, "--run", lib, out, count, count_nf))
    if (status != 0) stop("the run on ", lib, " failed")
    readRDS(out)
}
ref <- child(ref_lib)
new <- child(new_lib)

## Bitwise: the raw bytes of every vector, so that -0 and NaN payloads count.
same_bits <- function(a, b) identical(writeBin(a, raw()), writeBin(b, raw()))
## The same apart from which NaN: NaNs at the same places, other bits equal,
## console lines equal once "-nan" is read as "nan".
same_but_nan <- function(a, b) {
    all(mapply(function(x, y) identical(is.na(x), is.na(y)) &&
                   same_bits(x[!is.na(x)], y[!is.na(y)]), a$out, b$out)) &&
        identical(gsub("-nan", "nan", a$text), gsub("-nan", "nan", b$text))
}
cases <- c(make_cases(count), make_cases(count_nf, nonfinite = TRUE))
bad <- 0L
nan_only <- 0L
for (i in seq_along(cases)) {
    a <- ref$res[[i]]
    b <- new$res[[i]]
    diff <- c(names(a$out)[!mapply(same_bits, a$out, b$out)],
              if (!identical(a$text, b$text)) "console")
    if (!length(diff))
        next
    cs <- cases[[i]]
    if (cs$kind == "nonfinite-diss" && same_but_nan(a, b)) {
        nan_only <- nan_only + 1L
        next
    }
    bad <- bad + 1L
    cat(sprintf("case %d (%s n=%d p=%d %s relax=%d rescale=%d maxIter=%d): %s differ\n",
                i, cs$model, cs$n, cs$p, cs$kind, cs$relax, cs$rescale,
                cs$maxIter, paste(diff, collapse = ", ")))
}
iters <- vapply(ref$res, function(r) sum(r$out$stress != -1 | is.na(r$out$stress)) - 1, 0)
errors <- vapply(ref$res, function(r) any(grepl("^Error", r$text)), NA)
finite <- seq_len(count)
cat(sprintf("reference %s (%s)\nchecked   %s\n", substr(rev, 1, 12), ref$lib, new$lib))
cat(sprintf("%d cases with finite dissimilarities (%d mmSph, %d mmBox), %d iterations in all (longest %d), %d ending in an error line; %d with non-finite ones; %.1f s / %.1f s\n",
            count, sum(vapply(cases[finite], `[[`, "", "model") == "mmSph"),
            sum(vapply(cases[finite], `[[`, "", "model") == "mmBox"),
            sum(iters[finite]), max(iters[finite]), sum(errors[finite]), count_nf,
            ref$seconds, new$seconds))
cat(sprintf("bitwise identical: %d of %d; with non-finite dissimilarities, differing only in which NaN a sum keeps: %d\n",
            count + count_nf - bad - nan_only, count + count_nf, nan_only))
cat(sprintf("%d passed, %d failed\n", count + count_nf - bad, bad))
if (bad > 0) quit(status = 1)
