## The search of the default strategy after its starts: moves that leave a
## local minimum, each fitted by L-BFGS-B, the lowest kept, from the lowest
## minima of the starts in turn, until the best has been reached from two
## origins or the budget is spent.
##
## Interval stress landscapes of aggregated data are rugged: on such tables
## (bench/hard.md) few of a thousand random starts ended within 1% of the
## lowest stress known, while moves from the lowest minima of the starts
## reached it within a few hundred fits. A move keeps most of what the
## configuration got right and changes one thing: every centre a little
## ("shake"), the collapsed sizes, which the fit cannot grow back by itself
## ("grow"), or the places of a few objects ("swap"), and for boxes the
## orientation of the configuration or of some boxes. Each minimum's funnel
## is searched in turn, from the lowest minima of the starts.

## The moves of a round: every kind of move, each fitted once with either
## parametrisation of the sizes (see fitLbfgs()): each reached lower minima
## than the other on some problems of the panel. The moves of a round are
## drawn before fitting, from the strategy's own stream, and fitted like
## starts (in parallel under a future plan), so the result does not depend
## on the plan.
SEARCH_SIZES <- c("root", "bounded")

## Kinds of move. Boxes have three more: the centres turned in a plane of
## two axes ("turn"; box distances are not rotation invariant, and a fit does
## not turn its configuration by itself), the half-widths of two axes
## exchanged for every box ("exchange") and a few boxes turned a quarter
## turn ("quarter"). Without them the default fit ended up to 2% above the
## best known on the hard panel, with them within 0.2% (bench/search_tune.md,
## three streams).
SEARCH_KINDS <- c("shake", "grow", "swap")
SEARCH_BOX_KINDS <- c(SEARCH_KINDS, "turn", "exchange", "quarter")

## Rounds without a gain of SEARCH_GAIN (relative) after which the search
## leaves a minimum; a smaller gain is kept but does not prolong the search.
## A funnel descends by many small gains: counting each of them as progress,
## or leaving after 3 rounds, left the default fit 7% to 9% above the best
## known on some streams (bench/search_tune.md).
SEARCH_PATIENCE <- 5L
SEARCH_GAIN <- 1e-3

## The search stops once its best has been reached from this many of its
## origins (a start, or the moves from a start's minimum).
SEARCH_CONFIRM <- 2L

## Largest problem searched: beyond, a move costs as much as a start, and
## the starts alone were within 0.1% of the best known on the panel.
SEARCH_NOBJ <- 100L

## Two fits reached the same minimum when their normalized stresses differ by
## at most this (relative), or both are below SEARCH_EXACT (an exact fit).
## L-BFGS-B stops on flat valleys a little above the minimum: on the faces,
## 1 of 210 fits ended within 1e-6 of the lowest, 8 within 1e-5.
SEARCH_TOL <- 1e-5
SEARCH_EXACT <- 1e-9

## Spread of the moves (see moveStart()); the rounds cycle through them.
SEARCH_SHAKE <- c(0.02, 0.05, 0.1, 0.2, 0.4)

## The work allowed to the search, in evaluations of the stress (the moves'
## L-BFGS-B iterations), so that it takes about the same time on every
## problem: an evaluation costs a fixed 12 microseconds or so, about what
## 1000 pairs and dimensions cost, plus a share per pair and dimension
## (bench/search_tune.R cost). SEARCH_WORK is about 650 moves of a box fit
## of 32 objects in 3 dimensions, 3 s of CPU; with half of it the default
## fit ended 9% to 11% above the best known on two of three streams.
SEARCH_WORK <- 2e8
searchBudget <- function(n, p) SEARCH_WORK / (1000 + n * (n - 1) / 2 * p)

## Whether a normalized stress s reached the best b.
atBest <- function(s, b)
    !is.na(s) & (s <= b * (1 + SEARCH_TOL) | s <= SEARCH_EXACT)

