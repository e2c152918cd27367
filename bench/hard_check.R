## Checks the stored best configurations of the hard panel: recomputes the
## normalised stress of each best/<instance>.rds from its centres and sizes
## with the package's exported evaluators (box_stress(), sphere_stress()) on
## the instance's dissimilarities, and compares it with the stored figure.
## Run from bench/: Rscript hard_check.R
source("hard_problems.R")
bad <- 0L
for (pr in hard_panel()) {
    file <- file.path("best", paste0(instance_file(pr$name), ".rds"))
    if (!file.exists(file)) {
        cat(sprintf("%-26s no stored configuration\n", pr$name))
        next
    }
    b <- readRDS(file)
    L <- unname(pr$d$lower)
    U <- unname(pr$d$upper)
    up <- upper.tri(L)
    raw <- if (pr$model == "box") box_stress(b$conf, b$size, L, U)
           else sphere_stress(b$conf, b$size, L, U)
    s <- raw / sum(L[up]^2 + U[up]^2)
    ok <- abs(s - b$stress.norm) <= 1e-9 * b$stress.norm
    bad <- bad + !ok
    cat(sprintf("%-26s stored %.10g recomputed %.10g %s\n", pr$name,
                b$stress.norm, s, if (ok) "ok" else "MISMATCH"))
}
if (bad) quit(status = 1L)
