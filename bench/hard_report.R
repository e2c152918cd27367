## The default fit of imds() on the hard panel against the best known
## configurations (best/<instance>.rds from hard_best.R): hard.md.
## A default fit below the stored best replaces it. The default fit is also
## measured without the search after its starts (the strategy before it),
## and on the panel of problems.R against the best known of strategy.md.
## Run from bench/: Rscript hard_report.R
source("hard_problems.R")
tol <- 1e-6
ns <- asNamespace("Tavrex")
## the default fit with the search switched off (no problem is small enough)
without_search <- function(expr) {
    old <- ns$SEARCH_NOBJ
    unlockBinding("SEARCH_NOBJ", ns)
    assign("SEARCH_NOBJ", 0L, envir = ns)
    on.exit(assign("SEARCH_NOBJ", old, envir = ns))
    expr
}
## the normalised stresses of the default fit's starts and moves are not
## all kept: its starts table, and the count of fits at its own best
fit.reached <- function(fit) fit$starts$stress.norm[fit$starts$init != "search"]
rows <- list()
for (pr in hard_panel()) {
    file <- file.path("best", paste0(instance_file(pr$name), ".rds"))
    b <- readRDS(file)
    tt <- system.time(fit <- suppressMessages(imds(pr$d, ndim = pr$ndim, model = pr$model)))
    t <- tt[["elapsed"]]
    cpu <- tt[["user.self"]] + tt[["sys.self"]]
    if (fit$stress.norm < b$stress.norm) {
        b$stress.norm <- fit$stress.norm
        b$conf <- unname(fit$conf)
        b$size <- unname(if (pr$model == "box") fit$halfwidth else fit$radius)
        b$found <- "default fit"
        saveRDS(b, file)
    }
    plain <- without_search(suppressMessages(
        imds(pr$d, ndim = pr$ndim, model = pr$model)))$stress.norm
    at <- function(x) sum(x <= b$stress.norm * (1 + tol), na.rm = TRUE)
    near <- function(x) sum(x <= b$stress.norm * 1.01, na.rm = TRUE)
    counts <- function(x) sprintf("%d / %d / %d", at(x), near(x), length(x))
    rows[[length(rows) + 1L]] <- data.frame(
        problem = pr$name, n = b$nobj, q = b$nvar,
        best = signif(b$stress.norm, 7), default = signif(fit$stress.norm, 7),
        ratio = sprintf("%.4f", fit$stress.norm / b$stress.norm),
        no.search = sprintf("%.4f", plain / b$stress.norm),
        seconds = sprintf("%.2f", t), cpu = sprintf("%.2f", cpu),
        default.fits = counts(fit.reached(fit)),
        confidence = with(fit$confidence, sprintf("%d / %d / %d", nbest, nstart, nmove)),
        root.random = counts(b$root), bounded.random = counts(b$bounded),
        found = b$found)
    print(rows[[length(rows)]], row.names = FALSE)
}
tab <- do.call(rbind, rows)
saveRDS(tab, file.path("build", "hard_report.rds"))

md <- function(d) {
    c(paste0("| ", paste(names(d), collapse = " | "), " |"),
      paste0("|", paste(rep("---:", ncol(d)), collapse = "|"), "|"),
      apply(d, 1L, function(r) paste0("| ", paste(trimws(r), collapse = " | "), " |")))
}
ratio <- as.numeric(tab$ratio)

## the panel of problems.R: best known from strategy.md
source("problems.R")
sm <- readLines("strategy.md")
sm <- grep("^\\| [a-z].* \\| [0-9.e-]+ \\| [0-9.e-]+ \\| ", sm, value = TRUE)
known <- setNames(as.numeric(vapply(strsplit(sm, " \\| "), `[`, "", 2L)),
                  trimws(sub("^\\| ", "", vapply(strsplit(sm, " \\| "), `[`, "", 1L))))
old <- list()
for (pr in panel()) {
    tt <- system.time(fit <- suppressMessages(
        imds(pr$d, ndim = pr$ndim, model = pr$model)))
    b <- min(known[[pr$name]], fit$stress.norm)
    exact <- b < 1e-9 && fit$stress.norm < 1e-9
    old[[length(old) + 1L]] <- data.frame(
        problem = pr$name, best = signif(b, 5),
        default = signif(fit$stress.norm, 5),
        ratio = if (exact) "exact" else sprintf("%.4f", fit$stress.norm / b),
        seconds = sprintf("%.2f", tt[["elapsed"]]),
        cpu = sprintf("%.2f", tt[["user.self"]] + tt[["sys.self"]]),
        confidence = with(fit$confidence, sprintf("%d / %d / %d", nbest, nstart, nmove)))
    print(old[[length(old)]], row.names = FALSE)
}
old <- do.call(rbind, old)
oldRatio <- suppressWarnings(as.numeric(old$ratio))
lines <- c(
    "# The hard panel: the default fit against the best known",
    "",
    sprintf("Measured on %s, 2 cores shared, R %s. Regenerate: `Rscript hard_best.R` (the heavy search, best/*.rds), `Rscript hard_check.R` (recomputes every stored stress with `box_stress()`/`sphere_stress()`), `Rscript hard_report.R` (this file); all from bench/.",
            sub("model name\\s*:\\s*", "", grep("model name", readLines("/proc/cpuinfo"), value = TRUE)[1L]),
            paste(R.version$major, R.version$minor, sep = ".")),
    "",
    "Problems (`hard_problems.R`): interval tables made by aggregating observations into groups (minimum and maximum of each variable within a group), dissimilarities by `idiss()` (range scaling); `n` objects (groups), `q` interval variables. `cars93`: MASS::Cars93 by manufacturer; `boston`: MASS::Boston by pupil-teacher ratio; `car90`: rpart's car90 by make; `factor`: a latent factor model with group effects (3 or 5 factors, 3 to 12 observations per group).",
    "",
    "Best known: the lowest normalised stress of the heavy search (`hard_best.R`: L-BFGS-B over the roots of the sizes from 1000 random starts, over the sizes with the bound size >= 0 from 200 random starts, both from the data, Torgerson and sphere starts, 150 moves from the best (shake, grow collapsed sizes, swap objects) each fitted both ways, box majorization polish of the best minima, and 250 more moves from the stored best by `hard_more.R`), or of any default fit since. Counts `a / b / N`: of N fits, a ended within 1e-6 (relative) of the best known and b within 1%; `default.fits` are the starts of the default fit (`confidence` gives its own count over its starts and moves: fits at its best / starts / moves), `root.random` and `bounded.random` the random starts of the search. `no.search`: the ratio of the default fit with the search after its starts switched off (the strategy before it).",
    "",
    md(tab),
    "",
    sprintf("Worst ratio of the default fit to the best known: %.4f; slowest default fit: %.2f s (CPU %.2f s). `seconds` is elapsed time on a machine shared with other jobs; `cpu` the process's CPU time.",
            max(ratio), max(as.numeric(tab$seconds)), max(as.numeric(tab$cpu))),
    "",
    "## The panel of the strategy benchmark",
    "",
    "The problems of `problems.R`; best known from `strategy.md` (or the default fit when lower). \"exact\": both below 1e-9.",
    "",
    md(old),
    "",
    sprintf("Worst ratio (non-exact problems): %.4f; slowest default fit: %s s (CPU %s s).",
            max(oldRatio, na.rm = TRUE), max(as.numeric(old$seconds)),
            max(as.numeric(old$cpu))),
    "",
    sprintf("Load average when measured: %s", paste(readLines("/proc/loadavg"), collapse = "")))
writeLines(lines, "hard.md")
