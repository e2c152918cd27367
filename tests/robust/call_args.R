## The engine's .Call boundary under wrong arguments. Three steps:
##
##   Rscript call_args.R record FILE
##     Every function of the package's namespace that calls .Call has .Call
##     replaced, in its body, by a recorder that keeps the arguments of the
##     first calls of each routine registered by TavrexEngine
##     (getDLLRegisteredRoutines) and then makes the call. Small real fits
##     (one configuration, nested levels, several sources; the default
##     strategy and L-BFGS-B; with and without weights) and the checks of
##     the dissimilarities are run, and the argument lists written to FILE.
##     A routine that no fit reached is an error: the fits below must grow
##     with the boundary.
##   Rscript call_args.R mutations FILE OUT
##     From each recorded list, the mutated lists: each argument NULL, of
##     another type, of length 0, one longer, one shorter, a matrix
##     transposed or without its first column, and each entry of a short
##     numeric argument (dims, control, scale, threads, ...) NA, NaN, Inf,
##     -1, 0 and huge; each matrix of a list argument likewise.
##   R -d valgrind ... -f call_args.R --args run OUT LANE LANES FROM PROGRESS
##     Calls the routine with the mutations i = LANE, LANE + LANES, ... from
##     FROM on, one after another, each inside tryCatch, writing "i" before
##     and "i ok" or "i error" after each to PROGRESS, so that the driver
##     can tell a crash or a hang and go on from the next.
##   Rscript call_args.R drive OUT DIR JOBS HANG
##     Runs every mutation in JOBS such processes at once (see drive()).
## Only the records know the boundary's shape: when the arguments become
## named lists, the mutations below still apply to each argument (a list
## argument's elements are mutated one by one).
args <- commandArgs(trailingOnly = TRUE)
step <- args[1]

## The routines TavrexEngine registers, each as the package calls it: the
## address of its symbol object in the namespace (useDynLib's .fixes "C_").
routineTable <- function()
{
    ns <- asNamespace("Tavrex")
    r <- names(getDLLRegisteredRoutines("TavrexEngine")$.Call)
    stats::setNames(lapply(r, function(nm) get(paste0("C_", nm), envir = ns)$address), r)
}

record <- function(file)
{
    suppressPackageStartupMessages(library(Tavrex))
    ns <- asNamespace("Tavrex")
    table <- routineTable()
    seen <- new.env()
    ## argument lists kept per routine: the first call of each shape (the
    ## lengths of its arguments: boxes and spheres differ), two at most
    keep <- 2L
    shape <- function(a) paste(vapply(a, function(x) paste(length(x), typeof(x)), ""),
                               collapse = ",")
    recorder <- function(.NAME, ...) {
        for (nm in names(table))
            if (identical(.NAME, table[[nm]])) {
                have <- if (exists(nm, seen)) get(nm, seen) else list()
                a <- list(...)
                if (length(have) < keep &&
                    !shape(a) %in% vapply(have, shape, ""))
                    assign(nm, c(have, list(a)), envir = seen)
                break
            }
        .Call(.NAME, ...)
    }
    swap <- function(e) {
        if (is.symbol(e) && identical(e, as.symbol(".Call")))
            return(recorder)
        if (is.call(e))
            return(as.call(lapply(as.list(e), swap)))
        e
    }
    calls <- function(e) any(all.names(e) == ".Call")
    for (nm in ls(ns, all.names = TRUE)) {
        f <- get(nm, envir = ns)
        if (is.function(f) && !is.primitive(f) && calls(body(f))) {
            body(f) <- swap(body(f))
            utils::assignInNamespace(nm, f, "Tavrex")
        }
    }

