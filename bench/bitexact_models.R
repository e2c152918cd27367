## Bit-for-bit comparison of the fits of every model between a baseline
## install of the package and the installed one: the interval model (boxes
## and spheres; methods auto, lbfgs, bfgs, majorization; several starts,
## named and user starts, weights and missing pairs, the paths beyond 100
## and 200 objects), nested levels and several sources (their default fits
## and their other paths), the judging tools on each model (permutation
## test, jackknife, scree, random stress, predict) and the methods (print,
## summary, fitted, residuals, as.data.frame). Each case is compared with
## identical() on its whole result (the calls left out), on the console
## text (verbose = TRUE too; the seconds of the judging tools' progress
## lines left out), the messages and the warnings, and on what print() and
## summary() write.
##
## The class of a result is compared apart: a result that gains the class
## "imds" beside its own is listed, not counted as a difference; so are
## elements a result gains, and the differences of the list EXPECTED below
## (each with its reason), which a change names when it means them.
##
## From the package root:
##   Rscript bench/bitexact_models.R BASELINE_LIB [LIB] [panels]
## BASELINE_LIB: library holding the reference Tavrex; LIB: library of the
## one to check (default: the first of .libPaths()); "panels" adds the
## tables panel of bench/small_problems.R (48 default fits, about 15 s more).
## Each library runs in a child R process of its own, both at once, each
## engine on two threads (the results do not depend on the number).
## Exit status 1 on any difference.
args <- commandArgs(TRUE)
self <- normalizePath(sub("^--file=", "",
                          grep("^--file=", commandArgs(FALSE), value = TRUE)))
benchDir <- dirname(self)

## ---- the cases ---------------------------------------------------------

nested_problem <- function(n, K, model, seed = 1, p = 2)
{
    set.seed(seed)
    X <- matrix(rnorm(p * n), n, p)
    m <- if (model == "box") p * n else n
    size <- Reduce(`+`, lapply(seq_len(K), function(k) runif(m, 0.03, 0.1)),
                   accumulate = TRUE)
    d <- lapply(size, function(s)
        if (model == "box") box_dist(X, matrix(s, n, p)) else sphere_dist(X, s))
    noise <- function() {
        e <- matrix(exp(rnorm(n * n, sd = 0.05)), n)
        e[lower.tri(e)] <- t(e)[lower.tri(e)]
        e
    }
    L <- lapply(d, function(x) x$lower * noise())
    U <- lapply(d, function(x) x$upper * noise())
    for (k in seq_len(K)) {
        U[[k]] <- pmax(U[[k]], L[[k]])
        diag(L[[k]]) <- diag(U[[k]]) <- 0
    }
    for (k in seq_len(K)[-1L]) {
        L[[k]] <- pmin(L[[k]], L[[k - 1L]])
        U[[k]] <- pmax(U[[k]], U[[k - 1L]])
    }
    hdiss(L, U)
}

sources_problem <- function(n, model = "box", seed = 1)
{
    set.seed(seed)
    X <- matrix(rnorm(2 * n), n, 2,
                dimnames = list(paste0("o", seq_len(n)), NULL))
    H <- matrix(runif(2 * n, 0.05, 0.3), n, 2)
    r <- runif(n, 0.05, 0.3)
    W <- if (model == "box") rbind(c(1, 3), c(3, 1), c(1.5, 1.5))
         else rbind(c(1, 1), c(3, 3), c(2, 2))
    src <- lapply(1:3, function(k) {
        Xk <- sweep(X, 2, W[k, ], "*")
        d <- if (model == "box") box_dist(Xk, sweep(H, 2, W[k, ], "*"))
             else sphere_dist(Xk, r * W[k, 1])
        noise <- matrix(exp(rnorm(n * n, sd = 0.1)), n)
        noise[lower.tri(noise)] <- t(noise)[lower.tri(noise)]
        list(lower = d$lower * noise,
             upper = pmax(d$upper * noise, d$lower * noise))
    })
    names(src) <- c("a", "b", "c")
    src
}

