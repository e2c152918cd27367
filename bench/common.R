## Shared pieces of the benchmark scripts: problems, solver calls, timing.
suppressMessages(library(Tavrex))

build_dir <- "build"
dir.create(build_dir, showWarnings = FALSE)

## A random interval problem: a true configuration of n shapes in ndim
## dimensions, its lower and upper distances with multiplicative noise,
## and a random start. Dissimilarities are full symmetric matrices with a
## zero diagonal; lower <= upper everywhere.
interval_problem <- function(n, ndim, model = c("sphere", "box"), seed = 1) {
    model <- match.arg(model)
    set.seed(seed)
    X0 <- matrix(rnorm(n * ndim), n, ndim)
    if (model == "sphere") {
        r0 <- runif(n, 0.05, 0.3)
        D <- as.matrix(dist(X0))
        lo <- pmax(D - outer(r0, r0, "+"), 0)
        up <- D + outer(r0, r0, "+")
    } else {
        H0 <- matrix(runif(n * ndim, 0.05, 0.3), n, ndim)
        d <- .C("bidist", as.double(X0), as.double(H0), lo = double(n * n),
                up = double(n * n), as.integer(n), as.integer(ndim),
                PACKAGE = "Tavrex")
        lo <- matrix(d$lo, n)
        up <- matrix(d$up, n)
    }
    noise <- matrix(exp(rnorm(n * n, sd = 0.1)), n)
    noise[lower.tri(noise)] <- t(noise)[lower.tri(noise)]
    lo <- lo * noise
    up <- pmax(up * noise, lo)
    diag(lo) <- diag(up) <- 0
    list(n = n, ndim = ndim, model = model, lowerDiss = lo, upperDiss = up,
         X = matrix(rnorm(n * ndim), n, ndim),
         radius = rep(0.1, n),
         halfWidth = matrix(0.1, n, ndim))
}

## One solver call as a user writes it. Returns the .C result list.
solve_native <- function(prob, maxIter, eps = -1, relax = 0L, rescale = 0L,
                         model = prob$model) {
    n <- prob$n
    p <- prob$ndim
    size <- if (model == "sphere") prob$radius else prob$halfWidth
    invisible(.C(if (model == "sphere") "mmSph" else "mmBox",
       X = as.double(prob$X), size = as.double(size),
       stress = double(maxIter + 1),
       lowerDist = double(n * n), upperDist = double(n * n),
       as.double(prob$lowerDiss), as.double(prob$upperDiss),
       as.double(eps), as.integer(relax), as.integer(rescale),
       as.integer(n), as.integer(p), as.integer(maxIter), 0L,
       PACKAGE = "Tavrex"))
}

## Wall-clock seconds of one evaluation of expr. The timer's namespace is
## loaded here, not inside the first measurement.
invisible(bench::hires_time())
elapsed <- function(expr) {
    t0 <- bench::hires_time()
    force(expr)
    as.numeric(bench::hires_time() - t0)
}

## Wall-clock and CPU seconds (all threads of the process) of one
## evaluation of expr; needs load_bench(). On a shared machine the CPU time
## is the steadier of the two: it does not run while the process waits for
## a core.
timed <- function(expr) {
    c0 <- .C("benchCpuTime", t = double(1))$t
    t0 <- bench::hires_time()
    force(expr)
    t1 <- bench::hires_time()
    c1 <- .C("benchCpuTime", t = double(1))$t
    c(wall = as.numeric(t1 - t0), cpu = c1 - c0)
}

## Loads the benchmark-only entry points (benchFloor, benchKernel).
load_bench <- function() {
    so <- file.path(build_dir, paste0("bench", .Platform$dynlib.ext))
    if (!file.exists(so)) stop("build the entry points first: make -C bench build/bench.so")
    invisible(dyn.load(so))
}

## Decomposition times of the matrices the solver decomposes in its first
## iteration: one row per repetition, one column per matrix.
floor_times <- function(prob, reps, model = prob$model, evict = FALSE) {
    n <- prob$n
    p <- prob$ndim
    m <- if (model == "sphere") 1L else p
    size <- if (model == "sphere") prob$radius else prob$halfWidth
    out <- .C("benchFloor", as.integer(model != "sphere"),
              as.double(prob$X), as.double(size),
              as.double(prob$lowerDiss), as.double(prob$upperDiss),
              as.integer(n), as.integer(p), as.integer(reps), as.integer(evict),
              mats = double(n * n * m), svd = double(reps * m),
              cpu = double(reps * m),
              copy = double(reps * m), sv = double(n * m), info = integer(m))
    if (any(out$info != 0)) stop("dgesvd failed: ", paste(out$info, collapse = " "))
    list(svd = matrix(out$svd, reps, m, byrow = TRUE),
         cpu = matrix(out$cpu, reps, m, byrow = TRUE),
         copy = matrix(out$copy, reps, m, byrow = TRUE),
         sv = matrix(out$sv, n, m), mats = array(out$mats, c(n, n, m)))
}

## Which BLAS and LAPACK this process has mapped.
linked_libraries <- function() {
    maps <- readLines("/proc/self/maps")
    libs <- unique(sub(".* ", "", grep("blas|lapack", maps, value = TRUE)))
    libs[grepl("\\.so", libs)]
}

lapack_label <- function() {
    libs <- linked_libraries()
    if (any(grepl("openblas", libs))) "OpenBLAS" else "reference"
}

save_result <- function(x, name) saveRDS(x, file.path(build_dir, paste0(name, ".rds")))

## --- results files ------------------------------------------------------
## Every results file carries one line saying when and where its figures
## were made: "Stamp: <date UTC>, commit <hash>, <cores> cores, load average
## <start> at the start and <end> at the end." stamp_results() writes it
## below the file's title, in place of an earlier stamp (the Makefile calls
## it through stamp.R after each benchmark, with the load it read before).
stamp_line <- function(load_start, commit = NULL) {
    if (is.null(commit))
        commit <- tryCatch(system2("git", c("rev-parse", "--short", "HEAD"),
                                   stdout = TRUE, stderr = FALSE),
                           error = function(e) "unknown", warning = function(w) "unknown")
    load_end <- paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3],
                      collapse = " ")
    sprintf("Stamp: %s UTC, commit %s, %d cores, load average %s at the start and %s at the end.",
            format(Sys.time(), "%Y-%m-%d %H:%M", tz = "UTC"), commit[1],
            parallel::detectCores(), load_start, load_end)
}

stamp_results <- function(file, load_start) {
    lines <- readLines(file, warn = FALSE)
    old <- grep("^Stamp: ", lines)
    if (length(old))
        lines <- lines[-c(old, old[old > 1L & lines[pmax(old - 1L, 1L)] == ""] - 1L)]
    at <- if (length(lines) && grepl("^#", lines[1])) 1L else 0L
    ## a blank line keeps the stamp a paragraph of its own
    writeLines(append(lines, c("", stamp_line(load_start)), after = at), file)
}
