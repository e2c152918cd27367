## The default fits of the 60 instances of tables.R by this version and by
## another installed in a library of its own (TAVREX_BASELINE=<library>),
## each on the strategy's streams AUTO_SEED + 0 and + 1000, one fresh
## process per version and stream, two at a time: normalized stress, ratio
## to the best known and CPU seconds of each fit, the tunneling's tries and
## wins. GLOBAL_SET="NAME=value" sets a constant of the strategy in this
## version (e.g. SEARCH_TUNNEL=12). About two minutes.
## Usage (from bench/): TAVREX_BASELINE=<library> Rscript global_native.R [out.rds]
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1L] else "/tmp/global/native.rds"
baseline <- Sys.getenv("TAVREX_BASELINE")
Sys.setenv(TAVREX_BENCH_DIR = getwd())
panel <- function(stream, set) {
    setwd(Sys.getenv("TAVREX_BENCH_DIR"))
    suppressMessages(library(Tavrex))
    source("small_problems.R")
    TV <- asNamespace("Tavrex")
    unlockBinding("AUTO_SEED", TV)
    assign("AUTO_SEED", TV$AUTO_SEED + stream, envir = TV)
    if (nzchar(set)) {
        kv <- strsplit(set, "=")[[1L]]
        unlockBinding(kv[1L], TV)
        assign(kv[1L], as.numeric(kv[2L]), envir = TV)
    }
    best <- readRDS("best_small.rds")
    rows <- list()
    for (set in c("hard", "small")) for (pb in if (set == "hard") hard_panel() else small_panel()) {
        t0 <- proc.time()
        f <- suppressMessages(imds(pb$d, ndim = pb$ndim, model = pb$model))
        t <- proc.time() - t0
        b <- if (set == "hard") readRDS(file.path("best", paste0(
                 instance_file(pb$name), ".rds")))$stress.norm else best[[pb$name]]
        rows[[length(rows) + 1L]] <- data.frame(
            name = pb$name, stress = f$stress.norm, best = b,
            cpu = t[["user.self"]] + t[["sys.self"]],
            evaluations = if (is.null(f$search)) NA else f$search$evaluations)
    }
    do.call(rbind, rows)
}
libs <- c(new = .libPaths()[1L], baseline = baseline)
jobs <- expand.grid(version = names(libs), stream = c(0L, 1000L),
                    stringsAsFactors = FALSE)
load0 <- readLines("/proc/loadavg")
res <- list()
for (s in c(0L, 1000L)) {
    ps <- lapply(names(libs), function(v) callr::r_bg(panel, list(
                 s, if (v == "new") Sys.getenv("GLOBAL_SET") else ""),
                 libpath = c(libs[[v]], .libPaths())))
    for (k in seq_along(ps)) {
        ps[[k]]$wait()
        r <- ps[[k]]$get_result()
        r$version <- names(libs)[k]; r$stream <- s
        res[[length(res) + 1L]] <- r
    }
}
fits <- do.call(rbind, res)
fits$ratio <- ifelse(fits$stress <= 1e-12 | fits$best <= 1e-12, 1,
                     fits$stress / pmin(fits$best, ave(fits$stress, fits$name, FUN = min)))
saveRDS(list(fits = fits, load = c(load0, readLines("/proc/loadavg"))), out)
for (v in names(libs)) for (s in c(0L, 1000L)) {
    f <- fits[fits$version == v & fits$stream == s, ]
    cat(sprintf("%-8s stream %4d: above 1%% %2d, above 2%% %2d, worst %.4f, gmean %.4f, cpu total %.1f median %.3f, > 0.5 s %d, evaluations median %.0f\n",
                v, s, sum(f$ratio > 1.01), sum(f$ratio > 1.02), max(f$ratio),
                exp(mean(log(f$ratio))), sum(f$cpu), median(f$cpu),
                sum(f$cpu > 0.5), median(f$evaluations, na.rm = TRUE)))
}
w <- reshape(fits[, c("name", "version", "stream", "ratio", "cpu")],
             idvar = c("name", "stream"), timevar = "version", direction = "wide")
print(w[w$ratio.new > 1.01 | w$ratio.baseline > 1.01, ], digits = 4, row.names = FALSE)
cat("load", load0, "->", readLines("/proc/loadavg"), "\n")
