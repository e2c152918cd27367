## How fast a fit answers an interrupt, method by method, and what running
## the majorization solver in a forked copy costs.
##
##   cd bench && Rscript interrupt.R [latency|cost|bits|all]
##
## latency: every method (and the judging tools, and the start of a default
##   fit of 10 000 objects) in a child R, interrupted `after` seconds into
##   its run (tests/testthat/helper-interrupt.R; the child says when the
##   fit has reached its long native work): seconds from the interrupt to
##   the child's end, three times each.
## cost: one majorization iteration by n and model (the time an interrupt
##   waits when the solver runs in this process), and fits of 200
##   iterations (two solver calls) in this process and in a forked copy,
##   side by side, elapsed and CPU seconds (the copy's included), with the
##   two results compared bit for bit.
## bits: a few default and majorization fits of both models, their results
##   and console text, against the same fits of another installed version
##   (TAVREX_BASELINE=<library>): identical() on every field but the call.
##
## Writes interrupt.md: the sections run replace theirs, each with the
## date, commit and load of its run. About 25 minutes for all (the start of
## a fit of 10 000 objects peaks near 6 GB).
source("common.R")
suppressPackageStartupMessages({
    library(Tavrex)
    library(testthat)
})
source("../tests/testthat/helper-interrupt.R")
what <- commandArgs(TRUE)
if (!length(what) || identical(what, "all"))
    what <- c("latency", "cost", "bits")
load_start <- paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3],
                    collapse = " ")
out <- c("# Interrupts", "")

## the noisy dissimilarities of the interrupt tests
noisy <- function(n, seed = 1) {
    set.seed(seed)
    conf <- matrix(stats::rnorm(2 * n), n)
    b <- box_dist(conf, matrix(stats::runif(2 * n, 0, 0.2), n))
    noise <- function(x) {
        x <- x * exp(stats::rnorm(n * n, 0, 0.1))
        x[lower.tri(x)] <- t(x)[lower.tri(x)]
        diag(x) <- 0
        x
    }
    lower <- noise(b$lower)
    list(lower = lower, upper = pmax(noise(b$upper), lower))
}

table <- function(df) {
    c(paste("|", paste(names(df), collapse = " | "), "|"),
      paste("|", paste(rep("---", ncol(df)), collapse = " | "), "|"),
      apply(df, 1L, function(r) paste("|", paste(r, collapse = " | "), "|")))
}

