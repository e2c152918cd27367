## The one fitting driver: every model (see model.R) is fitted here, the
## same way. The starts come from the model; then, by the number of
## objects n:
##
##   the default strategy's starts, n <= SEARCH_NOBJ: the starts and the
##     search of their funnels in one call into the engine, in stages of
##     the default's number of starts (searchBatch());
##   n <= AUTO_FULL_NOBJ, and any start the user chose: every start fitted
##     to the end, one after another or in parallel (fitStartList());
##   beyond: every start a short way (AUTO_SHORT_ITER iterations), and the
##     best one finished.
##
## The strategy's best beyond the batch is then polished when the model
## has a last fit of its own. A start whose fit fails is left out with a
## warning, and a fit that ends above its start is replaced by the start
## (fitGuarded()). The result is the model's, with the confidence, what
## the search did, one verbose format and the confidence's message in
## common.

## The fit of a model, with the call recorded in it.
fitModel <- function(m, call)
{
    ctl <- m$ctl
    auto <- m$method == "auto"
    ## the strategy leaves the caller's random numbers alone (parallel
    ## starts would draw their streams' seeds from them)
    run <- tryCatch(if (auto) withSeed(NULL, NULL, runModel(m, ctl))
                    else runModel(m, ctl),
                    interrupt = function(e) signalInterrupt())
    warnFits(run)
    ## how sure the fit is: from how many starts the lowest stress was
    ## reached, by their own fit or the search of their funnel; what the
    ## default strategy's search did: rounds, moves, evaluations of the
    ## stress (starts and moves), origins at the best
    common <- list(confidence = runConfidence(run, m$norm))
    ## the winner in the one frame of its model (shapes.R), whatever
    ## rounding turned or reflected it by
    run$fits[[run$best]] <- orientBest(m, run$fits[[run$best]])
    if (!is.null(run$search))
        common$search <- run$search[c("rounds", "moves", "evaluations",
                                      "origins")]
    common$evaluations <- run$evaluations
    fit <- m$result(run, common, call)
    fit$nstart <- run$nstart
    class(fit) <- m$class
    if (ctl$verbose && nrow(run$table) > 1L) {
        row <- bestRow(run)
        if (run$table$init[row] == "search")
            cat(sprintf("best: found by the search, normalized stress %s\n",
                        traceStress(fit$stress.norm)))
        else traceBest(row, run$nstart, run$table$init[row], fit$stress.norm)
    }
    if (auto && is.null(run$ranked))
        confidenceMessage(fit$confidence)
    fit
}

## The best fit of a run in its canonical orientation: the model's own
## identification first when it has one (orient), then orientFit().
orientBest <- function(m, fit)
{
    if (is.null(fit$conf))
        return(fit)
    if (!is.null(m$orient))
        fit <- m$orient(fit)
    orientFit(fit, m$shape)
}

## The starts of a model fitted along the path its size takes: list(fits,
## best, table), with `search` from the batch and `ranked` when only the
## best start was fitted to the end.
runModel <- function(m, ctl)
{
    starts <- spreadCollapsed(m$starts(m$init, m$nstart))
    n <- m$n
    strategy <- isTRUE(attr(starts, "strategy"))
    ## the strategy's fits are L-BFGS-B's
    fctl <- ctl
    if (m$method == "auto")
        fctl$method <- "lbfgs"
    ## with verbose: a model whose fits trace their steps prints them, the
    ## others one line per start
    say <- if (!ctl$verbose) "none" else if (m$traces) "trace" else "line"
    if (!is.null(attr(starts, "more")))
        return(runChunks(starts, m, fctl, batch = strategy && n <= SEARCH_NOBJ,
                         short = strategy && n > AUTO_FULL_NOBJ))
    if (strategy && n <= SEARCH_NOBJ) {
        run <- searchBatch(starts, NULL, fctl, problem = m)
        if (ctl$verbose)
            batchReport(run, starts, fctl)
        return(runCounts(run, starts))
    }
    run <- if (!strategy || n <= AUTO_FULL_NOBJ)
               ## every start to the end by L-BFGS-B, whose line search
               ## takes fewer evaluations to full tolerance than the
               ## batch's (on 200 permuted noisy boxes, 122 against 272,
               ## bench/notes.md); each start costs enough to pay for its
               ## return to R
               fitStartList(starts, NULL, fctl, say, m)
           else shortRuns(starts, m, fctl, say)
    if (m$method == "auto" && !is.null(m$polish))
        run <- polishBest(run, starts, m, fctl)
    runCounts(run, starts)
}

