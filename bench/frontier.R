## The default strategy's time against its quality: every default fit of
## the tables panels (tables.R) made again with the search's budget and the
## number of starts moved, on two streams of the strategy's random numbers
## (AUTO_SEED, and AUTO_SEED + 1000). FRONTIER_ONLY="a;b" runs only the
## settings named. Each setting runs in a fresh process
## (callr) with the strategy's constants set in the package's namespace.
## What the table shows is how much CPU each setting takes and how many of
## the 60 fits it leaves above 1% of the best known: the cost of quality.
## About 15 minutes.
## Usage (from bench/): Rscript frontier.R [out.rds]   -> frontier.md
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1L] else "frontier.rds"
dir.create(dirname(out), showWarnings = FALSE)

## name, the search's work (times the default's) and the share of the
## random and turned data starts kept
settings <- read.table(header = TRUE, stringsAsFactors = FALSE, text = '
setting                 work starts
"default"               1    1
"work / 2"              0.5  1
"work / 4"              0.25 1
"work x 2"              2    1
"starts / 2, work / 2"  0.5  0.5
"starts only"           0    1')
if (nzchar(Sys.getenv("FRONTIER_ONLY")))
    settings <- settings[settings$setting %in%
                         strsplit(Sys.getenv("FRONTIER_ONLY"), ";")[[1L]], ]
streams <- c(0L, 1000L)

runSetting <- function(work, starts, stream) {
    callr::r(function(work, starts, stream) {
        setwd(Sys.getenv("TAVREX_BENCH_DIR"))
        suppressMessages(library(Tavrex))
        source("small_problems.R")
        TV <- asNamespace("Tavrex")
        set <- function(name, value) {
            unlockBinding(name, TV)
            assign(name, value, envir = TV)
        }
        set("AUTO_SEED", TV$AUTO_SEED + stream)
        set("SEARCH_WORK", TV$SEARCH_WORK * work)
        if (starts < 1) {
            random <- TV$autoRandomStarts
            set("autoRandomStarts", function(n) as.integer(round(random(n) * starts)))
            set("AUTO_DATA_TURNS", as.integer(round(TV$AUTO_DATA_TURNS * starts)))
        }
        rows <- list()
        for (panel in c("hard", "small")) {
            P <- if (panel == "hard") hard_panel() else small_panel()
            for (pb in P) {
                t0 <- proc.time()
                f <- suppressMessages(imds(pb$d, ndim = pb$ndim,
                                           model = pb$model))
                t <- proc.time() - t0
                rows[[length(rows) + 1L]] <- data.frame(
                    panel = panel, name = pb$name, stress = f$stress.norm,
                    cpu = t[["user.self"]] + t[["sys.self"]],
                    nbest = f$confidence$nbest)
            }
        }
        do.call(rbind, rows)
    }, list(work, starts, stream))
}

Sys.setenv(TAVREX_BENCH_DIR = getwd())
res <- list()
for (s in seq_len(nrow(settings))) for (stream in streams) {
    r <- runSetting(settings$work[s], settings$starts[s], stream)
    r$setting <- settings$setting[s]
    r$stream <- stream
    res[[length(res) + 1L]] <- r
    cat(sprintf("%-22s stream %4d  cpu %6.1f\n", settings$setting[s], stream,
                sum(r$cpu)))
}
saveRDS(list(fits = do.call(rbind, res), settings = settings,
             load = readLines("/proc/loadavg"), date = Sys.time(),
             commit = system("git rev-parse --short HEAD", intern = TRUE)),
        out)
