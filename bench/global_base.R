## The default fit of every instance of the tables panels (tables.R's 60),
## with and without its search, kept for the probes of the global methods
## (global_anneal.R, global_smooth.R): each start's minimum, the winner, the
## CPU of each. Three processes. About a minute.
## Usage (from bench/): Rscript global_base.R [out.rds]
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1L] else "/tmp/global/base.rds"
dir.create(dirname(out), showWarnings = FALSE, recursive = TRUE)
source("global_lib.R")
P <- allPanel()
load0 <- readLines("/proc/loadavg")
res <- parallel::mclapply(P, function(pb) {
    S <- setupProblem(pb)
    a <- cpuOf(defaultRun(S, search = FALSE))
    b <- cpuOf(defaultRun(S))
    keep <- function(run) {
        minima <- vapply(run$fits, function(f)
            if (is.null(f$stress)) NA_real_ else f$stress, 0) / S$ctl$norm
        w <- run$fits[[run$best]]
        list(stress = run$stress, minima = minima,
             par = lapply(run$fits, function(f) c(f$conf, f$size)),
             winner = c(w$conf, w$size))
    }
    list(name = pb$name, panel = pb$panel, n = S$n, p = S$p,
         model = S$model, best = S$best,
         starts = c(keep(a$value), cpu = a$cpu),
         default = c(keep(b$value), cpu = b$cpu,
                     evaluations = b$value$search$evaluations))
}, mc.cores = as.integer(Sys.getenv("GLOBAL_CORES", "3")), mc.preschedule = FALSE)
names(res) <- vapply(P, `[[`, "", "name")
saveRDS(list(res = res, load = c(load0, readLines("/proc/loadavg"))), out)
tab <- do.call(rbind, lapply(res, function(r) data.frame(
    name = r$name, starts = r$starts$stress / r$best,
    default = r$default$stress / r$best, cpu.starts = r$starts$cpu,
    cpu.default = r$default$cpu)))
print(tab, digits = 4, row.names = FALSE)
cat("load", load0, "->", readLines("/proc/loadavg"), "\n")
