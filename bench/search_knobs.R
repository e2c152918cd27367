## The search's settings against the best known: for each setting, each
## instance's ratio to its best known, evaluations and CPU seconds of the
## default strategy (starts and search), run in one process side by side.
## Usage: Rscript search_knobs.R <panel> <settings R expression: a named list
## of lists of constants of the package>
args <- commandArgs(trailingOnly = TRUE)
source("small_problems.R")
source("problems.R")
TV <- asNamespace("Tavrex")
P <- switch(args[1L], small = small_panel(), hard = hard_panel(),
            strategy = panel())
settings <- eval(parse(text = args[2L]))
pick <- if (length(args) > 2L) eval(parse(text = args[3L])) else seq_along(P)
best <- if (file.exists("best_known.rds")) readRDS("best_known.rds") else list()
setc <- function(name, value) {
    unlockBinding(name, TV)
    assign(name, value, envir = TV)
}
defaults <- lapply(setNames(nm = unique(unlist(lapply(settings, names)))),
                   function(n) get(n, envir = TV))
rows <- list()
for (i in pick) {
    pb <- P[[i]]
    bk <- best[[pb$name]]
    if (is.null(bk) && args[1L] == "hard")
        bk <- readRDS(file.path("best", paste0(instance_file(pb$name), ".rds")))$stress.norm
    for (sname in names(settings)) {
        for (n in names(defaults)) setc(n, defaults[[n]])
        for (n in names(settings[[sname]])) setc(n, settings[[sname]][[n]])
        t0 <- proc.time()
        fit <- suppressMessages(imds(pb$d, ndim = pb$ndim, model = pb$model))
        t <- proc.time() - t0
        ev <- attr(fit, "evals")
        rows[[length(rows) + 1L]] <- data.frame(
            name = pb$name, setting = sname, stress = fit$stress.norm,
            ratio = if (is.null(bk)) NA else fit$stress.norm / bk,
            cpu = t[["user.self"]], nmove = fit$confidence$nmove,
            nbest = fit$confidence$nbest)
        cat(sprintf("%-26s %-10s ratio %.4f cpu %5.2f moves %5d nbest %d\n",
                    pb$name, sname, rows[[length(rows)]]$ratio,
                    t[["user.self"]], fit$confidence$nmove,
                    fit$confidence$nbest))
    }
}
res <- do.call(rbind, rows)
print(aggregate(cbind(ratio, cpu) ~ setting, res, function(x)
    c(max = max(x), med = median(x))))