## What a run did, counted once: its number of starts (the search's row
## of the table is not a start) and the evaluations of the stress of the
## whole strategy (or iterations, for majorization): the fits that made
## starts (a start's `made`), every start's fit and the search's moves.
## Each fit counts its start's own pass, as the batch counts them.
runCounts <- function(run, starts)
{
    made <- sum(vapply(starts, function(s)
        if (is.null(s$made)) 0 else as.double(s$made), numeric(1)))
    fitted <- if (!is.null(run$search)) run$search$evaluations
              else sum(vapply(run$fits, function(f)
                  if (is.null(f$niter)) 0 else f$niter + 1, numeric(1)))
    run$nstart <- length(starts)
    run$evaluations <- made + fitted
    run
}

## A start of the user's whose centres are all equal along a dimension
## (all zero, say) is a stationary point that is no minimum: a distance
## along that dimension has no slope at zero, so no centre moves along it,
## and a fit from there ends where it began with its gradient zero, as if
## converged. Such dimensions are spread by COLLAPSED_SPREAD (on the
## standard scale, where the dissimilarities have a root mean square of 1)
## times normal draws from a stream of the package's own, with a message.
COLLAPSED_SPREAD <- 0.01
COLLAPSED_TOL <- 1e-10
spreadCollapsed <- function(starts)
{
    for (i in seq_along(starts)) {
        s <- starts[[i]]
        if (!identical(s$init, "user") || nrow(s$conf) < 2L)
            next
        spread <- apply(s$conf, 2L, function(x) max(abs(x - mean(x))))
        flat <- which(!(spread > COLLAPSED_TOL))
        if (!length(flat))
            next
        n <- nrow(s$conf)
        s$conf[, flat] <- s$conf[, flat] + withSeed(AUTO_SEED + 3L,
            AUTO_KINDS, COLLAPSED_SPREAD * stats::rnorm(n * length(flat)))
        starts[[i]] <- s
        message(structure(class = c("tavrex_start_message", "message",
                                    "condition"),
            list(message = sprintf(paste0(
                "imds: the centres of init$conf are all equal along ",
                "dimension%s %s, where no centre can move: they are spread a ",
                "little at random (%g of the data's root mean square) ",
                "before the fit\n"),
                if (length(flat) > 1L) "s" else "",
                paste(flat, collapse = ", "), COLLAPSED_SPREAD), call = NULL)))
    }
    starts
}

## Many objects: every start a short way, then the best one finished. The
## other starts were not fitted to the end: no count of their minima
## (`ranked`).
shortRuns <- function(starts, m, ctl, say)
{
    sctl <- ctl
    sctl$itmax <- min(ctl$itmax, AUTO_SHORT_ITER)
    short <- fitStartList(starts, NULL, sctl, say, m)
    finishBest(short, starts[[short$best]]$init, length(starts), m, ctl)
}

## The best fit of a run (started `init`, of k starts) fitted on to the
## end, its history continuing the short run's; the run marked `ranked`.
finishBest <- function(run, init, k, m, ctl)
{
    b <- run$best
    first <- run$fits[[b]]
    if (ctl$verbose)
        cat(sprintf("finishing %s (%s)\n", traceStart(bestRow(run), k), init))
    ctl$traceFrom <- first$niter
    start <- first
    start$init <- init
    more <- fitGuarded(start, NULL, ctl, m)
    if (is.null(more$failed)) {
        more$history <- c(first$history, more$history[-1L])
        more$niter <- length(more$history) - 1L
        run$fits[[b]] <- more
        run$table <- bestRowOf(run$table, bestRow(run), more)
        run$finished <- length(more$history) - length(first$history) + 1L
    }
    if (ctl$verbose)
        cat("  ", traceOutcome(more, ctl), "\n", sep = "")
    run$ranked <- TRUE
    run
}

## The model's last fit of the best start, kept when lower, its history
## continuing the best's.
polishBest <- function(run, starts, m, ctl)
{
    b <- run$best
    f <- run$fits[[b]]
    more <- m$polish(f, ctl)
    if (!is.null(more) && more$stress < f$stress) {
        more$history <- c(f$history, more$history[-1L])
        more$niter <- length(more$history) - 1L
        run$fits[[b]] <- more
        run$table <- bestRowOf(run$table, bestRow(run), more)
        run$finished <- c(run$finished, length(more$history) -
                                            length(f$history) + 1L)
    }
    run
}

## The row of the starts table that holds the best fit (the best's index
## among the fits, unless the fits kept are fewer than the starts).
bestRow <- function(run) if (is.null(run$bestRow)) run$best else run$bestRow

## The table with row i's stress, count and ending from fit f.
bestRowOf <- function(table, i, f)
{
    table$stress[i] <- f$stress
    table$niter[i] <- f$niter
    table$converged[i] <- f$converged
    table
}

