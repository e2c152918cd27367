## The majorization method: one start fitted by the library's solver
## (mmBox or mmSph), its console lines read back into the fit's outcome.

## Iterations per solver call. When two centres nearly coincide in a
## dimension, the box update can move the whole configuration along it
## (the stress does not see a translation): on a 10-object problem the
## centres' mean reached 1e4 after 20000 iterations while they spanned 1.4,
## which costs four digits of every coordinate and let the fit stop 6e-6
## (relative) above the stress it reaches when kept centred. So a long fit
## runs in chunks, each starting from the last one's configuration moved
## back to the origin; nothing else of the iteration depends on the call.
MAJORIZATION_CHUNK <- 100L

## One start fitted by mmBox or mmSph, in chunks of MAJORIZATION_CHUNK
## iterations. The history, the iteration count and the progress lines are
## those of one long run: the lines are written here from the history, every
## print_every iterations counted from the start of the fit (the solver's
## own lines are captured, and read only for how it ended).
fitMajorization <- function(start, diss, ctl)
{
    n <- nrow(start$conf)
    p <- ncol(start$conf)
    routine <- shape(ctl$model)$solver
    X <- as.double(start$conf)
    size <- as.double(start$size)
    history <- numeric(0)
    done <- 0L
    repeat {
        m <- min(MAJORIZATION_CHUNK, ctl$itmax - done)
        res <- solverCall(routine, list(
            X = X, size = size, stress = rep(NA_real_, m + 1L),
            lowerDist = double(n * n), upperDist = double(n * n),
            lowerDiss = as.double(scaledLower(diss)),
            upperDiss = as.double(scaledUpper(diss)),
            eps = ctl$eps * ctl$norm, relax = as.integer(ctl$relax),
            rescale = as.integer(ctl$rescale), n = as.integer(n),
            p = as.integer(p), maxIter = as.integer(m), printEvery = 0L), n)
        out <- res$out
        written <- which(is.na(out$stress) & !is.nan(out$stress))
        last <- if (length(written)) written[1L] - 1L else length(out$stress)
        chunk <- out$stress[seq_len(last)]
        from <- done
        history <- if (done == 0L) chunk else c(history, chunk[-1L])
        done <- done + last - 1L
        ended <- tryCatch(solverOutcome(res$text, n, done),
                          error = function(e) e, interrupt = function(e) e)
        final <- !isFALSE(ended) || done >= ctl$itmax
        if (ctl$verbose)
            traceSteps("iteration", history, from, done, ctl$print_every,
                       ctl$norm)
        if (inherits(ended, "condition"))
            stop(ended)
        if (final)
            break
        X <- out$X - rep(colMeans(matrix(out$X, n, p)), each = n)
        size <- out$size
    }
    dim(out$X) <- c(n, p)
    size <- shapeSizes(ctl$model, out$size, n, p)
    list(conf = out$X, size = size,
         lowerDist = matrix(out$lowerDist, n, n),
         upperDist = matrix(out$upperDist, n, n),
         stress = history[done + 1L], history = history, niter = done,
         converged = isTRUE(ended))
}

## How a native solver ended, from its console lines: TRUE when it converged,
## FALSE when it stopped at its iteration limit. A failed workspace
## allocation or decomposition becomes an error; no closing line at all
## means the user interrupted the iterations, which is signalled again here
## as an interrupt condition (the solver itself returns normally).
solverOutcome <- function(text, n, niter)
{
    memory <- grep("^Error \\(memory\\)", text, value = TRUE)
    if (length(memory)) {
        bytes <- as.numeric(sub(".* of ([0-9.e+]+) bytes.*", "\\1", memory[1L]))
        stop(errorCondition(sprintf(paste(
            "the solver could not obtain its workspace of %s bytes (%s)",
            "for %d objects"),
            format(bytes, big.mark = ",", scientific = FALSE),
            format(structure(bytes, class = "object_size"), units = "auto"),
            n), class = "tavrex_memory_error", call = NULL))
    }
    svd <- grep("^Error \\(SVD\\)", text, value = TRUE)
    if (length(svd)) {
        code <- sub(".*code ([-0-9]+).*", "\\1", svd[1L])
        stop(errorCondition(sprintf(paste(
            "the singular value decomposition (LAPACK dgesvd) failed with",
            "code %s in iteration %d"), code, niter + 1L),
            class = "tavrex_svd_error", call = NULL))
    }
    if (any(text == "converged"))
        return(TRUE)
    if (any(grepl("^stopped after", text)))
        return(FALSE)
    signalInterrupt()
}

## The user interrupted a fit: signalled again as an interrupt condition
## with a message, whichever method was running.
signalInterrupt <- function()
    stop(structure(class = c("interrupt", "condition"),
                   list(message = "interrupted", call = NULL)))

## Runs a native solver with its console lines captured (and shown live when
## verbose). Returns the .C result and the captured lines.
runSolver <- function(routine, args, verbose)
{
    con <- textConnection(NULL, open = "w")
    sink(con, split = verbose)
    on.exit({
        sink()
        close(con)
    })
    out <- do.call(.C, c(list(routine), args,
                         list(NAOK = TRUE, PACKAGE = "Tavrex")))
    sink()
    text <- textConnectionValue(con)
    close(con)
    on.exit()
    list(out = out, text = trimws(text))
}

