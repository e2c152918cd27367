## The search of the default strategy after its starts: moves that leave a
## local minimum, each fitted, the lowest kept, from the lowest minima of
## the starts in turn, until the best has been reached from SEARCH_CONFIRM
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

## The search runs in the package's engine, in one call with the starts
## (searchBatch()). The starts come in stages of the default's number of
## starts: a stage fits its starts by limited-memory BFGS (in the engine,
## src/engine/lbfgs.cpp), then searches
## the funnels of their minima, the lowest first (the moves from one
## minimum stay in its funnel; on the hard panel the lowest stress was
## often reached from the second to the fifth lowest minimum): rounds of
## moves from the origin's best, each fitted, a lower one adopted at once,
## until SEARCH_PATIENCE rounds bring no relative gain of SEARCH_GAIN; then
## the next lowest minimum. A stage's search stops at an exact fit (which
## also ends the batch), once the best has been reached from SEARCH_CONFIRM
## origins, or when the stage's budget of evaluations is spent. The moves
## draw from the strategy's own stream, and nothing a stage does depends on
## the stages after it: the fit with the default's starts is the beginning
## of the fit with twice as many (the advice of the confidence message), so
## that one never ends higher.

## Kinds of move, in the order the engine numbers them. Boxes have three
## more: the centres turned in a plane of two axes ("turn"; box distances
## are not rotation invariant, and a fit does not turn its configuration by
## itself), the half-widths of two axes exchanged for every box
## ("exchange") and a few boxes turned a quarter turn ("quarter").
SEARCH_MOVES <- c("shake", "grow", "swap", "turn", "exchange", "quarter")
SEARCH_KINDS <- c("shake", "grow", "swap")
SEARCH_BOX_KINDS <- c(SEARCH_KINDS, "turn", "exchange", "quarter")

## Each move is fitted with both parametrisations of the sizes (see
## fitLbfgs()): each reached lower minima than the other on some problems.
SEARCH_BOTH_SIZES <- TRUE

## Rounds without a gain of SEARCH_GAIN (relative) after which the search
## leaves a minimum; a smaller gain is kept but does not prolong the search.
SEARCH_PATIENCE <- 5L
SEARCH_GAIN <- 1e-4

## The search stops once its best has been reached from this many of its
## origins (a start's minimum, or the search from it). With two, two starts
## at one poor minimum stopped rock12 box p2 at 1.109 times the best known;
## with three it ended at the best (bench/notes.md).
SEARCH_CONFIRM <- 3L

## Largest problem searched: beyond, a move costs as much as a start, and
## the starts alone were within 0.1% of the best known on the panel.
SEARCH_NOBJ <- 100L

## Two fits reached the same minimum when their normalized stresses differ by
## at most this (relative), or both are below SEARCH_EXACT (an exact fit,
## which also ends the search). L-BFGS-B stops on flat valleys a little
## above the minimum: on the faces, 1 of 210 fits ended within 1e-6 of the
## lowest, 8 within 1e-5.
SEARCH_TOL <- 1e-4
SEARCH_EXACT <- 1e-12

## A move is adopted when it lowers the stress by more than this (relative):
## a funnel descends by many small gains, each below SEARCH_TOL.
SEARCH_ADOPT <- 1e-5

## Spread of the moves (see moveConfiguration() in the engine); the moves of
## the rounds cycle through them.
SEARCH_SHAKE <- c(0.02, 0.05, 0.1, 0.2, 0.4)

## The work allowed a stage's search (its starts' fits apart), in
## evaluations of the stress: fewer for more objects and dimensions, so
## that it takes about the same time at every size. 2e8 gave the same worst
## ratio on the hard panel at more time (bench/notes.md).
SEARCH_WORK <- 1e8

## With the search, the fits of the starts and moves stop once the
## normalized stress falls by less than this fraction of itself in an
## iteration, and the winner is then fitted on at eps: to compare minima,
## the last digits that eps buys are not needed.
SEARCH_MOVE_EPS <- 1e-7

## Pairs of steps kept by the batch's limited-memory BFGS.
SEARCH_MEMORY <- 10L

## Tunneling out of the best after each stage's search (interval fits),
## unless SEARCH_CONFIRM origins reached the best: SEARCH_TUNNEL tries,
## each from the best shaken, minimising the stress plus
## SEARCH_TUNNEL_HEIGHT times the best's normalized stress in a Gaussian
## bump at the best and at every earlier try's end, then fitted on the
## stress itself; a lower one becomes the best. The search's moves stay in
## their funnels (the same shakes without the bumps found nothing lower);
## the bumps push the tries out of the funnels already met. On the 60
## default fits of bench/tables.R, on two streams, the fits above 1% of the
## best known went from 9 and 7 to 4 and 3, the worst from 2.44 to 1.20
## times it (chick50 sphere p3 to 1.00), for about 6% more evaluations
## and 10% more CPU in all (bench/notes.md, note 14). A batch of one start
## (the judging tools' refits) does not tunnel: its tries cost the
## permutation test of 50 objects 2.1 times its CPU (1.44 s against 0.68
## for 30 permutations).
## The tries run in SEARCH_TUNNEL_CHAINS chains of SEARCH_TUNNEL tries,
## each chain from the best with poles of its own (its shakes drawn before
## the chains start), the lower of the chains' bests taken: the chains are
## tasks of the batch, so that two threads can share the tries. One
## chain: two chains of 12 (the tries of one chain of 24) left 7 and 5
## fits above 1% instead of 4 and 3, and two chains of 24 the same 4 and 3
## fits at the same elapsed time on two threads for 1.14 times the CPU
## (note 14): the second chain found nothing the first missed.
SEARCH_TUNNEL <- 24L
SEARCH_TUNNEL_CHAINS <- 1L
SEARCH_TUNNEL_HEIGHT <- 1