if ("latency" %in% what) {
    h <- quote(hdiss(list(d$lower, 0.8 * d$lower),
                     list(d$upper, 1.2 * d$upper)))
    two <- quote(list(d, list(lower = 0.9 * d$lower, upper = 1.1 * d$upper)))
    maj <- function(model) bquote(imds(d$lower, d$upper, model = .(model),
                                       method = "majorization", itmax = 1e6,
                                       eps = 0))
    ## name, fit, the function entered before its long work, n, seconds
    ## of fitting before the interrupt, random numbers left alone, runs
    cases <- list(
        list("auto, batch (n = 80, 2000 starts)",
             quote(imds(d$lower, d$upper, eps = 0, nstart = 2000)),
             "searchBatch", 80, 1),
        list("auto, every start by L-BFGS-B (n = 200)",
             quote(imds(d$lower, d$upper, eps = 0, nstart = 200)),
             "lbfgsEngine", 200, 1),
        list("auto, short runs (n = 3000)",
             quote(imds(d$lower, d$upper, eps = 0)), "lbfgsEngine", 3000, 1),
        list("lbfgs (n = 2000)",
             quote(imds(d$lower, d$upper, method = "lbfgs", itmax = 1e6,
                        eps = 0)), "lbfgsEngine", 2000, 1),
        list("bfgs (n = 150)",
             quote(imds(d$lower, d$upper, method = "bfgs", itmax = 1e6,
                        eps = 0)), "fitBfgs", 150, 1),
        list("majorization box, in process (n = 150)", maj("box"),
             "solverCall", 150, 1),
        list("majorization sphere, in process (n = 199)", maj("sphere"),
             "solverCall", 199, 1),
        list("majorization box, forked (n = 1000)", maj("box"),
             "solverCall", 1000, 3),
        list("majorization sphere, forked (n = 1000)", maj("sphere"),
             "solverCall", 1000, 3),
        list("majorization box, Torgerson start (n = 3000)",
             maj("box"), "torgersonStart", 3000, 0.3),
        list("nested, batch (n = 80, 1000 starts)",
             bquote(imds(.(h), eps = 0, nstart = 1000)), "searchBatch", 80, 1),
        list("nested lbfgs (n = 1000)",
             bquote(imds(.(h), method = "lbfgs", itmax = 1e6, eps = 0)),
             "fitNestedStart", 1000, 1),
        list("sources, batch (n = 80, 1000 starts)",
             bquote(imds(.(two), eps = 0, nstart = 1000)), "searchBatch", 80,
             1),
        list("sources, L-BFGS-B (n = 1000)", bquote(imds(.(two), eps = 0)),
             "fitSourceStart", 1000, 1),
        list("permtest (n = 30)",
             quote(imds_permtest(imds(d$lower, d$upper, itmax = 20),
                                 nrep = 1e4)), "callImds", 30, 1, FALSE),
        list("jackknife (n = 200)",
             quote(imds_jackknife(imds(d$lower, d$upper, itmax = 20))),
             "callImds", 200, 1, FALSE),
        list("scree (n = 300)", quote(imds_scree(d, ndim = 1:4)),
             "callImds", 300, 1, FALSE),
        list("randomstress (n = 50)",
             quote(imds_randomstress(50, nrep = 1e4)), "callImds", 50, 1,
             FALSE))
    ## the start of a default fit of 10 000 objects: the checks of the
    ## matrices, the scale, classical scaling, interrupted at several times
    for (t in c(0.5, 2, 4, 6, 8, 10, 12, 14))
        cases[[length(cases) + 1L]] <- list(
            sprintf("auto, %g s into the start (n = 10000)", t),
            quote(imds(d$lower, d$upper)), "checkDissPair", 10000, t, TRUE, 1L,
            c("interrupted", ""))
    rows <- lapply(cases, function(cs) {
        stream <- length(cs) < 6L || cs[[6L]]
        runs <- if (length(cs) < 7L) 3L else cs[[7L]]
        messages <- if (length(cs) < 8L) "interrupted" else cs[[8L]]
        s <- vapply(seq_len(runs), function(r) {
            l <- interruptCase(cs[[2L]], cs[[3L]], cs[[4L]], after = cs[[5L]],
                               limit = 60, stream = stream,
                               messages = messages)
            c(attr(l, "caught"), l)
        }, numeric(2))
        three <- function(x) paste(sprintf("%.3f", x), collapse = ", ")
        cat(sprintf("%-50s caught %s, ended %s\n", cs[[1L]], three(s[1L, ]),
                    three(s[2L, ])))
        data.frame(case = cs[[1L]], after_s = cs[[5L]],
                   caught_s = three(s[1L, ]), ended_s = three(s[2L, ]),
                   max_ended_s = sprintf("%.3f", max(s[2L, ])))
    })
    out <- c(out, "## Latency", "",
             paste("Seconds from the interrupt until the child R caught",
                   "it (`caught_s`) and until the child had ended",
                   "(`ended_s`, its exit freeing its memory included),",
                   "three runs each (one at n = 10000); `after_s` seconds",
                   "of fitting passed before it (counted from the entry into",
                   "the function named in `interrupt.R`)."), "",
             table(do.call(rbind, rows)), "")
}

if ("cost" %in% what) {
    ns <- asNamespace("Tavrex")
    iter <- lapply(c(100, 150, 200, 300, 500, 1000), function(n) {
        d <- noisy(n)
        vapply(c("box", "sphere"), function(model) {
            options(Tavrex.fork = FALSE)
            t <- system.time(imds(d$lower, d$upper, model = model,
                                  method = "majorization", itmax = 2))
            t1 <- system.time(imds(d$lower, d$upper, model = model,
                                   method = "majorization", itmax = 1))
            t[["elapsed"]] - t1[["elapsed"]]
        }, numeric(1))
    })
    iterTable <- data.frame(n = c(100, 150, 200, 300, 500, 1000),
                            box_s = sprintf("%.3f", vapply(iter, `[[`, 0, 1L)),
                            sphere_s = sprintf("%.3f",
                                               vapply(iter, `[[`, 0, 2L)))
    print(iterTable)
    cost <- list()
    for (n in c(100, 200, 300)) for (model in c("box", "sphere")) {
        d <- noisy(n)
        ## CPU seconds of this process and of its reaped copies: the last
        ## copy is reaped a moment after its value is read, so the CPU is
        ## read after a pause
        cpuNow <- function() sum(proc.time()[c(1, 2, 4, 5)], na.rm = TRUE)
        run <- function(fork) {
            options(Tavrex.fork = fork)
            force(ns)
            ## the threshold moved out of the way for the forked runs
            old <- ns$SOLVER_FORK_NOBJ
            unlockBinding("SOLVER_FORK_NOBJ", ns)
            assign("SOLVER_FORK_NOBJ", if (fork) 2L else old, envir = ns)
            on.exit({
                assign("SOLVER_FORK_NOBJ", old, envir = ns)
                lockBinding("SOLVER_FORK_NOBJ", ns)
            })
            c0 <- cpuNow()
            t <- system.time(f <- imds(d$lower, d$upper, model = model,
                                       method = "majorization", itmax = 200,
                                       eps = 0))
            Sys.sleep(0.5)
            f$call <- NULL
            list(fit = f, elapsed = t[["elapsed"]], cpu = cpuNow() - c0)
        }
        here <- run(FALSE)
        there <- run(TRUE)
        cost[[length(cost) + 1L]] <- data.frame(
            n = n, model = model,
            here_s = sprintf("%.2f", here$elapsed),
            forked_s = sprintf("%.2f", there$elapsed),
            here_cpu = sprintf("%.2f", here$cpu),
            forked_cpu = sprintf("%.2f", there$cpu),
            cpu_ratio = sprintf("%.3f", there$cpu / here$cpu),
            identical = identical(here$fit, there$fit))
        print(cost[[length(cost)]])
    }
    options(Tavrex.fork = NULL)
    out <- c(out, "## Cost", "",
             paste("Seconds of one majorization iteration (a fit of two",
                   "iterations less one of one, in this process): an",
                   "interrupt waits up to this long when the solver runs",
                   "here."), "", table(iterTable), "",
             paste("Fits of 200 iterations (two solver calls, eps = 0) in",
                   "this process and with every solver call in a forked copy",
                   "(the threshold moved), run side by side; CPU seconds",
                   "include the copies'. `identical`: the two fits, bit for",
                   "bit."), "", table(do.call(rbind, cost)), "")
}

