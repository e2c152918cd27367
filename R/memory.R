## The memory a fit will need, known before it starts.
##
## A fit too large for the machine used to fail when the result's matrices
## were allocated, after all its work. The fits below count, in doubles, what
## they will still obtain beyond the dissimilarities already checked, as the
## largest of their phases: the starts (classical scaling of the midpoints,
## forming n x n matrices only up to LARGE_NOBJ objects or with missing
## pairs), the optimisation (the majorization solvers' copies and workspace,
## the dense Hessian of BFGS; L-BFGS reads the matrices in place) and, kept
## to the end, each start's fitted distances and the result's matrices. An
## estimate beyond what the machine can give stops the fit at once.

## Doubles an interval fit of n objects in p dimensions still obtains:
## majorization per call, the two scaled dissimilarities, the two distance
## vectors, the four copies .C makes of them, the solver's workspace (the
## majorization and distance matrices and the decomposition's U and V':
## 5 n^2 for spheres, 4 n^2 for boxes) and the result of the call before;
## every start keeps its two distance matrices. BFGS keeps an npar x npar
## Hessian and a copy. Missing pairs cost the copies of the two matrices
## with those pairs zeroed and their mask (3 n^2, kept to the end), the
## shortest paths that fill them in for the start (about 6 n^2) and the
## returned matrices with NA and the named weights (3 n^2). The result
## holds its two distance matrices.
fitMemory <- function(n, p, method, model, nstart = 1L, weighted = FALSE)
{
    nn <- as.numeric(n)^2
    start <- if (weighted) 6 * nn else if (n <= LARGE_NOBJ) 6 * nn else 0
    npar <- n * p + sizeCount(model, n, p)
    ## the sphere solver keeps the centres' distances too
    centreDist <- if (shape(model)$perDimension) 0 else 1
    run <- switch(method,
                  majorization = (2 + 2 + 4 + centreDist + 4 + 4) *
                      nn + 2 * nn * nstart,
                  bfgs = 2 * as.numeric(npar)^2,
                  0)
    result <- 2 * nn + if (weighted) 6 * nn else 0
    8 * (max(start, run) + result + 64 * as.numeric(npar))
}

## The same for K nested levels or K sources of n objects: each level (or
## source) has its two distance matrices and its two dissimilarities
## returned with their names (plus the weights when some pairs are
## missing), and the pooled or outer start forms n x n matrices.
fitMemoryLevels <- function(n, p, K, weighted = FALSE)
{
    nn <- as.numeric(n)^2
    8 * ((4 + weighted) * K * nn + 6 * nn + 64 * as.numeric(n) * (p + 1) * K)
}

## Bytes the machine can give: options(Tavrex.memory_limit) when set (in
## bytes; Inf turns the check off), else MemAvailable of /proc/meminfo, else
## NA (no check).
memoryAvailable <- function()
{
    limit <- getOption("Tavrex.memory_limit")
    if (!is.null(limit)) {
        if (!is.numeric(limit) || length(limit) != 1L || is.na(limit) ||
            limit <= 0)
            argError("options(Tavrex.memory_limit)", "must be a positive ",
                     "number of bytes (Inf for no limit), or NULL for the ",
                     "memory the system reports")
        return(as.numeric(limit))
    }
    info <- "/proc/meminfo"
    if (!file.exists(info))
        return(NA_real_)
    line <- grep("^MemAvailable:", readLines(info, warn = FALSE), value = TRUE)
    kb <- suppressWarnings(as.numeric(sub("^MemAvailable:\\s*([0-9]+).*",
                                          "\\1", line[1L])))
    if (length(kb) && !is.na(kb)) 1024 * kb else NA_real_
}

## The check of an interval fit by imds(), naming the default method when
## the one chosen needs more than the machine has and the default does not,
## and the landmark route. `inputs` counts the two n x n matrices still to
## be formed from a table.
checkFitMemory <- function(n, p, method, model, nstart, weighted,
                           inputs = FALSE)
{
    k <- if (is.null(nstart)) 1L else nstart
    extra <- if (inputs) 16 * as.numeric(n)^2 else 0
    checkMemory(fitMemory(n, p, method, model, k, weighted) + extra, n,
                if (method %in% c("majorization", "bfgs"))
                    fitMemory(n, p, "auto", model, k, weighted) + extra,
                landmarks = TRUE)
}

## A number of bytes as R prints object sizes ("1.6 GB").
memorySize <- function(b)
    format(structure(b, class = "object_size"), units = "auto",
           standard = "SI", digits = 1L)

## Stops with an error of class "tavrex_memory_error" when a fit of n
## objects needs more bytes than the machine can give; `lighter` is the
## estimate of the default method where it needs less, and `landmarks`
## says that the landmark route is the way out.
checkMemory <- function(bytes, n, lighter = NULL, landmarks = FALSE)
{
    avail <- memoryAvailable()
    if (is.na(avail) || bytes <= avail)
        return(invisible(bytes))
    hint <- if (!is.null(lighter) && lighter <= avail)
        sprintf("use method = \"auto\" (about %s), ", memorySize(lighter))
    else ""
    if (landmarks)
        hint <- paste0(hint, "fit on landmarks (landmarks = TRUE: nothing ",
                       "n x n is formed), ")
    stop(errorCondition(sprintf(paste(
        "a fit of %d objects needs about %s of memory beyond its data and",
        "%s are available: %sfit fewer objects, or free memory (set",
        "options(Tavrex.memory_limit = <bytes>) if more can be given)"),
        n, memorySize(bytes), memorySize(avail), hint),
        class = "tavrex_memory_error", call = NULL))
}

## Stops with an error of class "tavrex_memory_error" when the two n x n
## dissimilarity matrices of n objects (`bytes` while they are formed)
## do not fit in the memory the machine can give.
checkMatrixMemory <- function(n, bytes, why = "")
{
    avail <- memoryAvailable()
    if (is.na(avail) || bytes <= avail)
        return(invisible(bytes))
    stop(errorCondition(sprintf(paste(
        "the two %d x %d dissimilarity matrices of %d objects%s need about",
        "%s of memory and %s are available: fit on landmarks",
        "(imds(..., landmarks = TRUE) reads the table without them), or free",
        "memory (set options(Tavrex.memory_limit = <bytes>) if more can be",
        "given)"), n, n, n, if (nzchar(why)) paste0(" ", why) else "",
        memorySize(bytes), memorySize(avail)),
        class = "tavrex_memory_error", call = NULL))
}
