## Progress of long loops, for any code that runs one (the judging tools'
## refits, the starts of a fit, a long multistart, chunks of placements):
##
##   step <- progressSteps(n, "permutation")  # in the function that loops
##   for (i in seq_len(n)) { ...; step(i) }     # after each of the n pieces
##
## step(i) says that piece i is done ("permutation 3 of 100"); step() says
## that one more piece is done, for pieces finished in any order. step may
## be called inside a future's worker (it travels with the function sent):
## the future framework relays the steps to the calling process as they
## come. The progress ends when the function that called progressSteps()
## returns, however it returns (progressr adds that to the function's
## on.exit: an on.exit() of the function's own after progressSteps() must
## then say add = TRUE); `envir` names another frame whose exit ends it.
##
## The steps are signalled through progressr when it is installed, and the
## user decides whether and how they show: progressr::handlers(global =
## TRUE) once per session, or progressr::with_progress(expr), with the
## handler of their choice (progressr::handlers("cli"), ...). With nobody
## listening nothing is shown, so Rscript, knitr and batch jobs stay quiet
## unless asked (outside an interactive session progressr signals nothing
## at all unless options(progressr.enable = TRUE)). step() does nothing without progressr, for fewer than two
## pieces (a bar of one step says nothing), and inside work whose own loop
## already counts (a refit of a judging tool, run with the option
## Tavrex.inner set): one bar per loop the user started. Signalling a step
## draws no random numbers: a result is the same bit for bit with progress
## shown or not.
progressSteps <- function(n, what, envir = parent.frame())
{
    ## the caller's frame, taken now: forced later, inside progressr, the
    ## default would name another frame
    force(envir)
    if (n < 2L || isTRUE(getOption("Tavrex.inner")) ||
        !requireNamespace("progressr", quietly = TRUE))
        return(function(i = NULL) invisible())
    stepper(progressr::progressor(steps = n, envir = envir), n, what)
}

## The step function of progressSteps(), in an environment that holds only
## the progressor, n and what: a future sends no more than these with it.
stepper <- function(p, n, what)
    function(i = NULL)
        p(if (is.null(i)) what else sprintf("%s %d of %d", what, i, n))

## The console trace of imds(verbose = TRUE), in one format for every method:
## a line naming each start, its progress every print_every steps, how it
## ended, and the start that won. Every figure is the normalized stress (the
## raw stress divided by the sum over pairs of lower^2 + upper^2), which does
## not depend on the units and is what print() of a fit shows, written as
## sprintf("%.6e"): seven significant digits, enough to tell starts apart,
## in a form whose width does not change as the stress falls.
##
##   start 2 of 3 (random)
##     iteration     0  normalized stress 2.965274e-01
##     iteration   200  normalized stress 5.231810e-04
##     ...
##     converged after 4130 iterations: normalized stress 3.960021e-05
##   ...
##   best: start 2 of 3 (random), normalized stress 3.960021e-05
##
## Majorization counts iterations; the quasi-Newton methods count gradient
## evaluations, which is what their history records.

traceStress <- function(s)
    sprintf("%.6e", s)

## "start 2 of 30", the number padded to the width of the last.
traceStart <- function(i, k)
    sprintf("start %*d of %d", nchar(k), i, k)

## What one step of a method is called in its trace.
traceWord <- function(method)
    if (method == "majorization") "iteration" else "evaluation"

traceCount <- function(n, word)
    paste(n, if (n == 1L) word else paste0(word, "s"))

traceHeader <- function(i, k, init)
    cat(sprintf("%s (%s)\n", traceStart(i, k), init))

## The progress line of step t (0 for the start) with normalized stress s.
traceStep <- function(word, t, s)
    cat(sprintf("  %s %5d  normalized stress %s\n", word, t, traceStress(s)))

## The progress lines of steps from + 1 to to, every `every` steps counted
## from the start of the fit (history[t + 1] is the stress after step t, on
## the scale whose total is norm), and the start itself when from is 0.
traceSteps <- function(word, history, from, to, every, norm)
{
    if (from == 0L && length(history))
        traceStep(word, 0L, history[1L] / norm)
    for (t in seq_len(to - from) + from)
        if (t %% every == 0L)
            traceStep(word, t, history[t + 1L] / norm)
}

## How a start ended, as returned by fitGuarded() on the standard scale:
## "converged after 153 iterations: normalized stress 3.560117e-04".
traceOutcome <- function(fit, ctl)
{
    if (!is.null(fit$failed))
        return(paste("failed:", fit$failed))
    if (!is.null(fit$skipped))
        return(fit$skipped)
    stress <- paste("normalized stress", traceStress(fit$stress / ctl$norm))
    if (!is.null(fit$problem))
        return(paste0(fit$problem, ", so the start is kept: ", stress))
    paste0(if (fit$converged) "converged" else "stopped", " after ",
           traceCount(fit$niter, traceWord(ctl$method)), ": ", stress)
}

## The closing line of a fit: the winning start and the stress returned.
traceBest <- function(i, k, init, stressNorm)
    cat(sprintf("best: %s (%s), normalized stress %s\n", traceStart(i, k),
                init, traceStress(stressNorm)))

## The progress line of a quasi-Newton fit after its evaluation t (0 for the
## start), with normalized stress s: its first evaluation and every
## print_every-th. A run that continues an earlier one (the finishing run of
## the strategy "auto") counts on from ctl$traceFrom evaluations.
traceEvaluation <- function(ctl, t, s)
{
    from <- if (is.null(ctl$traceFrom)) 0L else ctl$traceFrom
    t <- t + from
    if (t == from || t %% ctl$print_every == 0L)
        traceStep("evaluation", t, s)
}