## Whether a normalized stress s reached the best b.
atBest <- function(s, b)
    !is.na(s) & (s <= b * (1 + SEARCH_TOL) | s <= SEARCH_EXACT)

## What the batch needs of a model (the interval model here): pack(start)
## gives a start's parameters as one vector (the free ones first, then
## those bounded at zero), and unpack(par) the inverse, a list with at
## least `conf`; call(par, control, shake) runs the engine's batch on the
## starts (one a column); kinds names the moves the model takes, and work
## is the cost of one evaluation in pair-dimensions (for the search's
## budget); tunnel is the number of tunneling tries after each stage's
## search (none when NULL) and dims the configuration's dimensions.
intervalProblem <- function(diss, ctl, p)
{
    n <- nrow(diss$lower)
    model <- ctl$model
    list(pack = function(s) c(s$conf, s$size),
         unpack = function(par) unpackPar(par, n, p, model),
         call = function(par, control, shake) engineSearch(
             engineDims(n, p, model), par, diss$lower, diss$upper,
             diss$weights, dissInv(diss), engineThreads(), control, shake),
         kinds = shape(model)$moves(p),
         work = n * (n - 1) / 2 * p, tunnel = SEARCH_TUNNEL, dims = p)
}

## The starts fitted by limited-memory BFGS in one call into the engine
## and, with search = TRUE, the funnels of their minima searched (the moves
## drawn from the strategy's own stream), in stages of `stage` starts, the
## search's budget `work` (in pair-dimensions, as SEARCH_WORK).
## Returns list(fits, best, table) as fitStartList() does, with the winner
## fitted at eps in place of its start's fit (or as an extra row "search"
## of the table when the moves found it), and what the search did
## (`search`).
searchBatch <- function(starts, diss, ctl, search = TRUE, itmax = ctl$itmax,
                        stage = attr(starts, "full"), work = SEARCH_WORK,
                        problem = intervalProblem(diss, ctl,
                                                  ncol(starts[[1L]]$conf)),
                        stream = NULL)
{
    if (is.null(stage))
        stage <- length(starts)
    par <- matrix(as.double(unlist(lapply(starts, problem$pack),
                                   use.names = FALSE)),
                  ncol = length(starts))
    ## evaluations a stage is allowed for each of its starts
    budget <- if (search) work / (1000 + problem$work) / stage else 0
    ## read by name in the engine (batchControl(), src/engine/call_glue.h)
    control <- list(
        norm = as.double(ctl$norm), itmax = as.integer(itmax),
        tol = as.double(ctl$eps), memory = SEARCH_MEMORY,
        rootFloor = ROOT_FLOOR, budget = as.double(budget),
        stage = as.integer(stage), patience = SEARCH_PATIENCE,
        gain = SEARCH_GAIN, sameTol = SEARCH_TOL, exact = SEARCH_EXACT,
        confirm = SEARCH_CONFIRM,
        kinds = as.integer(sum(2^(match(problem$kinds, SEARCH_MOVES) - 1))),
        bothSizes = as.integer(SEARCH_BOTH_SIZES),
        moveTol = if (search) -SEARCH_MOVE_EPS else 0, adopt = SEARCH_ADOPT,
        tunnel = as.integer(if (search && length(starts) > 1L &&
                                !is.null(problem$tunnel))
                                problem$tunnel else 0L),
        tunnelChains = as.integer(SEARCH_TUNNEL_CHAINS),
        tunnelHeight = as.double(SEARCH_TUNNEL_HEIGHT),
        dims = as.integer(if (is.null(problem$dims)) 1L else problem$dims))
    ## the moves' own stream, or the stream of the chunks before (see
    ## runChunks())
    b <- if (is.null(stream)) withSeed(AUTO_SEED + 1L, AUTO_KINDS,
                                       problem$call(par, control,
                                                    as.double(SEARCH_SHAKE)))
         else stream(problem$call(par, control, as.double(SEARCH_SHAKE)))
    if (b$status == 1L)
        signalInterrupt()
    fits <- lapply(seq_along(starts), function(i)
        batchFit(b, i, problem$unpack, ctl))
    if (b$status == 2L) {
        stop(errorCondition(paste("every start failed:", fits[[1L]]$failed),
                            class = "tavrex_fit_error", call = NULL))
    }
    best <- b$best
    winner <- problem$unpack(b$bestPar)
    winner <- c(winner, list(stress = b$bestStress,
                             history = b$history * ctl$norm,
                             niter = max(length(b$history) - 1L, 0L),
                             converged = b$bestConverged))
    ## the winner, fitted on at eps: in place of its start's fit, or as the
    ## row "search" when the moves found it
    if (!b$searchWon && is.null(fits[[best]]$problem))
        fits[[best]] <- winner
    table <- startTable(starts, fits)
    if (b$searchWon) {
        fits <- c(fits, list(winner))
        table <- rbind(table, data.frame(
            start = nrow(table) + 1L, init = "search", stress = b$bestStress,
            niter = winner$niter, converged = winner$converged,
            stringsAsFactors = FALSE))
        best <- length(fits)
    }
    list(fits = fits, best = best, table = table,
         search = list(moves = b$moves, rounds = b$rounds,
                       evaluations = b$evaluations, origins = b$origins,
                       nfitted = b$nfitted, tunnels = b$tunnels,
                       tunnelWins = b$tunnelWins,
                       adopted = matrix(b$adopted, 2L, dimnames = list(
                           c("roots", "bounded"), SEARCH_MOVES))))
}

