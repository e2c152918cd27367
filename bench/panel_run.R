## The default fit on a panel, one line per instance: normalized stress,
## CPU and elapsed seconds, and the fit's confidence count.
## Usage: Rscript panel_run.R <panel: small|hard|strategy> <out.rds> [args to imds]
args <- commandArgs(trailingOnly = TRUE)
source("small_problems.R")
source("problems.R")
which <- args[1L]
out <- args[2L]
extra <- if (length(args) > 2L) eval(parse(text = paste0("list(", args[3L], ")"))) else list()
P <- switch(which, small = small_panel(), hard = hard_panel(), strategy = panel())
res <- lapply(P, function(pb) {
    t0 <- proc.time()
    fit <- suppressMessages(do.call(imds, c(list(pb$d, ndim = pb$ndim,
                                                 model = pb$model), extra)))
    t <- proc.time() - t0
    c1 <- fit$confidence
    cat(sprintf("%-28s %.6e cpu %6.2f s  %d/%d/%d\n", pb$name, fit$stress.norm,
                t[["user.self"]] + t[["sys.self"]], c1$nbest, c1$nstart,
                c1$nmove))
    data.frame(name = pb$name, stress = fit$stress.norm,
               cpu = t[["user.self"]] + t[["sys.self"]],
               elapsed = t[["elapsed"]], nbest = c1$nbest,
               nstart = c1$nstart, nmove = c1$nmove)
})
saveRDS(do.call(rbind, res), out)