if ("bits" %in% what) {
    base <- Sys.getenv("TAVREX_BASELINE")
    if (!nzchar(base))
        stop("bits: set TAVREX_BASELINE to the library of the version to ",
             "compare with")
    fits <- function() {
        noisy <- function(n, seed = 1) {
            set.seed(seed)
            conf <- matrix(stats::rnorm(2 * n), n)
            b <- Tavrex::box_dist(conf, matrix(stats::runif(2 * n, 0, 0.2), n))
            x <- b$lower * exp(stats::rnorm(n * n, 0, 0.1))
            x[lower.tri(x)] <- t(x)[lower.tri(x)]
            diag(x) <- 0
            list(lower = x, upper = pmax(b$upper, x))
        }
        cases <- list(
            list(30, "box", "auto"), list(30, "sphere", "auto"),
            list(150, "box", "auto"), list(150, "sphere", "auto"),
            list(600, "box", "auto"), list(40, "box", "majorization"),
            list(40, "sphere", "majorization"),
            list(230, "box", "majorization"),
            list(230, "sphere", "majorization"))
        lapply(cases, function(cs) {
            d <- noisy(cs[[1]])
            text <- utils::capture.output(f <- suppressMessages(Tavrex::imds(
                d$lower, d$upper, model = cs[[2]], method = cs[[3]],
                itmax = if (cs[[3]] == "majorization") 250 else 10000,
                verbose = TRUE, print_every = 20)))
            f$call <- NULL
            list(case = paste(cs, collapse = " "), fit = f, text = text)
        })
    }
    mine <- callr::r(fits, libpath = .libPaths())
    theirs <- callr::r(fits, libpath = c(base, .libPaths()))
    same <- vapply(seq_along(mine), function(i)
        identical(mine[[i]]$fit, theirs[[i]]$fit) &&
            identical(mine[[i]]$text, theirs[[i]]$text), logical(1))
    res <- data.frame(case = vapply(mine, `[[`, "", "case"),
                      identical = same)
    print(res)
    out <- c(out, "## Bits", "",
             paste("Fits (n, model, method; verbose, print_every = 20) and",
                   "their console text against the version in",
                   "TAVREX_BASELINE, each in a child R:"), "", table(res), "")
    if (!all(same))
        warning("fits differ from the baseline")
}
## the sections run replace theirs in interrupt.md, the others are kept;
## each section says when it was measured
sections <- function(lines) {
    at <- grep("^## ", lines)
    if (!length(at))
        return(list())
    parts <- split(lines[at[1L]:length(lines)],
                   cumsum(seq(at[1L], length(lines)) %in% at))
    names(parts) <- sub("^## ", "", vapply(parts, `[`, "", 1L))
    parts
}
stamp <- sub("^Stamp: ", "Measured: ", stamp_line(load_start))
fresh <- lapply(sections(out), function(x) append(x, c(stamp, ""), after = 2L))
old <- list()
if (file.exists("interrupt.md"))
    old <- sections(readLines("interrupt.md"))
keep <- old[setdiff(names(old), names(fresh))]
all <- c(keep, fresh)
all <- all[order(match(names(all), c("Latency", "Cost", "Bits")))]
writeLines(c("# Interrupts", "", stamp_line(load_start), "", unlist(all)),
           "interrupt.md")