## One move of the configuration (conf, size) on the standard scale. kind
## is one of SEARCH_BOX_KINDS, amount a fraction of SEARCH_SHAKE's range:
## the shake's spread as a fraction of the configuration's root mean square
## distance to its centroid, the turn as a fraction of a quarter turn, the
## number of swapped pairs or quarter-turned boxes (one to five).
moveStart <- function(best, kind, amount)
{
    conf <- best$conf
    size <- best$size
    n <- nrow(conf)
    p <- ncol(conf)
    spread <- sqrt(mean(sweep(conf, 2L, colMeans(conf))^2))
    m <- mean(size)
    count <- max(1L, round(10 * amount))
    if (kind == "shake") {
        conf <- conf + stats::rnorm(length(conf), sd = amount * spread)
        size[] <- size * exp(stats::rnorm(length(size), sd = 2 * amount))
    } else if (kind == "grow") {
        ## a size below 5% of the mean is taken as collapsed; without any, a
        ## tenth of the sizes chosen at random
        small <- which(size < 0.05 * m)
        if (!length(small))
            small <- sample.int(length(size), max(1L, length(size) %/% 10L))
        size[small] <- stats::runif(length(small), 0.5 * m, 1.5 * m)
        conf <- conf + stats::rnorm(length(conf), sd = 0.01 * spread)
    } else if (kind == "swap") {
        size <- as.matrix(size)
        for (s in seq_len(count)) {
            ij <- sample.int(n, 2L)
            conf[ij, ] <- conf[rev(ij), ]
            size[ij, ] <- size[rev(ij), ]
        }
        if (ncol(size) == 1L && is.null(dim(best$size)))
            size <- drop(size)
    } else if (kind == "turn") {
        ## about the centroid, by amount * 90 degrees either way
        ab <- sample.int(p, 2L)
        a <- sample(c(-1, 1), 1L) * amount * pi / 2
        R <- diag(p)
        R[ab, ab] <- c(cos(a), sin(a), -sin(a), cos(a))
        mid <- colMeans(conf)
        conf <- sweep(sweep(conf, 2L, mid) %*% R, 2L, mid, "+")
    } else if (kind == "exchange") {
        ab <- sample.int(p, 2L)
        size[, ab] <- size[, rev(ab)]
    } else {
        for (s in seq_len(count)) {
            i <- sample.int(n, 1L)
            ab <- sample.int(p, 2L)
            size[i, ab] <- size[i, rev(ab)]
        }
    }
    list(init = kind, conf = conf, size = size)
}