## Named cases, each a function of no arguments run in a fresh stream.
make_cases <- function(panels)
{
    source(file.path(benchDir, "problems.R"), local = TRUE, chdir = TRUE)
    cases <- list()
    add <- function(name, f) cases[[name]] <<- f
    fit <- function(...) { a <- list(...); function() do.call("imds", a) }

    ## the interval panel, default fits (auto), and verbose on some
    for (pr in panel())
        local({
            pr <- pr
            add(paste("panel", pr$name),
                function() imds(pr$d, model = pr$model, ndim = pr$ndim))
        })
    P <- panel()
    pick <- function(name) P[[which(vapply(P, `[[`, "", "name") == name)]]
    for (nm in c("oils box", "faces sphere p2", "box noisy n50 p2",
                 "box noisy n150 p2 sd0.3", "sphere noisy n200 p2",
                 "intervals q5 n60 box p2"))
        local({
            pr <- pick(nm)
            add(paste("verbose", pr$name),
                function() imds(pr$d, model = pr$model, ndim = pr$ndim,
                                verbose = TRUE))
        })
    oils <- suppressMessages(idiss(Tavrex::oils))
    faces <- suppressMessages(idiss(Tavrex::faces))
    small <- gen_problem(12, 2, "box", 0.1, 31)
    smallS <- gen_problem(12, 2, "sphere", 0.1, 32)
    for (model in c("box", "sphere")) {
        d <- if (model == "box") small else smallS
        add(paste("lbfgs", model), fit(d, model = model, method = "lbfgs"))
        add(paste("lbfgs verbose nstart 3", model),
            fit(d, model = model, method = "lbfgs", nstart = 3,
                verbose = TRUE, print_every = 7))
        add(paste("bfgs", model), fit(d, model = model, method = "bfgs",
                                      nstart = 2, verbose = TRUE,
                                      print_every = 20))
        add(paste("majorization", model),
            fit(d, model = model, method = "majorization", itmax = 400))
        add(paste("majorization verbose nstart 2", model),
            fit(d, model = model, method = "majorization", itmax = 250,
                nstart = 2, verbose = TRUE, print_every = 50))
        add(paste("oils auto", model), fit(oils, model = model))
        add(paste("oils init data", model), fit(oils, model = model,
                                                init = "data"))
        add(paste("oils init random nstart 5", model),
            fit(oils, model = model, init = "random", nstart = 5))
        add(paste("oils nstart 40", model), fit(oils, model = model,
                                                nstart = 40))
        add(paste("oils lbfgs init data", model),
            fit(oils, model = model, method = "lbfgs", init = "data"))
        add(paste("faces p3 auto verbose", model),
            fit(faces, model = model, ndim = 3, verbose = TRUE))
        local({
            model <- model
            d <- d
            add(paste("user start", model), function() {
                set.seed(5)
                conf <- matrix(rnorm(24), 12, 2)
                init <- if (model == "box")
                            list(conf = conf, halfwidth = matrix(0.1, 12, 2))
                        else list(conf = conf, radius = rep(0.1, 12))
                imds(d, model = model, init = init, nstart = 2)
            })
            add(paste("weights and missing", model), function() {
                L <- d$lower
                U <- d$upper
                L[2, 3] <- L[3, 2] <- U[2, 3] <- U[3, 2] <- NA
                W <- matrix(1, 12, 12)
                W[1, ] <- W[, 1] <- 0.5
                imds(L, U, weights = W, model = model, verbose = TRUE)
            })
            add(paste("weights lbfgs", model), function() {
                W <- matrix(1, 12, 12)
                W[1, ] <- W[, 1] <- 2
                imds(d, weights = W, model = model, method = "lbfgs")
            })
        })
    }
    add("box n250 auto verbose", local({
        d <- gen_problem(250, 2, "box", 0.1, 33)
        function() imds(d, verbose = TRUE)
    }))
    add("sphere n250 auto", local({
        d <- gen_problem(250, 2, "sphere", 0.1, 34)
        function() imds(d, model = "sphere")
    }))
    add("box n120 nstart 3 verbose", local({
        d <- gen_problem(120, 2, "box", 0.1, 35)
        function() imds(d, nstart = 3, verbose = TRUE)
    }))
    add("error: bad ndim", fit(small, ndim = 20))
    add("error: majorization weights",
        fit(small, method = "majorization", weights = matrix(2, 12, 12)))

    ## nested levels
    for (model in c("box", "sphere")) {
        h50 <- nested_problem(50, 3, model)
        h12 <- nested_problem(12, 2, model, seed = 7)
        add(paste("nested n50", model), fit(h50, model = model))
        add(paste("nested n50 verbose", model),
            fit(h50, model = model, verbose = TRUE))
        add(paste("nested n12 lbfgs verbose", model),
            fit(h12, model = model, method = "lbfgs", nstart = 3,
                verbose = TRUE))
        add(paste("nested n12 init outer", model),
            fit(h12, model = model, init = "outer"))
        add(paste("nested n12 init random nstart 4", model),
            fit(h12, model = model, init = "random", nstart = 4))
        add(paste("nested n12 level weights", model),
            fit(h12, model = model, weights = c(1, 3)))
        add(paste("nested n12 p1", model), fit(h12, model = model, ndim = 1))
        local({
            h12 <- h12
            model <- model
            add(paste("nested n12 pair weights and missing", model),
                function() {
                    h <- h12
                    h$lower[[1]][2, 5] <- h$lower[[1]][5, 2] <- NA
                    W <- matrix(1, 12, 12)
                    W[1, ] <- W[, 1] <- 0.5
                    imds(h, model = model, weights = W)
                })
            add(paste("nested n12 user start", model), function() {
                set.seed(3)
                conf <- matrix(rnorm(24), 12, 2)
                init <- if (model == "box")
                            list(conf = conf,
                                 halfwidth = array(rep(c(0.1, 0.2),
                                                       each = 24),
                                                   c(12, 2, 2)))
                        else list(conf = conf,
                                  radius = matrix(rep(c(0.1, 0.2), each = 12),
                                                  12, 2))
                imds(h12, model = model, init = init)
            })
        })
    }
    add("nested n150 box", local({
        h <- nested_problem(150, 2, "box", seed = 8)
        function() imds(h, verbose = TRUE)
    }))
    add("nested n230 sphere", local({
        h <- nested_problem(230, 2, "sphere", seed = 9)
        function() imds(h, model = "sphere", verbose = TRUE)
    }))
    add("nested error: method bfgs",
        fit(nested_problem(12, 2, "box"), method = "bfgs"))

    ## several sources
    for (model in c("box", "sphere")) {
        s50 <- sources_problem(50, model)
        s15 <- sources_problem(15, model, seed = 4)
        add(paste("sources n50", model), fit(s50, model = model))
        add(paste("sources n50 verbose", model),
            fit(s50, model = model, verbose = TRUE))
        add(paste("sources n15 identity", model),
            fit(s15, model = model, constraint = "identity"))
        add(paste("sources n15 nstart 3", model),
            fit(s15, model = model, nstart = 3))
        add(paste("sources n15 p3", model), fit(s15, model = model, ndim = 3))
        local({
            s15 <- s15
            model <- model
            add(paste("sources n15 weights and missing", model), function() {
                s <- s15
                s$b$lower[2, 3] <- s$b$lower[3, 2] <- NA
                W <- matrix(1, 15, 15)
                W[1, ] <- W[, 1] <- 0.5
                imds(s, model = model, weights = list(W, NULL, NULL))
            })
            add(paste("sources n15 user start", model), function() {
                f <- suppressMessages(imds(s15, model = model))
                init <- list(conf = f$conf, cweights = f$cweights)
                init[[if (model == "box") "halfwidth" else "radius"]] <-
                    if (model == "box") f$halfwidth else f$radius
                imds(s15, model = model, init = init, verbose = TRUE)
            })
        })
    }
    add("sources n150 box verbose", local({
        s <- sources_problem(150, "box", seed = 5)
        function() imds(s, verbose = TRUE)
    }))
    add("sources n220 box verbose", local({
        s <- sources_problem(220, "box", seed = 6)
        function() imds(s, verbose = TRUE)
    }))
    add("sources error: method", fit(sources_problem(10), method = "lbfgs"))

    ## the judging tools and methods on each model
    judged <- list(
        box = function() suppressMessages(imds(small)),
        sphere = function() suppressMessages(imds(smallS, model = "sphere")),
        oils = function() suppressMessages(imds(oils)),
        nested = function() suppressMessages(
            imds(nested_problem(12, 2, "box", seed = 7))),
        sources = function() suppressMessages(imds(sources_problem(12))))
    for (nm in names(judged))
        local({
            make <- judged[[nm]]
            add(paste("permtest", nm), function() {
                f <- make()
                set.seed(1)
                imds_permtest(f, nrep = 4, verbose = TRUE)
            })
            add(paste("jackknife", nm), function() {
                f <- make()
                imds_jackknife(f)
            })
            add(paste("methods", nm), function() {
                f <- make()
                list(fitted = fitted(f), residuals = residuals(f),
                     df = as.data.frame(f))
            })
        })
    add("jackknife box nstart 2", function() {
        f <- suppressMessages(imds(small))
        imds_jackknife(f, nstart = 2)
    })
    add("scree oils", function() imds_scree(oils, ndim = 1:3))
    add("scree nested", function()
        imds_scree(nested_problem(12, 2, "box", seed = 7), ndim = 1:2))
    add("randomstress box", function() {
        set.seed(2)
        imds_randomstress(10, nrep = 3)
    })
    add("randomstress nested", function() {
        set.seed(2)
        imds_randomstress(10, nrep = 3, levels = 2)
    })
    add("predict oils", function() {
        f <- suppressMessages(imds(oils))
        predict(f, newdata = Tavrex::oils[1:2, ])
    })
    add("predict box diss", function() {
        f <- suppressMessages(imds(small))
        d <- small
        predict(f, lower = d$lower[1:2, ], upper = d$upper[1:2, ])
    })
    add("predict nested", function() {
        h <- nested_problem(12, 2, "box", seed = 7)
        f <- suppressMessages(imds(h))
        predict(f, lower = lapply(h$lower, function(M) M[1:2, ]),
                upper = lapply(h$upper, function(M) M[1:2, ]))
    })
    add("imds_source", function() {
        f <- suppressMessages(imds(sources_problem(12)))
        imds_source(f, 2)
    })

    if (panels) {
        ## the tables panel (one of its tables comes from ggplot2's data)
        source(file.path(benchDir, "small_problems.R"), local = TRUE,
               chdir = TRUE)
        for (pr in small_panel())
            local({
                pr <- pr
                add(paste("tables", pr$name),
                    function() imds(pr$d, model = pr$model, ndim = pr$ndim))
            })
    }
    cases
}