## ---- a chunk of starts at a time (see chunkedStarts()) ---------------------
##
## Beyond STARTS_CHUNK starts, each chunk is drawn when the one before has
## been fitted: the batch (with its search, the moves' stream going on from
## chunk to chunk) or the list of fits, as for all the starts at once, and
## of each chunk only its best fit and its rows of the starts table are
## kept. The run is the best over the chunks, its confidence counted over
## the chunks whose best reached the lowest stress. A run of short fits
## finishes its best once all are done. An exact fit ends the batch: the
## chunks after it are not drawn.
runChunks <- function(starts, m, ctl, batch, short)
{
    more <- attr(starts, "more")
    stage <- attr(starts, "full")
    total <- if (is.null(m$nstart)) NA_integer_ else m$nstart
    sctl <- ctl
    if (short)
        sctl$itmax <- min(ctl$itmax, AUTO_SHORT_ITER)
    moves <- drawStream(AUTO_SEED + 1L)
    acc <- list(tables = list(), best = NULL, evaluations = 0, failed = 0L,
                chunks = list())
    done <- 0
    clock <- new.env()
    clock$began <- clock$last <- proc.time()[["elapsed"]]
    step <- progressSteps(if (is.na(total)) 0L
                          else ceiling(total / max(1L, length(starts))),
                          "chunk of starts")
    repeat {
        run <- if (batch) searchBatch(starts, NULL, sctl, stage = stage,
                                      problem = m, stream = moves)
               else fitStartList(starts, NULL, sctl, "none", m)
        acc <- addChunk(acc, runCounts(run, starts), done, m$norm)
        done <- done + length(starts)
        step()
        chunkProgress(clock, done, total, acc$best$stress / m$norm,
                      ctl$verbose)
        if (batch && acc$best$stress / m$norm <= SEARCH_EXACT)
            break
        starts <- more()
        if (is.null(starts))
            break
    }
    run <- chunkRun(acc, total, m$norm)
    if (short)
        run <- finishBest(run, acc$bestInit, total, m, ctl)
    if (m$method == "auto" && !is.null(m$polish))
        run <- polishBest(run, NULL, m, ctl)
    run$evaluations <- run$evaluations + sum(run$finished)
    run
}

## The tally of the chunks so far with chunk `run` (its starts numbered
## from offset + 1).
addChunk <- function(acc, run, offset, norm)
{
    tab <- run$table
    k <- run$nstart
    rows <- tab[seq_len(k), , drop = FALSE]
    rows$start <- as.integer(offset + rows$start)
    acc$tables[[length(acc$tables) + 1L]] <- rows
    bf <- run$fits[[run$best]]
    if (!is.null(bf$stress) && is.finite(bf$stress) &&
        (is.null(acc$best) || bf$stress < acc$best$stress)) {
        acc$best <- bf
        acc$bestSearch <- run$best > k
        acc$bestRow <- if (!acc$bestSearch) offset + run$best
        acc$bestInit <- tab$init[run$best]
    }
    acc$evaluations <- acc$evaluations + run$evaluations
    failed <- which(vapply(run$fits, function(f) !is.null(f$failed),
                           logical(1)))
    if (length(failed) && !acc$failed)
        acc$firstFailed <- list(start = offset + failed[1L],
                                init = tab$init[failed[1L]],
                                why = run$fits[[failed[1L]]]$failed)
    acc$failed <- acc$failed + length(failed)
    if (!is.null(run$search))
        acc$chunks[[length(acc$chunks) + 1L]] <- c(
            unlist(run$search[c("moves", "rounds", "evaluations", "origins",
                                "nfitted", "tunnels", "tunnelWins")]),
            best = bf$stress / norm)
    if (!is.null(run$search))
        acc$adopted <- if (is.null(acc$adopted)) run$search$adopted
                       else acc$adopted + run$search$adopted
    acc
}

## The run of the chunks tallied: one fit kept (the best), the whole
## starts table (with the row "search" when the search found the best),
## the failures and the search's figures summed over the chunks.
chunkRun <- function(acc, total, norm)
{
    if (is.null(acc$best))
        stop(errorCondition("every start failed", class = "tavrex_fit_error",
                            call = NULL))
    col <- function(x) unlist(lapply(acc$tables, `[[`, x), use.names = FALSE)
    table <- data.frame(start = col("start"), init = col("init"),
                        stress = col("stress"), niter = col("niter"),
                        converged = col("converged"), stringsAsFactors = FALSE)
    row <- acc$bestRow
    if (acc$bestSearch) {
        table <- rbind(table, data.frame(
            start = nrow(table) + 1L, init = "search",
            stress = acc$best$stress, niter = acc$best$niter,
            converged = acc$best$converged, stringsAsFactors = FALSE))
        row <- nrow(table)
    }
    run <- list(fits = list(acc$best), best = 1L, bestRow = row,
                table = table, nstart = total, evaluations = acc$evaluations,
                failures = if (acc$failed) c(list(count = acc$failed,
                                                  of = total),
                                             acc$firstFailed))
    if (length(acc$chunks)) {
        ch <- do.call(rbind, acc$chunks)
        best <- acc$best$stress / norm
        at <- atBest(ch[, "best"], best)
        run$search <- list(moves = sum(ch[, "moves"]),
                           rounds = sum(ch[, "rounds"]),
                           evaluations = sum(ch[, "evaluations"]),
                           origins = sum(ch[at, "origins"]),
                           nfitted = sum(ch[, "nfitted"]),
                           tunnels = sum(ch[, "tunnels"]),
                           tunnelWins = sum(ch[, "tunnelWins"]),
                           adopted = acc$adopted)
    }
    run
}