## list(conf, size) from c(centres, sizes).
unpackPar <- function(par, n, p, model)
{
    np <- n * p
    conf <- matrix(par[seq_len(np)], n, p)
    s <- par[-seq_len(np)]
    list(conf = conf, size = shapeSizes(model, s, n, p))
}

## Start i of a batch as fitGuarded() would have returned it.
batchFit <- function(b, i, unpack, ctl)
{
    status <- b$startStatus[i]
    if (status == 4L)
        return(list(skipped = "not fitted: an earlier start fitted exactly"))
    if (status == 3L)
        return(list(failed = "the fit and its start have a non-finite stress"))
    fit <- unpack(b$startPar[, i])
    fit$stress <- b$startStress[i]
    ## the start's own pass is not counted, as in a fit's history
    fit$niter <- max(b$startEvals[i] - 1L, 0L)
    fit$converged <- status == 0L && b$startConverged[i] == 1L
    if (status == 1L || status == 2L) {
        fit$problem <- if (status == 2L) "ended with a non-finite stress"
                       else "ended at a normalized stress above its start's"
        fit$history <- fit$stress
    }
    fit
}

## With verbose, one line per start of a batch, then the search in one line.
batchReport <- function(run, starts, ctl)
{
    k <- length(starts)
    for (i in seq_len(k))
        cat(sprintf("%s (%s) %s\n", traceStart(i, k), starts[[i]]$init,
                    traceOutcome(run$fits[[i]], ctl)))
    s <- run$search
    if (!is.null(s) && s$moves > 0L)
        cat(sprintf(paste0("search: %d rounds, %d moves, %.0f evaluations: ",
                           "normalized stress %s\n"), s$rounds, s$moves,
                    s$evaluations,
                    traceStress(run$fits[[run$best]]$stress / ctl$norm)))
}

## How sure the fit is of its minimum: of the nstart starts (origins), how
## many ended at the lowest stress (within SEARCH_TOL), by their own fit or
## by the search of their funnel, with the nmove moves searched; exact when
## the lowest normalized stress is below SEARCH_EXACT.
confidence <- function(nbest, nstart, nmove, best)
    list(nbest = as.integer(nbest), nstart = as.integer(nstart),
         nmove = as.integer(nmove), tol = SEARCH_TOL,
         exact = !is.na(best) && best <= SEARCH_EXACT)

## The confidence of a run: from the batch's count of origins, or (starts
## fitted without a search) the starts that ended at the lowest stress.
runConfidence <- function(run, norm)
{
    best <- run$fits[[run$best]]$stress / norm
    if (!is.null(run$search))
        return(confidence(run$search$origins, run$search$nfitted,
                          run$search$moves, best))
    stress <- run$table$stress / norm
    confidence(sum(atBest(stress, best)), length(stress), 0L, best)
}

## Says, with a message of class "tavrex_confidence_message", when the
## lowest stress was reached from one start only; never for an exact fit.
confidenceMessage <- function(conf)
{
    if (conf$nbest != 1L || conf$nstart < 2L || isTRUE(conf$exact))
        return(invisible())
    what <- if (conf$nmove > 0L)
                sprintf("%d starts (and %d moves of the search)", conf$nstart,
                        conf$nmove)
            else sprintf("%d starts", conf$nstart)
    message(structure(class = c("tavrex_confidence_message", "message",
                                "condition"),
        list(message = sprintf(paste0(
            "imds: the lowest stress was reached from one of %s; a lower ",
            "one may exist: try more starts (nstart = %d)\n"),
            what, 2L * conf$nstart), call = NULL)))
}
