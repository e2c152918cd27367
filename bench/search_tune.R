## Tuning the search of the default strategy (R/fit_search.R): the default
## fit of the hard panel (hard_problems.R) against the best known, with the
## search's constants set from the command line, NAME=value ...; prints the
## ratio to the best known, the CPU seconds and the confidence (fits at the
## fit's best / starts / moves) of every instance, and the worst ratio.
## Numbers select instances of the hard panel; "old" adds the panel of
## problems.R against the best known of strategy.md.
## "cost" prints instead the cost of an evaluation of the stress in L-BFGS-B
## fits of random starts, by the number of objects and dimensions (the
## model of the search's budget, searchBudget()).
## Run from bench/: nice -n 10 Rscript search_tune.R [NAME=value ...] [k ...] [old]
## AUTO_SEED=k draws other starts and moves: how the strategy fares when its
## random numbers differ (search_tune.md).
source("hard_problems.R")
source("problems.R")
ns <- asNamespace("Tavrex")
args <- commandArgs(TRUE)
set <- grep("=", args, value = TRUE)
for (a in set) {
    name <- sub("=.*", "", a)
    ## a character constant takes a comma-separated list
    value <- as(strsplit(sub(".*=", "", a), ",")[[1L]], class(get(name, ns)))
    unlockBinding(name, ns)
    assign(name, value, envir = ns)
}
if ("cost" %in% args) {
    for (n in c(8, 16, 32, 60, 100)) for (p in 2:3) {
        set.seed(1)
        d <- box_dist(matrix(rnorm(n * p), n), matrix(runif(n * p, 0.1, 0.3), n))
        sc <- ns$standardScale(ns$checkDissPair(d, NULL))
        ctl <- list(model = "box", itmax = 10000L, eps = 1e-10,
                    norm = sc$norm, verbose = FALSE)
        starts <- lapply(1:20, function(i) ns$randomStart(sc, p, "box"))
        t <- system.time(f <- lapply(starts, ns$fitLbfgs, sc, ctl))
        ev <- sum(vapply(f, `[[`, 0L, "niter") + 1L)
        cat(sprintf("n %3d p %d: %6d evaluations, %5.1f us each; pairs x dimensions %5d\n",
                    n, p, ev, 1e6 * (t[["user.self"]] + t[["sys.self"]]) / ev,
                    n * (n - 1) / 2 * p))
    }
    quit(save = "no")
}
problems <- hard_panel()
for (i in seq_along(problems))
    problems[[i]]$best <- readRDS(file.path(
        "best", paste0(instance_file(problems[[i]]$name), ".rds")))$stress.norm
which_ones <- suppressWarnings(as.integer(setdiff(args, set)))
which_ones <- which_ones[!is.na(which_ones)]
if (length(which_ones) || "old" %in% args)
    problems <- problems[which_ones]
if ("old" %in% args) {
    sm <- readLines("strategy.md")
    sm <- grep("^\\| [a-z].* \\| [0-9.e-]+ \\| [0-9.e-]+ \\| ", sm, value = TRUE)
    cells <- strsplit(sm, " \\| ")
    known <- setNames(as.numeric(vapply(cells, `[`, "", 2L)),
                      trimws(sub("^\\| ", "", vapply(cells, `[`, "", 1L))))
    old <- lapply(panel(), function(pr) c(pr, best = known[[pr$name]]))
    problems <- c(problems, old)
}
worst <- 0
slowest <- 0
for (pr in problems) {
    tt <- system.time(fit <- suppressMessages(
        imds(pr$d, ndim = pr$ndim, model = pr$model)))
    cpu <- tt[["user.self"]] + tt[["sys.self"]]
    ## exact fits (both below 1e-9) count as at the best
    ratio <- if (fit$stress.norm < 1e-9 && pr$best < 1e-9) 1
             else fit$stress.norm / pr$best
    worst <- max(worst, ratio)
    slowest <- max(slowest, cpu)
    cat(sprintf("%-28s n %3d ratio %.4f cpu %5.2f confidence %s\n", pr$name,
                nrow(fit$conf), ratio, cpu,
                paste(unlist(fit$confidence[1:3]), collapse = " / ")))
}
cat(sprintf("%s: worst ratio %.4f, slowest %.2f s CPU\n",
            if (length(set)) paste(set, collapse = " ") else "defaults",
            worst, slowest))
