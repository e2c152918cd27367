## Heavy search for the best known stress of every instance of the hard
## panel (hard_problems.R). Per instance, on the standard scale of imds():
##   - L-BFGS-B over the roots of the sizes (the package's fitLbfgs) from
##     NROOT random starts, the data starts (principal axes, varimax, turned
##     axes), the Torgerson start and the sphere start;
##   - L-BFGS-B over the sizes with the bound size >= 0 from NBOUND random
##     starts and the same structured starts;
##   - NHOP moves from the best so far (shake, grow collapsed sizes, swap
##     objects), each fitted by both parametrisations, the best kept;
##   - box majorization polish (20000 iterations) of the NPOLISH best distinct
##     configurations, and of the best after the moves.
## The best configuration, in the data's units, with the normalised stress
## of every random start of both parametrisations, goes to
## best/<instance>.rds (kept when an earlier run found lower); the whole
## table of fits to build/hard/<instance>.rds.
## Run from bench/: nice -n 10 Rscript hard_best.R [instance numbers]
source("hard_search.R")
NROOT <- as.integer(Sys.getenv("HARD_NROOT", "1000"))
NBOUND <- as.integer(Sys.getenv("HARD_NBOUND", "200"))
NHOP <- as.integer(Sys.getenv("HARD_NHOP", "150"))
NPOLISH <- 5L
args <- commandArgs(TRUE)
panel <- hard_panel()
which_ones <- if (length(args)) as.integer(args) else seq_along(panel)
dir.create("best", showWarnings = FALSE)
dir.create(file.path("build", "hard"), recursive = TRUE, showWarnings = FALSE)

for (k in which_ones) {
    pr <- panel[[k]]
    I <- setup_instance(pr)
    t0 <- proc.time()[["elapsed"]]
    rows <- list()
    confs <- list()
    keep <- function(fit, method, init) {
        if (is.null(fit) || !is.finite(fit$stress.norm)) return(invisible())
        rows[[length(rows) + 1L]] <<- data.frame(method = method, init = init,
                                                 stress.norm = fit$stress.norm)
        confs[[length(confs) + 1L]] <<- fit
        invisible()
    }
    ## structured starts
    structured <- list(TV$torgersonStart(I$sc, I$p, I$model))
    if (!is.null(I$bounds)) {
        structured <- c(structured, list(TV$dataStart(I$bounds, I$sc, I$p, I$model)))
        if (I$model == "box" && I$p > 1L)
            structured <- c(structured,
                            list(TV$dataStart(I$bounds, I$sc, I$p, I$model, "varimax")),
                            lapply(seq(10, 80, by = 10), function(a)
                                TV$dataStart(I$bounds, I$sc, I$p, I$model, angle = a)))
    }
    if (I$model == "box")
        structured <- c(structured, list(TV$sphereStart(I$sc, I$p, I$ctl)))
    for (s in structured) {
        keep(fit_root(s, I), "root", s$init)
        keep(fit_bounded(s, I), "bounded", s$init)
    }
    ## random starts, drawn by the package's own generator of random starts
    set.seed(1000 + k)
    for (i in seq_len(NROOT))
        keep(fit_root(TV$randomStart(I$sc, I$p, I$model), I), "root", "random")
    set.seed(2000 + k)
    for (i in seq_len(NBOUND))
        keep(fit_bounded(TV$randomStart(I$sc, I$p, I$model), I), "bounded",
             "random")
    tab <- do.call(rbind, rows)
    ## majorization polish of the best distinct minima (boxes and spheres)
    polish <- function(fit) {
        f <- fit_major(list(init = "polish", conf = fit$conf, size = fit$size), I)
        if (!is.null(f) && f$stress.norm < fit$stress.norm) f else fit
    }
    o <- order(tab$stress.norm)
    distinct <- o[!duplicated(signif(tab$stress.norm[o], 6))][seq_len(NPOLISH)]
    distinct <- distinct[!is.na(distinct)]
    for (j in distinct)
        keep(polish(confs[[j]]), "majorization", paste("polish", tab$method[j]))
    tab <- do.call(rbind, rows)
    best <- confs[[which.min(tab$stress.norm)]]
    ## moves from the best so far
    set.seed(3000 + k)
    moves <- c("shake", "grow", "swap")
    amounts <- c(0.02, 0.05, 0.1, 0.2, 0.4)
    for (h in seq_len(NHOP)) {
        st <- perturb(best, moves[(h - 1L) %% 3L + 1L], sample(amounts, 1L), I)
        for (f in list(fit_root(st, I), fit_bounded(st, I))) {
            keep(f, "hop", st$init)
            if (!is.null(f) && f$stress.norm < best$stress.norm) best <- f
        }
    }
    keep(polish(best), "majorization", "polish hop")
    tab <- do.call(rbind, rows)
    b <- which.min(tab$stress.norm)
    best <- confs[[b]]
    secs <- proc.time()[["elapsed"]] - t0

    unit <- I$sc$factor
    out <- list(name = pr$name, model = pr$model, ndim = pr$ndim, nobj = I$n,
                nvar = ncol(pr$d$centre), stress.norm = best$stress.norm,
                conf = unit * best$conf, size = unit * best$size,
                found = paste(tab$method[b], tab$init[b]),
                root = tab$stress.norm[tab$method == "root" & tab$init == "random"],
                bounded = tab$stress.norm[tab$method == "bounded" & tab$init == "random"],
                nfits = nrow(tab), seconds = secs)
    file <- file.path("best", paste0(instance_file(pr$name), ".rds"))
    if (file.exists(file)) {
        old <- readRDS(file)
        if (old$stress.norm < out$stress.norm) {
            out[c("stress.norm", "conf", "size", "found")] <-
                old[c("stress.norm", "conf", "size", "found")]
        }
    }
    saveRDS(out, file)
    saveRDS(tab, file.path("build", "hard", paste0(instance_file(pr$name), ".rds")))
    rel <- function(x) sum(x <= out$stress.norm * (1 + 1e-6))
    cat(sprintf("%-26s best %.8g (%s)  root random %d/%d at best, %d within 1%%; bounded %d/%d, %d within 1%%; structured root %.6g bounded %.6g; %d fits, %.0f s\n",
                pr$name, out$stress.norm, out$found, rel(out$root),
                length(out$root), sum(out$root <= 1.01 * out$stress.norm),
                rel(out$bounded), length(out$bounded),
                sum(out$bounded <= 1.01 * out$stress.norm),
                min(tab$stress.norm[tab$method == "root" & tab$init != "random"]),
                min(tab$stress.norm[tab$method == "bounded" & tab$init != "random"]),
                nrow(tab), secs))
}
