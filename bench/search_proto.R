## Trying out the search after the starts of the default strategy: moves
## from the best configuration (shake, grow collapsed sizes, swap objects),
## in rounds of `batch` moves drawn before fitting, each fitted by L-BFGS-B
## (roots of the sizes, or sizes >= 0), the round's best kept when lower;
## stops after `patience` rounds without a gain or `rounds` rounds.
## Run from bench/: Rscript search_proto.R [fitter] [batch] [patience] [rounds]
source("hard_search.R")
args <- commandArgs(TRUE)
fitter <- if (length(args) >= 1L) args[1] else "alternate"
batch <- if (length(args) >= 2L) as.integer(args[2]) else 8L
patience <- if (length(args) >= 3L) as.integer(args[3]) else 4L
rounds <- if (length(args) >= 4L) as.integer(args[4]) else 25L

search <- function(I, fitter, batch, patience, rounds)
{
    qctl <- I$ctl
    starts <- TV$withSeed(20061L, TV$AUTO_KINDS,
                          TV$autoStarts(I$sc, I$p, qctl, NULL, I$bounds))
    run <- TV$fitStartList(starts, I$sc, qctl, "none")
    b <- run$fits[[run$best]]
    best <- finish(b$conf, b$size, I)
    start_best <- best$stress.norm
    moves <- c("shake", "grow", "swap")
    amounts <- c(0.02, 0.05, 0.1, 0.2, 0.4)
    set.seed(7)
    all <- run$table$stress / I$norm
    idle <- 0L
    r <- 0L
    while (r < rounds && idle < patience) {
        r <- r + 1L
        sts <- lapply(seq_len(batch), function(i)
            perturb(best, moves[(i - 1L) %% 3L + 1L], sample(amounts, 1L), I))
        fits <- lapply(seq_along(sts), function(i) {
            use <- if (fitter == "alternate") c("root", "bounded")[(i - 1L) %% 2L + 1L]
                   else fitter
            if (use == "root") fit_root(sts[[i]], I) else fit_bounded(sts[[i]], I)
        })
        s <- vapply(fits, function(f) if (is.null(f)) Inf else f$stress.norm, 0)
        all <- c(all, s)
        if (min(s) < best$stress.norm * (1 - 1e-9)) {
            best <- fits[[which.min(s)]]
            idle <- 0L
        } else idle <- idle + 1L
    }
    list(stress.norm = best$stress.norm, start_best = start_best, rounds = r,
         nbest = sum(all <= best$stress.norm * (1 + 1e-6)), nfit = length(all))
}

rows <- list()
for (pr in hard_panel()) {
    I <- setup_instance(pr)
    bk <- readRDS(file.path("best", paste0(instance_file(pr$name), ".rds")))$stress.norm
    t <- system.time(res <- search(I, fitter, batch, patience, rounds))[["elapsed"]]
    rows[[length(rows) + 1L]] <- data.frame(problem = pr$name,
        starts = res$start_best / bk, search = res$stress.norm / bk,
        rounds = res$rounds, nbest = res$nbest, nfit = res$nfit, seconds = t)
    print(rows[[length(rows)]], row.names = FALSE, digits = 5)
}
tab <- do.call(rbind, rows)
print(tab, row.names = FALSE, digits = 5)
saveRDS(tab, file.path("build", sprintf("search_%s_%d_%d_%d.rds", fitter,
                                        batch, patience, rounds)))
