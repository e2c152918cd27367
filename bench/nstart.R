## The memory of a fit with a huge number of starts: imds(d, nstart = N) on
## 12 noisy boxes, in a child R on one thread, interrupted after SECONDS;
## the child reports its peak resident memory (VmHWM), how many starts it
## had fitted and when its first progress line came. With a baseline
## library the two run side by side, the baseline's with BASE_N starts.
##
## From the package root:
##   Rscript bench/nstart.R LIB [BASELINE_LIB] [N] [BASE_N] [SECONDS]
## (defaults: N = 1e9, BASE_N = 1e6, SECONDS = 25).
args <- commandArgs(TRUE)
if (length(args) && args[1L] == "--child") {
    library(Tavrex, lib.loc = args[2L])
    set.seed(1)
    X <- matrix(rnorm(24), 12)
    d <- sphere_dist(X, runif(12, 0, 0.3))
    d$lower <- 0.9 * d$lower
    t0 <- proc.time()[["elapsed"]]
    first <- NA
    done <- "0"
    out <- textConnection("lines", "w", local = TRUE)
    tryCatch(withCallingHandlers(
        capture.output(imds(d$lower, d$upper, nstart = as.numeric(args[3L]),
                            verbose = TRUE), file = out),
        interrupt = function(e) NULL), interrupt = function(e) NULL)
    close(out)
    fitted <- grep("starts fitted", lines, value = TRUE)
    status <- readLines("/proc/self/status")
    hwm <- as.numeric(sub("[^0-9]*([0-9]+).*", "\\1",
                          grep("^VmHWM", status, value = TRUE))) / 1024
    cat(sprintf("peak %.0f MB; %s\n", hwm,
                if (length(fitted)) utils::tail(fitted, 1L)
                else "no start fitted, no progress line"))
    quit(save = "no")
}
lib <- args[1L]
base <- if (length(args) >= 2L && nzchar(args[2L])) args[2L]
n <- if (length(args) >= 3L) args[3L] else "1e9"
baseN <- if (length(args) >= 4L) args[4L] else "1e6"
seconds <- if (length(args) >= 5L) args[5L] else "25"
self <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
run <- function(l, k, out)
    system2("timeout", c("-s", "INT", seconds, file.path(R.home("bin"),
                                                          "Rscript"),
                         self, "--child", l, k),
            stdout = out, stderr = FALSE, wait = FALSE,
            env = "TAVREX_NUM_THREADS=1")
outs <- c(new = tempfile(), base = tempfile())
run(lib, n, outs[["new"]])
if (!is.null(base))
    run(base, baseN, outs[["base"]])
Sys.sleep(as.numeric(seconds) + 3)
cat(sprintf("load average %s\n", readLines("/proc/loadavg")))
cat(sprintf("%-8s nstart = %s: %s\n", "checked", n,
            readLines(outs[["new"]])))
if (!is.null(base))
    cat(sprintf("%-8s nstart = %s: %s\n", "baseline", baseN,
                readLines(outs[["base"]])))
