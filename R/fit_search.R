## The search of the default strategy after its starts: moves that leave the
## best local minimum, each fitted by L-BFGS-B, the lowest kept, until the
## best has been reached again by enough fits or the budget is spent.
##
## Interval stress landscapes of aggregated data are rugged: on such tables
## (bench/hard.md) few of a thousand random starts ended within 1% of the
## lowest stress known, while moves from the best start reached it within a
## few dozen fits. A move keeps most of what the best configuration got
## right and changes one thing: every centre a little ("shake"), the
## collapsed sizes, which the fit cannot grow back by itself ("grow"), or the
## places of a few objects ("swap").

## Moves per round. The moves of a round are drawn before fitting, from the
## strategy's own stream, and fitted like starts (in parallel under a
## future plan), so the result does not depend on the plan.
SEARCH_BATCH <- 8L

## Rounds without a lower stress after which the search stops, once its best
## has been reached by SEARCH_CONFIRM fits.
SEARCH_PATIENCE <- 3L
SEARCH_CONFIRM <- 2L

## Kinds of move, in turn within a round.
SEARCH_KINDS <- c("shake", "grow", "swap")

## The search runs from this many of the lowest distinct minima of the
## starts, each with its share of the budget. From the three lowest it ended
## no lower on the hard panel than from the lowest alone.
SEARCH_FROM <- 1L

## Moves allowed per start of the strategy (at least one round).
SEARCH_PER_START <- 4L

## Largest problem searched: beyond, a move costs as much as a start, and
## the starts alone were within 0.1% of the best known on the panel.
SEARCH_NOBJ <- 100L

## Two fits reached the same minimum when their normalized stresses differ by
## at most this (relative), or both are below SEARCH_EXACT (an exact fit).
## L-BFGS-B stops on flat valleys a little above the minimum: on the faces,
## 1 of 210 fits ended within 1e-6 of the lowest, 8 within 1e-5.
SEARCH_TOL <- 1e-5
SEARCH_EXACT <- 1e-9

## The parametrisations of the sizes the moves are fitted with, in turn
## (see fitLbfgs()): each reached lower minima than the other on some
## problems of the panel.
SEARCH_SIZES <- c("root", "bounded")

## Spread of the shake moves, as a fraction of the configuration's root mean
## square distance to its centroid; the rounds cycle through them.
SEARCH_SHAKE <- c(0.02, 0.05, 0.1, 0.2, 0.4)

## Whether a normalized stress s reached the best b.
atBest <- function(s, b)
    !is.na(s) & (s <= b * (1 + SEARCH_TOL) | s <= SEARCH_EXACT)

## One move of the configuration (conf, size) on the standard scale; kind
## is "shake", "grow" or "swap", amount the shake's spread or the number of
## swapped pairs (the first of SEARCH_SHAKE swaps one pair, the last five).
moveStart <- function(best, kind, amount)
{
    conf <- best$conf
    size <- best$size
    n <- nrow(conf)
    spread <- sqrt(mean(sweep(conf, 2L, colMeans(conf))^2))
    m <- mean(size)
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
    } else {
        size <- as.matrix(size)
        for (s in seq_len(max(1L, round(10 * amount)))) {
            ij <- sample.int(n, 2L)
            conf[ij, ] <- conf[rev(ij), ]
            size[ij, ] <- size[rev(ij), ]
        }
        if (ncol(size) == 1L && is.null(dim(best$size)))
            size <- drop(size)
    }
    list(init = kind, conf = conf, size = size)
}

## The search from the best starts of run (a list(fits, best, table) of
## fitStartList()): moves from each of the SEARCH_FROM lowest distinct
## minima the starts reached, each with its share of the budget, since a
## search from one minimum can stay in its funnel. Returns the run with the
## lowest fit found put in place of the best start's (as an extra row
## "search" of the table when the moves lowered the stress) and the
## normalized stresses of every start and move (`reached`).
searchRun <- function(run, diss, ctl, nstart, report = NULL)
{
    ## the moves are reported a round at a time, not evaluation by evaluation
    ctl$verbose <- FALSE
    norm <- ctl$norm
    stress <- run$table$stress / norm
    budget <- max(SEARCH_BATCH, SEARCH_PER_START * nstart)
    ## the lowest distinct minima (6 significant digits) of the starts
    o <- order(stress, na.last = NA)
    o <- o[!duplicated(signif(stress[o], 6L))]
    from <- o[seq_len(min(SEARCH_FROM, length(o)))]
    share <- ceiling(budget / length(from) / SEARCH_BATCH) * SEARCH_BATCH
    overall <- run$fits[[run$best]]
    found <- FALSE
    moved <- 0L
    round <- 0L
    for (j in from) {
        best <- run$fits[[j]]
        idle <- 0L
        mine <- 0L
        while (mine < share) {
            round <- round + 1L
            ## the kinds of move and the two parametrisations of the sizes
            ## take turns within a round, the spreads across rounds
            starts <- withSeed(AUTO_SEED + round, AUTO_KINDS, lapply(
                seq_len(SEARCH_BATCH), function(i) {
                    m <- moveStart(best, SEARCH_KINDS[(i - 1L) %% 3L + 1L],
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
            mine <- mine + length(starts)
            b <- suppressWarnings(which.min(s))
            if (length(b) && s[b] < best$stress / norm &&
                !atBest(best$stress / norm, s[b])) {
                best <- fits[[b]]
                idle <- 0L
            } else idle <- idle + 1L
            if (best$stress < overall$stress &&
                !atBest(overall$stress / norm, best$stress / norm)) {
                overall <- best
                found <- TRUE
            }
            if (is.function(report))
                report(round, moved + mine, overall$stress / norm)
            if (idle >= SEARCH_PATIENCE &&
                sum(atBest(stress, best$stress / norm)) >= SEARCH_CONFIRM)
                break
        }
        moved <- moved + mine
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