## The search after the starts of run (a list(fits, best, table) of
## fitStartList()): from the lowest distinct minimum of the starts, rounds
## of moves, the lowest kept when it lowers the stress, until SEARCH_PATIENCE
## rounds bring nothing; then the same from the next lowest minimum of the
## starts, since the moves from one minimum stay in its funnel (on the hard
## panel the lowest stress was often reached from the second to the fifth
## lowest minimum, not from the lowest). It stops once its best has been
## reached from SEARCH_CONFIRM origins (starts, or the searches from them),
## or when its budget of evaluations is spent (times `work`: the starts
## fitted over those of the default). Returns the run with the
## lowest fit found put in place of the best start's (as an extra row
## "search" of the table when the moves lowered the stress) and the
## normalized stresses of every start and move (`reached`).
searchRun <- function(run, diss, ctl, work = 1, report = NULL)
{
    ## the moves are reported a round at a time, not evaluation by evaluation
    ctl$verbose <- FALSE
    norm <- ctl$norm
    stress <- run$table$stress / norm
    p <- ncol(run$fits[[run$best]]$conf)
    budget <- work * searchBudget(nrow(diss$lower), p)
    evals <- 0
    kinds <- if (ctl$model == "box" && p > 1L) SEARCH_BOX_KINDS else SEARCH_KINDS
    ## the distinct minima (6 significant digits) of the starts, lowest first
    o <- order(stress, na.last = NA)
    o <- o[!duplicated(signif(stress[o], 6L))]
    overall <- run$fits[[run$best]]
    found <- FALSE
    moved <- 0L
    round <- 0L
    ends <- numeric(0)
    for (j in o) {
        best <- run$fits[[j]]
        idle <- 0L
        while (idle < SEARCH_PATIENCE && evals < budget) {
            round <- round + 1L
            ## each kind of move fitted both ways; the spreads take turns
            ## across rounds
            starts <- withSeed(AUTO_SEED + round, AUTO_KINDS, lapply(
                seq_len(2L * length(kinds)), function(i) {
                    m <- moveStart(best, kinds[(i + 1L) %/% 2L],
                                   SEARCH_SHAKE[(round + i - 2L) %%
                                                length(SEARCH_SHAKE) + 1L])
                    m$sizes <- SEARCH_SIZES[(i - 1L) %% 2L + 1L]
                    m
                }))
            fits <- runStarts(starts, function(s) searchFit(s, diss, ctl),
                              FALSE)
            s <- vapply(fits, function(f) if (is.null(f$stress)) NA_real_
                                          else f$stress / norm, numeric(1))
            stress <- c(stress, s)
            moved <- moved + length(starts)
            evals <- evals + sum(vapply(fits, function(f)
                if (is.null(f$niter)) 1 else f$niter + 1, numeric(1)))
            b <- suppressWarnings(which.min(s))
            idle <- idle + 1L
            if (length(b) && s[b] < best$stress / norm &&
                !atBest(best$stress / norm, s[b])) {
                if (s[b] < best$stress / norm * (1 - SEARCH_GAIN))
                    idle <- 0L
                best <- fits[[b]]
            }
            if (best$stress < overall$stress &&
                !atBest(overall$stress / norm, best$stress / norm)) {
                overall <- best
                found <- TRUE
            }
            if (is.function(report))
                report(round, moved, overall$stress / norm)
        }
        ends <- c(ends, best$stress / norm)
        ## origins at the best: the starts whose minima are there, and the
        ## searches that ended there from the other starts
        b <- overall$stress / norm
        origins <- sum(atBest(stress[seq_len(nrow(run$table))], b)) +
            sum(atBest(ends, b) & !atBest(stress[o[seq_along(ends)]], b))
        if (evals >= budget || origins >= SEARCH_CONFIRM)
            break
    }
    if (found) {
        run$fits <- c(run$fits, list(overall))
        run$table <- rbind(run$table, data.frame(
            start = nrow(run$table) + 1L, init = "search",
            stress = overall$stress, niter = overall$niter,
            converged = overall$converged, stringsAsFactors = FALSE))
        run$best <- length(run$fits)
    }
    run$reached <- list(stress = stress, nmove = moved)
    run
}

## With verbose, one line per round of moves.
searchReport <- function(round, moved, stress)
    cat(sprintf("search round %d (%d moves): normalized stress %s\n", round,
                moved, traceStress(stress)))

## One move fitted with the parametrisation of the sizes it names; NULL
## stress when it failed or ended above its start (such a move is only lost).
searchFit <- function(start, diss, ctl)
{
    ctl$sizes <- start$sizes
    fit <- fitGuarded(start, diss, ctl)
    if (!is.null(fit$failed) || !is.null(fit$problem))
        return(list(stress = NULL))
    fit
}

## How sure the fit is of its minimum: of the nstart starts and nmove
## moves, how many ended at the lowest stress (within SEARCH_TOL).
confidence <- function(stress, best, nstart, nmove)
    list(nbest = sum(atBest(stress, best)), nstart = nstart, nmove = nmove,
         tol = SEARCH_TOL)

## Says, with a message of class "tavrex_confidence_message", when the
## lowest stress was reached by one fit only.
confidenceMessage <- function(conf)
{
    if (conf$nbest != 1L || conf$nstart + conf$nmove < 2L)
        return(invisible())
    what <- if (conf$nmove > 0L)
                sprintf("%d starts and %d moves", conf$nstart, conf$nmove)
            else sprintf("%d starts", conf$nstart)
    message(structure(class = c("tavrex_confidence_message", "message",
                                "condition"),
        list(message = sprintf(paste0(
            "imds: the lowest stress was reached once in %s; a lower one ",
            "may exist: try more starts (nstart = %d)\n"),
            what, 2L * conf$nstart), call = NULL)))
}
