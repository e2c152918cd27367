## Seconds and stress of the default fit at sizes where time matters, against
## the single-start methods, and the peak memory of the default fit at
## n = 2000 (a fresh process under /usr/bin/time -v).
## Run from bench/: Rscript speed.R [slow]   ("slow" adds box majorization
## at n = 400, about five minutes).
source("problems.R")
args <- commandArgs(TRUE)
if (length(args) && args[1] == "one") {
    ## child process: one default fit, for the memory measurement
    pr <- gen_problem(as.integer(args[2]), 2, args[3], 0.1, seed = 5)
    invisible(gc())
    t <- system.time(f <- imds(pr$lower, pr$upper, model = args[3]))[["elapsed"]]
    cat(sprintf("fit %s %.7f %.2f\n", args[3], f$stress.norm, t))
    quit(save = "no")
}
slow <- length(args) && args[1] == "slow"
dir.create("build", showWarnings = FALSE)

rows <- list()
add <- function(n, model, method, fit, secs)
    rows[[length(rows) + 1L]] <<- data.frame(
        n = n, model = model, method = method, stress.norm = fit$stress.norm,
        seconds = secs, starts = nrow(fit$starts), evaluations = fit$niter)
run <- function(n, model, method) {
    pr <- gen_problem(n, 2, model, 0.1, seed = 5)
    secs <- system.time(fit <- imds(pr$lower, pr$upper, model = model,
                                    method = method))[["elapsed"]]
    add(n, model, method, fit, secs)
    print(rows[[length(rows)]], row.names = FALSE)
}
run(400, "box", "auto")
run(400, "box", "lbfgs")
run(400, "box", "bfgs")
if (slow) run(400, "box", "majorization")
run(400, "sphere", "auto")
run(1000, "box", "auto")
run(1000, "box", "lbfgs")
run(1000, "sphere", "auto")
run(1000, "sphere", "lbfgs")

## The cost of one stress and gradient through .C at n = 1000, against which
## the fits' seconds per evaluation can be read
evalCost <- sapply(c("box", "sphere"), function(model) {
    pr <- gen_problem(1000, 2, model, 0.1, seed = 5)
    sc <- Tavrex:::standardScale(list(lower = pr$lower, upper = pr$upper,
                                      labels = NULL))
    obj <- Tavrex:::stressObjective(sc, 1000L, 2L, model, 1)
    v <- c(rnorm(2000), rep(0.3, if (model == "box") 2000 else 1000))
    system.time(for (i in 1:10) { obj$fn(v); obj$gr(v + 0) })[["elapsed"]] / 10
})
print(evalCost)

## n = 2000, boxes: time, stress and peak resident memory of one default fit
out <- system2("/usr/bin/time", c("-v", "Rscript", "speed.R", "one", "2000",
                                  "box"), stdout = TRUE, stderr = TRUE)
fitLine <- strsplit(grep("^fit ", out, value = TRUE), " ")[[1]]
peak <- as.numeric(sub(".*: ", "", grep("Maximum resident", out, value = TRUE)))
rows[[length(rows) + 1L]] <- data.frame(
    n = 2000, model = "box", method = "auto", stress.norm = as.numeric(fitLine[3]),
    seconds = as.numeric(fitLine[4]), starts = NA, evaluations = NA)
speed <- do.call(rbind, rows)
attr(speed, "peak_kb") <- peak
attr(speed, "eval_cost") <- evalCost
attr(speed, "load") <- readLines("/proc/loadavg")
old <- if (file.exists("build/speed.rds")) readRDS("build/speed.rds") else NULL
if (!slow && !is.null(old))   # keep the slow rows of an earlier run
    speed <- rbind(speed, old[old$method == "majorization", ])
saveRDS(speed, "build/speed.rds")
print(speed, row.names = FALSE)
cat("peak resident memory, n = 2000 boxes:", round(peak / 1024), "MiB\n")