## A line on a run of chunks after each: with verbose, always; in an
## interactive session, once every PROGRESS_SECONDS; else nothing.
PROGRESS_SECONDS <- 5
chunkProgress <- function(clock, done, total, best, verbose)
{
    now <- proc.time()[["elapsed"]]
    if (!verbose && (!interactive() || isTRUE(getOption("Tavrex.inner")) ||
                     now - clock$last < PROGRESS_SECONDS))
        return(invisible())
    clock$last <- now
    line <- sprintf("%s of %s starts fitted in %.0f s: normalized stress %s",
                    format(done, scientific = FALSE, big.mark = " "),
                    format(total, scientific = FALSE, big.mark = " "),
                    now - clock$began, traceStress(best))
    if (verbose) cat(line, "\n", sep = "")
    else message("imds: ", line)
}

## Says, with a warning of class "tavrex_fit_warning", when the fit returned
## is its start kept because the method ended worse, and when starts failed
## while others did not.
warnFits <- function(run)
{
    say <- function(...)
        warning(warningCondition(paste0(...), class = "tavrex_fit_warning",
                                 call = NULL))
    fits <- run$fits
    if (!is.null(fits[[run$best]]$problem))
        say("the fit ", fits[[run$best]]$problem, "; its starting ",
            "configuration is returned (converged = FALSE)")
    f <- run$failures
    if (is.null(f)) {
        failed <- which(vapply(fits, function(f) !is.null(f$failed),
                               logical(1)))
        if (length(failed))
            f <- list(count = length(failed), of = length(fits),
                      start = failed[1L], init = run$table$init[failed[1L]],
                      why = fits[[failed[1L]]]$failed)
    }
    if (!is.null(f))
        say(f$count, " of ", f$of, " starts failed and were left out (start ",
            f$start, ", ", f$init, ": ", f$why, ")")
}

## The starts table returned: for each start its Stress-1 (`stress`, as
## the fit's), its raw stress in the data's units and its normalized
## stress, from the run's table on the standard scale.
startsOut <- function(table, unit, norm)
{
    s <- table$stress
    at <- match("stress", names(table))
    out <- data.frame(table[seq_len(at - 1L)], stress = stress1(s / norm),
                      stress.raw = unit^2 * s, table[-seq_len(at)],
                      stringsAsFactors = FALSE)
    out$stress.norm <- s / norm
    out
}

## The starts table of a run: one row per start with how it was made, its
## final stress on the standard scale and how it ended.
startTable <- function(starts, fits)
{
    num <- function(f, x, na) if (is.null(f[[x]])) na else f[[x]]
    data.frame(
        start = seq_along(fits),
        init = vapply(starts, `[[`, character(1), "init"),
        stress = vapply(fits, num, numeric(1), "stress", NA_real_),
        niter = vapply(fits, num, integer(1), "niter", NA_integer_),
        converged = vapply(fits, num, logical(1), "converged", FALSE),
        stringsAsFactors = FALSE)
}

## The raw stress of a result, or the error of a fit that ended with a
## non-finite one.
finiteStress <- function(stress)
{
    if (!is.finite(stress))
        stop(errorCondition("the fit ended with a non-finite stress",
                            class = "tavrex_fit_error", call = NULL))
    stress
}

## The arguments every model checks alike, for n objects: list(ndim,
## nstart, itmax, eps, verbose, print_every).
checkFitArgs <- function(n, ndim, nstart, itmax, eps, verbose, print_every)
{
    list(ndim = checkCount(ndim, "ndim", 1L, n - 1L),
         nstart = if (!is.null(nstart)) checkCount(nstart, "nstart", 1L),
         itmax = checkCount(itmax, "itmax", 1L, .Machine$integer.max - 1L),
         eps = checkEps(eps), verbose = checkFlag(verbose, "verbose"),
         print_every = checkCount(print_every, "print_every", 1L))
}