    ## small problems: boxes in two dimensions, with a little noise
    set.seed(33)
    n <- 5L
    X <- matrix(rnorm(2 * n), n)
    H <- matrix(runif(2 * n, 0.1, 0.4), n)
    d <- box_dist(X, H)
    noisy <- function(m) { m[] <- m * exp(rnorm(length(m), 0, 0.05)); (m + t(m)) / 2 }
    L <- noisy(d$lower)
    U <- pmax(noisy(d$upper), L)
    W <- matrix(1, n, n)
    W[1, 2] <- W[2, 1] <- 0
    quiet <- function(expr) suppressWarnings(suppressMessages(expr))
    ## the default strategy's search with a hundredth of its work, so that
    ## a batch takes milliseconds and its mutations stay short under
    ## valgrind
    utils::assignInNamespace("SEARCH_WORK", ns$SEARCH_WORK / 100, "Tavrex")
    ## two starts, a few iterations: the batch's calls stay short under
    ## valgrind
    for (model in c("box", "sphere")) {
        quiet(imds(L, U, model = model, itmax = 30, nstart = 2))
        quiet(imds(L, U, model = model, method = "lbfgs", weights = W,
                   itmax = 30))
        h <- hdiss(list(L, L * 0.9), list(U, U * 1.1))
        quiet(imds(h, model = model, itmax = 30, nstart = 2))
        nested <- quiet(imds(h, model = model, method = "lbfgs", itmax = 30))
        ## a new object placed in the nested fit
        quiet(predict(nested, list(L[1, ], L[1, ] * 0.9),
                      list(U[1, ], U[1, ] * 1.1)))
        src <- list(idiss(L, U), idiss(L * 1.1, U * 1.2))
        quiet(imds(src, model = model, itmax = 30, nstart = 2))
        quiet(imds(src, model = model, itmax = 30, nstart = 2,
                   constraint = "identity"))
        size <- if (model == "box") list(halfwidth = H) else list(radius = H[, 1])
        quiet(imds(src, model = model, itmax = 30,
                   init = c(list(conf = X, cweights = matrix(1, 2, 2)), size)))
    }
    ## the landmark route of an interval table kept without its matrices,
    ## and the refinement of its fit over every pair of the table
    old <- options(Tavrex.idissTableNobj = 8L, Tavrex.resultDenseNobj = 8L)
    tb <- matrix(rnorm(24), 12)
    hw <- matrix(runif(24, 0.1, 0.3), 12)
    di <- quiet(idiss(cbind(tb - hw, tb + hw), lower_cols = 1:2,
                      upper_cols = 3:4))
    for (model in c("box", "sphere")) {
        lf <- quiet(imds(di, model = model, landmarks = 6, nstart = 2,
                         itmax = 30))
        rf <- Tavrex:::imds_refine(lf, maxit = 2)
        rs <- rf[[if (model == "box") "halfwidth" else "radius"]]
        Tavrex:::engineTableGradient(model, rf$conf, rs, di$centre,
                                     di$halfwidth)
        ## a pass as the workers of a plan compute it, in this process
        ev <- Tavrex:::refineRemote(Tavrex:::shape(model)$code, di$centre,
                                    di$halfwidth, 12L, map = lapply,
                                    workers = 1L)
        ev(unname(rf$conf), unname(rs), TRUE)
    }
    ## and its stress estimated from pairs drawn, beyond the exact limit
    local({
        o <- options(Tavrex.exactPairs = 10, Tavrex.stressPairs = 400)
        on.exit(options(o))
        quiet(imds(di, model = "box", landmarks = 6, nstart = 2, itmax = 30))
    })
    options(old)
    ## classical scaling by subspace iteration, which imds() takes for
    ## hundreds of objects only
    Tavrex:::classicalScaling(list(lower = L, upper = U), 2L)
    got <- mget(ls(seen), envir = seen)
    missing <- setdiff(names(table), names(got))
    if (length(missing))
        stop("no fit reached the routines ", paste(missing, collapse = ", "),
             ": add a fit that does to call_args.R")
    saveRDS(got, file)
    cat(sprintf("call_args: %d routines, %d argument lists recorded\n",
                length(got), sum(lengths(got))))
}

