## Interrupts of the majorization solvers.
##
## mmBox and mmSph look for an interrupt between iterations, and one
## iteration is ndim singular value decompositions of an n x n matrix, which
## nothing can interrupt: about 0.1 s at n = 200, 2 s at n = 500 and 12 s
## to 24 s at n = 1000 with the reference LAPACK (bench/interrupt.md). From
## SOLVER_FORK_NOBJ objects on, on Unix, each call of the solver therefore
## runs in a forked copy of this process while this one waits, looking for
## an interrupt every SOLVER_POLL seconds; on an interrupt the copy is
## killed. The copy runs the same code on the same memory, so its results
## and console lines are those of the call made here, bit for bit.

## Objects from which a solver call runs in a forked process. Below it an
## iteration takes a tenth of a second or less, and the call stays here.
SOLVER_FORK_NOBJ <- 200L

## Seconds between two looks for an interrupt while a forked solver runs.
SOLVER_POLL <- 0.05

## TRUE when a solver call for n objects runs in a forked process: on Unix,
## from SOLVER_FORK_NOBJ objects, unless options(Tavrex.fork = FALSE).
solverForks <- function(n)
    .Platform$OS.type == "unix" && n >= SOLVER_FORK_NOBJ &&
        !isFALSE(getOption("Tavrex.fork"))

## runSolver(routine, args, verbose = FALSE) for n objects, in a forked
## process when solverForks(n). The copy hands back only what the fit reads
## of the .C result (the configuration, the sizes, the stress and the
## distances; the dissimilarities it was given are left out).
solverCall <- function(routine, args, n)
{
    if (!solverForks(n))
        return(runSolver(routine, args, verbose = FALSE))
    keep <- c("X", "size", "stress", "lowerDist", "upperDist")
    forked(function() {
        res <- runSolver(routine, args, verbose = FALSE)
        res$out <- res$out[keep]
        res
    })
}

## The value of f() computed in a forked copy of this process, which is
## killed when this one is interrupted (or stopped in any other way) before
## the copy is done. An error in the copy is an error here. The copy shares
## the terminal's interrupts (and one pending here when it was made): one
## that reaches its R code comes back as a value and is signalled here.
forked <- function(f)
{
    job <- parallel::mcparallel(
        tryCatch(f(), interrupt = function(e) FORKED_INTERRUPT),
        mc.set.seed = FALSE, silent = TRUE)
    done <- FALSE
    on.exit(if (!done) {
        tools::pskill(job$pid, tools::SIGKILL)
        ## reaped; it delivers nothing, which is no news here
        suppressWarnings(parallel::mccollect(job, wait = TRUE))
    })
    repeat {
        ## a copy that dies delivers nothing: an error below, not a warning
        got <- suppressWarnings(
            parallel::mccollect(job, wait = FALSE, timeout = SOLVER_POLL))
        if (!is.null(got))
            break
    }
    ## the copy exits once its value is read, and R reaps it
    done <- TRUE
    value <- got[[1L]]
    if (identical(value, FORKED_INTERRUPT))
        signalInterrupt()
    if (is.null(value) || inherits(value, "try-error"))
        stop(errorCondition(paste(
            "the solver's process ended without a result",
            if (inherits(value, "try-error")) paste0("(", trimws(value), ")")),
            class = "tavrex_fit_error", call = NULL))
    value
}

## What a forked copy returns when it was interrupted.
FORKED_INTERRUPT <- "tavrex: interrupted in a forked copy"
