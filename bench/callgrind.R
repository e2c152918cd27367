## Where an iteration's instructions go at n = 50: one solver call of 20
## iterations under callgrind, counting only inside the solver (collection is
## switched on at mmSph / mmBox), split by the functions of the library and
## the decomposition (dgesvd with everything it calls).
source("common.R")
if (!nzchar(Sys.which("valgrind")) || !nzchar(Sys.which("callgrind_annotate"))) {
    save_result(data.frame(note = "valgrind not installed"), "callgrind")
    quit(save = "no")
}

## Inclusive instruction count of the first function matching each pattern.
inclusive <- function(file, patterns) {
    lines <- system2("callgrind_annotate", c("--inclusive=yes", "--threshold=100", file),
                     stdout = TRUE, stderr = FALSE)
    lines <- grep("^ *[0-9,]+ \\(", lines, value = TRUE)
    count <- as.numeric(gsub(",", "", sub("^ *([0-9,]+) .*", "\\1", lines)))
    vapply(patterns, function(pt) {
        hit <- grep(pt, lines)
        if (length(hit)) count[hit[1]] else 0
    }, numeric(1))
}

rows <- list()
for (model in c("sphere", "box")) {
    n <- 50
    p <- 2
    iter <- 20
    routine <- if (model == "sphere") "mmSph" else "mmBox"
    out <- file.path(build_dir, sprintf("callgrind-%s-%d.out", model, n))
    R <- file.path(R.home("bin"), "R")
    system2(R, c("-d", shQuote(paste0("valgrind --tool=callgrind --toggle-collect=",
                                      routine, " --callgrind-out-file=", out)),
                 "--vanilla", "--slave", "-f", "profile.R", "--args",
                 model, n, p, iter), stdout = FALSE, stderr = FALSE)
    pats <- if (model == "sphere")
        c(total = ":mmSph ", svd = "dgesvd_", pair = ":assemble<",
          row = "^$", solve = ":pinvApply\\(",
          dist1 = ":centreDistances\\(", dist2 = ":sphereDistances\\(")
    else
        c(total = ":mmBox ", svd = "dgesvd_", pair = ":assemble<",
          row = "^$", solve = ":pinvApply\\(",
          dist1 = "BoxSolver::evaluate", dist2 = "^$")
    v <- inclusive(out, pats)
    rows[[model]] <- data.frame(
        model = model, n = n, p = p, iterations = iter,
        instructions_per_iter = v[["total"]] / iter,
        decomposition = v[["svd"]] / v[["total"]],
        pair_pass = (v[["pair"]] - v[["row"]]) / v[["total"]],
        row_pass = v[["row"]] / v[["total"]],
        solve = v[["solve"]] / v[["total"]],
        evaluation = (v[["dist1"]] + v[["dist2"]]) / v[["total"]])
    rows[[model]]$other <- 1 - sum(rows[[model]][1, 6:10])
    print(rows[[model]])
}
save_result(do.call(rbind, rows), "callgrind")