## The mutations of one argument value.
mutateValue <- function(x)
{
    out <- list(list(what = "NULL", value = NULL))
    add <- function(what, value) out[[length(out) + 1L]] <<- list(what = what, value = value)
    if (is.list(x)) {
        add("length 0", list())
        add("one longer", c(x, x[1L]))
        if (length(x)) {
            add("one shorter", x[-length(x)])
            add("a character vector", as.character(seq_along(x)))
            for (k in seq_along(x))
                for (m in mutateValue(x[[k]])) {
                    y <- x
                    if (is.null(m$value)) y[k] <- list(NULL) else y[[k]] <- m$value
                    add(sprintf("element %d: %s", k, m$what), y)
                }
        }
        return(out)
    }
    if (is.numeric(x) || is.logical(x)) {
        add("character", as.character(x))
        add(if (is.double(x)) "integer" else "double",
            if (is.double(x)) suppressWarnings(as.integer(x)) else as.double(x))
        add("a list", as.list(x))
        add("length 0", x[0L])
        add("one longer", c(x, x[1L]))
        if (length(x))
            add("one shorter", x[-length(x)])
        if (is.matrix(x)) {
            add("transposed", t(x))
            if (ncol(x) > 1L) add("without its first column", x[, -1L, drop = FALSE])
            y <- x; dim(y) <- NULL
            add("without its dimensions", y)
        }
        huge <- if (is.integer(x)) .Machine$integer.max else 1e300
        entries <- if (length(x) <= 20L) seq_along(x) else 1L
        specials <- if (is.integer(x))
            list(`NA` = NA_integer_, `-1` = -1L, `0` = 0L, huge = huge,
                 `-huge` = -huge)
        else
            list(`NA` = NA, `NaN` = NaN, `Inf` = Inf, `-Inf` = -Inf, `-1` = -1,
                 `0` = 0, huge = huge, `1e9` = 1e9)
        for (e in entries)
            for (s in names(specials)) {
                y <- x
                y[e] <- if (is.logical(x)) NA else specials[[s]]
                add(sprintf("entry %d %s", e, if (is.logical(x)) "NA" else s), y)
                if (is.logical(x)) break
            }
        return(out)
    }
    add("a number", 1)
    out
}

mutations <- function(file, out)
{
    rec <- readRDS(file)
    muts <- list()
    for (nm in names(rec))
        for (a in seq_along(rec[[nm]])) {
            base <- rec[[nm]][[a]]
            for (i in seq_along(base))
                for (m in mutateValue(base[[i]])) {
                    y <- base
                    if (is.null(m$value)) y[i] <- list(NULL) else y[[i]] <- m$value
                    muts[[length(muts) + 1L]] <- list(
                        routine = nm, what = sprintf("%s, list %d, argument %d: %s",
                                                     nm, a, i, m$what),
                        args = y)
                }
        }
    saveRDS(muts, out)
    cat(length(muts), "\n")
}

run <- function(file, lane, lanes, from, progress)
{
    suppressPackageStartupMessages(library(Tavrex))
    table <- routineTable()
    muts <- readRDS(file)
    con <- file(progress, open = "a")
    mine <- seq.int(lane, length(muts), by = lanes)
    for (i in mine[mine >= from]) {
        m <- muts[[i]]
        writeLines(as.character(i), con)
        flush(con)
        res <- tryCatch({
            do.call(.Call, c(list(table[[m$routine]]), m$args))
            "ok"
        }, error = function(e) "error")
        writeLines(paste(i, res), con)
        flush(con)
    }
    close(con)
}