## Everything a case leaves: its value (calls dropped), its class, the
## console text, messages, warnings, and what print() and summary() write.
strip <- function(x)
{
    if (is.list(x) && !is.data.frame(x)) {
        x$call <- NULL
        cl <- oldClass(x)
        x <- lapply(unclass(x), strip)
        attr(x, "class") <- NULL
    }
    x
}

run_case <- function(f)
{
    msgs <- character(0)
    warns <- character(0)
    set.seed(42)
    text <- utils::capture.output(value <- withCallingHandlers(
        tryCatch(f(), error = function(e)
            list(error = conditionMessage(e), class = class(e))),
        message = function(m) {
            msgs <<- c(msgs, conditionMessage(m))
            invokeRestart("muffleMessage")
        },
        warning = function(w) {
            warns <<- c(warns, conditionMessage(w))
            invokeRestart("muffleWarning")
        }))
    shown <- tryCatch(utils::capture.output(print(value)),
                      error = function(e) paste("print:", conditionMessage(e)))
    summ <- if (inherits(value, "imds") || inherits(value, "imds_nested"))
                tryCatch(utils::capture.output(print(summary(value))),
                         error = function(e) conditionMessage(e))
    ## the judging tools' verbose lines give the seconds so far
    text <- gsub("\\([0-9.]+ s\\)", "(s)", text)
    list(value = strip(value), class = class(value), text = text,
         messages = msgs, warnings = warns, print = shown, summary = summ)
}

