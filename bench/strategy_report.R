## Writes strategy.md from build/strategy.rds (strategy.R), build/speed.rds
## (speed.R) and build/tradeoff.rds (tradeoff.R).
load_result <- function(name) {
    f <- file.path("build", paste0(name, ".rds"))
    if (file.exists(f)) readRDS(f) else NULL
}
st <- load_result("strategy")
sp <- load_result("speed")
tr <- load_result("tradeoff")
table_md <- function(df) {
    c(paste0("| ", paste(names(df), collapse = " | "), " |"),
      paste0("|", paste(rep("---:", ncol(df)), collapse = "|"), "|"),
      apply(df, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |")))
}
sig <- function(x, d = 5) formatC(x, digits = d, format = "g")
cpu <- sub(".*: ", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1])
out <- c("# The fitting strategy of imds(): quality and time",
         "",
         paste0("Measured on ", cpu, ", 2 cores, reference LAPACK, R ",
                getRversion(), ". Regenerate with `make -C bench strategy` ",
                "(scripts `strategy.R`, `speed.R`, `tradeoff.R`, this report ",
                "`strategy_report.R`)."), "")
if (!is.null(st)) {
    exact <- st$best < 1e-9 & st$default < 1e-9
    st$ratio <- ifelse(exact, "exact", formatC(st$ratio, digits = 4, format = "f"))
    out <- c(out, "## Quality: the default fit against the best known", "",
             paste("Best known: the lowest normalised stress that 100 random",
                   "starts of L-BFGS-B (and, up to 50 objects, 10 of box",
                   "majorization) reached, and every earlier result kept in",
                   "`build/best-known.rds`. \"exact\": both below 1e-9 (an",
                   "exact fit, where the ratio of two rounding errors means",
                   "nothing)."), "",
             table_md(data.frame(problem = st$problem, best = sig(st$best),
                                 default = sig(st$default), ratio = st$ratio,
                                 seconds = formatC(st$seconds, digits = 2, format = "f"),
                                 starts = st$starts)),
             "",
             sprintf("Worst ratio (non-exact problems): %s; slowest fit: %.2f s.",
                     formatC(max(st$default[!exact] / st$best[!exact]), digits = 4,
                             format = "f"), max(st$seconds)), "")
}
if (!is.null(sp)) {
    out <- c(out, "## Speed at size", "",
             paste("Generated noisy box or sphere problems in 2 dimensions",
                   "(`gen_problem(n, 2, model, 0.1, seed = 5)`); `evaluations`",
                   "is the history length of the fit returned (for L-BFGS-B one",
                   "stress and gradient each)."), "",
             table_md(data.frame(n = sp$n, model = sp$model, method = sp$method,
                                 stress.norm = sig(sp$stress.norm, 7),
                                 seconds = formatC(sp$seconds, digits = 1, format = "f"),
                                 starts = sp$starts, evaluations = sp$evaluations)),
             "",
             sprintf(paste("Peak resident memory of the default box fit at n = 2000",
                           "(whole R process, `/usr/bin/time -v`): %.0f MiB."),
                     attr(sp, "peak_kb") / 1024),
             sprintf(paste("One stress and gradient through `.C` at n = 1000: boxes",
                           "%.3f s, spheres %.3f s."), attr(sp, "eval_cost")[["box"]],
                     attr(sp, "eval_cost")[["sphere"]]),
             paste("Load average when measured:", attr(sp, "load")), "")
}
if (!is.null(tr)) {
    out <- c(out, "## Stress against time", "",
             "![normalised stress against seconds](tradeoff.png)", "",
             table_md(data.frame(n = tr$n, method = tr$method, itmax = tr$itmax,
                                 seconds = formatC(tr$seconds, digits = 2, format = "f"),
                                 stress.norm = sig(tr$stress.norm, 7))), "")
}
writeLines(out, "strategy.md")

## The picture: excess of the normalised stress over the lowest any method
## reached, against the seconds of the whole fit, log-scaled.
if (!is.null(tr)) {
    png("tradeoff.png", width = 1000, height = 450, res = 110)
    op <- par(mfrow = c(1, 2), mar = c(4.2, 4.2, 2.5, 1))
    cols <- c(majorization = "#1b9e77", bfgs = "#d95f02", lbfgs = "#7570b3",
              auto = "black")
    for (n in unique(tr$n)) {
        d <- tr[tr$n == n, ]
        best <- min(d$stress.norm)
        excess <- pmax(d$stress.norm / best - 1, 1e-7)
        plot(d$seconds, excess, log = "xy", type = "n",
             xlab = "seconds (whole fit, iterations capped)",
             ylab = "normalised stress / lowest - 1",
             main = sprintf("boxes, n = %d", n))
        mtext("at the bottom: the lowest stress (1e-7 and below)", side = 3,
              line = 0.2, cex = 0.7)
        for (m in names(cols)) {
            i <- d$method == m
            if (!any(i)) next
            lines(d$seconds[i], excess[i], col = cols[m], lwd = 2)
            points(d$seconds[i], excess[i], col = cols[m],
                   pch = if (m == "auto") 8 else 19,
                   cex = if (m == "auto") 1.8 else 0.7, lwd = 2)
        }
        legend("left", legend = c(names(cols)[1:3], "auto (default, all starts)"),
               col = cols, lwd = 2, bty = "n", pch = c(19, 19, 19, 8))
    }
    par(op)
    invisible(dev.off())
}
