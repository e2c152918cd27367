## Continues the heavy search of hard_best.R from the stored best
## configurations: NHOP more moves (shake, grow collapsed sizes, swap objects)
## from the best, each fitted by L-BFGS-B over the roots of the sizes and over
## the sizes with the bound size >= 0, then a majorization polish; a lower
## stress replaces the stored configuration.
## Run from bench/: nice -n 10 Rscript hard_more.R [instance numbers]
source("hard_search.R")
NHOP <- as.integer(Sys.getenv("HARD_NHOP", "300"))
args <- commandArgs(TRUE)
panel <- hard_panel()
for (k in if (length(args)) as.integer(args) else seq_along(panel)) {
    pr <- panel[[k]]
    I <- setup_instance(pr)
    file <- file.path("best", paste0(instance_file(pr$name), ".rds"))
    stored <- readRDS(file)
    unit <- I$sc$factor
    best <- finish(stored$conf / unit, stored$size / unit, I)
    first <- best$stress.norm
    t0 <- proc.time()[["elapsed"]]
    set.seed(4000 + k + stored$nfits)
    moves <- c("shake", "grow", "swap")
    amounts <- c(0.02, 0.05, 0.1, 0.2, 0.4)
    how <- stored$found
    for (h in seq_len(NHOP)) {
        st <- perturb(best, moves[(h - 1L) %% 3L + 1L], sample(amounts, 1L), I)
        for (f in list(fit_root(st, I), fit_bounded(st, I)))
            if (!is.null(f) && f$stress.norm < best$stress.norm) {
                best <- f
                how <- paste("hop", st$init)
            }
    }
    f <- fit_major(list(init = "polish", conf = best$conf, size = best$size), I)
    if (!is.null(f) && f$stress.norm < best$stress.norm) {
        best <- f
        how <- "majorization polish hop"
    }
    if (best$stress.norm < stored$stress.norm) {
        stored$stress.norm <- best$stress.norm
        stored$conf <- unit * best$conf
        stored$size <- unit * best$size
        stored$found <- how
    }
    stored$nfits <- stored$nfits + 2L * NHOP + 1L
    saveRDS(stored, file)
    cat(sprintf("%-26s %.8g -> %.8g (%s), %.0f s\n", pr$name, first,
                stored$stress.norm, stored$found,
                proc.time()[["elapsed"]] - t0))
}