## ---- child: run every case on one library --------------------------------

if (length(args) >= 1 && args[1] == "--run") {
    library(Tavrex, lib.loc = args[2])
    options(Tavrex.threads = 2L)
    cases <- make_cases(args[4] == "panels")
    t0 <- proc.time()
    res <- lapply(names(cases), function(nm) {
        t <- proc.time()[["elapsed"]]
        r <- run_case(cases[[nm]])
        r$seconds <- proc.time()[["elapsed"]] - t
        r
    })
    names(res) <- names(cases)
    t1 <- proc.time() - t0
    saveRDS(list(res = res, lib = find.package("Tavrex", lib.loc = args[2]),
                 cpu = t1[["user.self"]] + t1[["sys.self"]],
                 elapsed = t1[["elapsed"]]), args[3])
    quit(save = "no")
}

## ---- driver --------------------------------------------------------------

if (length(args) < 1)
    stop("usage: Rscript bench/bitexact_models.R BASELINE_LIB [LIB] [panels]")
ref_lib <- normalizePath(args[1])
new_lib <- normalizePath(if (length(args) >= 2) args[2] else .libPaths()[1])
panels <- if (length(args) >= 3 && args[3] == "panels") "panels" else "core"
load0 <- readLines("/proc/loadavg")
launch <- function(lib) {
    out <- tempfile(fileext = ".rds")
    log <- tempfile(fileext = ".log")
    system2(file.path(R.home("bin"), "Rscript"),
            c("--vanilla", shQuote(self), "--run", shQuote(lib), out, panels),
            stdout = log, stderr = log, wait = FALSE)
    list(out = out, log = log)
}
jobs <- list(ref = launch(ref_lib), new = launch(new_lib))
while (!all(file.exists(vapply(jobs, `[[`, "", "out"))))
    Sys.sleep(1)