## Runs mutations 1..N in `jobs` child R processes at once (under valgrind
## unless CALL_ARGS_VALGRIND=0), child j taking every jobs-th from j (the
## routines' mutations are in order, so each child gets its share of the
## longer calls) and, when it dies or stops advancing for `hang` seconds,
## replaced by one that goes on from the next mutation. Writes what each mutation did to DIR/calls.log,
## and prints one closing line
##   call_args: N mutations of the R arguments of K routines (A lists): E R errors, V results, C crashes, H hangs
## exiting with status 1 on any crash or hang.
drive <- function(file, dir, jobs, hang)
{
    muts <- readRDS(file)
    N <- length(muts)
    valgrind <- !identical(Sys.getenv("CALL_ARGS_VALGRIND"), "0")
    R <- file.path(R.home("bin"), "R")
    me <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
    jobs <- min(jobs, N)
    outcome <- rep(NA_character_, N)
    lane <- lapply(seq_len(jobs), function(j)
        list(j = j, next_ = j, last = max(seq.int(j, N, by = jobs)), proc = NULL,
             progress = file.path(dir, sprintf("progress-%d.txt", j)), seen = 0L,
             since = Sys.time()))
    start <- function(l) {
        unlink(l$progress)
        vg <- if (valgrind)
            c("-d", paste("valgrind --error-exitcode=0 --leak-check=no",
                          sprintf("--log-file=%s/valgrind-%%p.log", dir)))
        l$proc <- processx::process$new(
            R, c(vg, "--vanilla", "--no-echo", "-f", me, "--args", "run", file,
                 l$j, jobs, l$next_, l$progress),
            stdout = file.path(dir, "children.out"), stderr = "2>&1",
            cleanup = TRUE)
        l$seen <- 0L
        l$since <- Sys.time()
        l
    }
    lane <- lapply(lane, start)
    while (length(lane)) {
        Sys.sleep(0.5)
        keep <- list()
        for (l in lane) {
            lines <- if (file.exists(l$progress)) readLines(l$progress, warn = FALSE) else character()
            if (length(lines) > l$seen) {
                l$seen <- length(lines)
                l$since <- Sys.time()
            }
            done <- grep(" ", lines, value = TRUE)
            for (d in strsplit(done, " "))
                outcome[as.integer(d[1])] <- d[2]
            begun <- suppressWarnings(as.integer(lines[!grepl(" ", lines)]))
            open <- setdiff(begun, as.integer(vapply(strsplit(done, " "), `[`, "", 1)))
            alive <- l$proc$is_alive()
            stuck <- alive && difftime(Sys.time(), l$since, units = "secs") > hang
            if (alive && !stuck) {
                keep[[length(keep) + 1L]] <- l
                next
            }
            if (stuck)
                l$proc$kill_tree()
            if (length(open)) {
                outcome[open] <- if (stuck) "hang" else "crash"
                l$next_ <- max(open) + 1L
            } else if (length(begun)) {
                l$next_ <- max(begun) + 1L
            }
            if (!alive && !length(begun) && l$proc$get_exit_status() != 0) {
                outcome[l$next_] <- "crash"  # died before its first mutation
                l$next_ <- l$next_ + jobs
            }
            if (l$next_ <= l$last)
                keep[[length(keep) + 1L]] <- start(l)
        }
        lane <- keep
    }
    outcome[is.na(outcome)] <- "lost"
    what <- vapply(muts, `[[`, "", "what")
    writeLines(sprintf("%-6s %s", outcome, what), file.path(dir, "calls.log"))
    bad <- outcome %in% c("crash", "hang", "lost")
    for (i in which(bad))
        cat(sprintf("FAILED (%s): %s\n", outcome[i], what[i]))
    routines <- unique(vapply(muts, `[[`, "", "routine"))
    lists <- length(unique(sub(", argument .*", "", what)))
    cat(sprintf("call_args: %d mutations of the arguments of %d routines (%d recorded lists)%s: %d R errors, %d results, %d crashes, %d hangs\n",
                N, length(routines), lists, if (valgrind) ", under valgrind" else "",
                sum(outcome == "error"), sum(outcome == "ok"),
                sum(outcome %in% c("crash", "lost")), sum(outcome == "hang")))
    quit(status = if (any(bad)) 1L else 0L)
}

switch(step,
       drive = drive(args[2], args[3], as.integer(args[4]), as.numeric(args[5])),
       record = record(args[2]),
       mutations = mutations(args[2], args[3]),
       run = run(args[2], as.integer(args[3]), as.integer(args[4]),
                 as.integer(args[5]), args[6]),
       stop("usage: call_args.R record FILE | mutations FILE OUT | ",
            "run OUT LANE LANES FROM PROGRESS | drive OUT DIR JOBS HANG"))