Sys.sleep(1)
got <- lapply(jobs, function(j) {
    r <- tryCatch(readRDS(j$out), error = function(e) NULL)
    if (is.null(r)) {
        Sys.sleep(3)
        r <- readRDS(j$out)
    }
    r
})
ref <- got$ref
new <- got$new

## Differences a change means to make, given as the lead passes them:
## a regular expression on the case names, the parts ("text", "print",
## ...) that may differ there, and why. They are listed, not counted.
## Elements a result gains (new in the checked run, absent from the
## baseline's) are listed too and left out of the comparison of values.
EXPECTED <- list(
    list(cases = "^sources .*(verbose|user start)",
         parts = "text",
         why = "the verbose lines of several sources in the common format"),
    list(cases = "^nested n230 .*", parts = "text",
         why = "the finishing run of the best start named beyond 200 objects"),
    list(cases = "^(permtest|jackknife) (nested|sources)$", parts = "print",
         why = "the judging tools name the kind of fit"))
expected <- function(nm, part)
    any(vapply(EXPECTED, function(e) grepl(e$cases, nm) && part %in% e$parts,
               NA))
bad <- 0L
classes <- character(0)
added <- character(0)
allowed <- character(0)
for (nm in names(ref$res)) {
    a <- ref$res[[nm]]
    b <- new$res[[nm]]
    if (is.null(b)) {
        bad <- bad + 1L
        cat(sprintf("%s: missing from the checked run\n", nm))
        next
    }
    if (is.list(a$value) && is.list(b$value)) {
        more <- setdiff(names(b$value), names(a$value))
        if (length(more)) {
            added <- c(added, sprintf("%s: %s", nm,
                                      paste(more, collapse = ", ")))
            b$value <- b$value[setdiff(names(b$value), more)]
        }
    }
    parts <- c("value", "text", "messages", "warnings", "print", "summary")
    diff <- parts[!vapply(parts, function(p) identical(a[[p]], b[[p]]), NA)]
    ok <- vapply(diff, function(p) expected(nm, p), NA)
    if (any(ok))
        allowed <- c(allowed, sprintf("%s: %s", nm,
                                      paste(diff[ok], collapse = ", ")))
    diff <- diff[!ok]
    if (!identical(a$class, b$class))
        classes <- c(classes, sprintf("%s: class %s -> %s", nm,
                                      paste(a$class, collapse = "/"),
                                      paste(b$class, collapse = "/")))
    if (length(diff)) {
        bad <- bad + 1L
        cat(sprintf("%s: %s differ\n", nm, paste(diff, collapse = ", ")))
        if (nzchar(Sys.getenv("BITEXACT_SHOW")))
            for (p in setdiff(diff, "value")) {
                la <- a[[p]]
                lb <- b[[p]]
                k <- which(la[seq_len(min(length(la), length(lb)))] !=
                           lb[seq_len(min(length(la), length(lb)))])[1L]
                if (is.na(k)) k <- min(length(la), length(lb)) + 1L
                cat("  baseline: ", la[k], "\n  checked:  ", lb[k], "\n",
                    sep = "")
            }
    }
}
load1 <- readLines("/proc/loadavg")
cat(sprintf("baseline %s\nchecked  %s\n", ref$lib, new$lib))
cat(sprintf("%d cases; CPU %.1f s / %.1f s, elapsed %.1f s / %.1f s; load %s -> %s\n",
            length(ref$res), ref$cpu, new$cpu, ref$elapsed, new$elapsed,
            paste(strsplit(load0, " ")[[1]][1:3], collapse = " "),
            paste(strsplit(load1, " ")[[1]][1:3], collapse = " ")))
if (length(classes))
    cat("classes changed (not counted):\n", paste0("  ", classes, "\n"),
        sep = "")
if (length(added))
    cat("elements added to the results (left out of the comparison):\n",
        paste0("  ", added, "\n"), sep = "")
if (length(allowed))
    cat("expected differences (not counted):\n",
        paste0("  ", allowed, "\n"), sep = "")
for (e in EXPECTED)
    cat(sprintf("  expected where %s (%s): %s\n", e$cases,
                paste(e$parts, collapse = ", "), e$why))
cat(sprintf("%d passed, %d failed\n", length(ref$res) - bad, bad))
if (bad > 0) quit(status = 1)
