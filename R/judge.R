## What the tools that judge a fit by refitting (permtest, randomstress,
## scree, jackknife) share: the imds() arguments of a refit, taken from what
## the fit holds; one seed per refit; the loop over the refits, in parallel
## under a plan of future; and its progress.

## The imds() arguments for a refit of other data with the settings of
## `fit`: its method, start, number of starts, relax, rescale, itmax and
## eps (fit$settings), its model and number of dimensions, and its pair
## weights when it has them; then `extra` (named) on top. Nothing is read
## from the caller's variables, so a fit refits the same way wherever and
## whenever it is judged. `data = FALSE` says the refitted data have no boxes
## of their own: a fit started from its data's boxes then refits from the
## default start.
refitArgs <- function(fit, extra = list(), data = TRUE)
    UseMethod("refitArgs")

refitArgs.imds <- function(fit, extra = list(), data = TRUE)
{
    s <- fit$settings
    if (is.null(s))
        ## a fit made before it kept its settings: its method, else defaults
        s <- list(method = fit$method)
    args <- s[intersect(names(s), c("method", "init", "nstart", "relax",
                                    "rescale", "itmax", "eps"))]
    args <- args[!vapply(args, is.null, logical(1))]
    if (!data && identical(args$init, "data"))
        args$init <- NULL
    args$ndim <- fit$ndim
    args$model <- fit$model
    args$verbose <- FALSE
    args$weights <- refitWeights(fit)
    ## modifyList() would drop an entry set to NULL, which for nstart means
    ## the default strategy: set it by hand
    for (a in names(extra))
        args[a] <- list(extra[[a]])
    args[!vapply(args, is.null, logical(1))]
}

## imds() on `d` (an "idiss" object, or a list with lower and upper) with
## the argument list `args`; the call recorded in the refit names `d`
## instead of spelling out its matrices. A refit's confidence message would
## repeat for every refit: it is muffled.
callImds <- function(d, args)
    withCallingHandlers(
        do.call("imds", c(list(quote(d)), args)),
        tavrex_confidence_message = function(m) invokeRestart("muffleMessage"))

## The pair weights of a fit's refits: its own (NULL for none).
refitWeights <- function(fit) UseMethod("refitWeights")
refitWeights.imds <- function(fit) fit$weights

## Checks an "imds" object well enough for the refitting tools; `sources`
## FALSE for a tool that does not take a fit of several sources.
checkFit <- function(fit, arg = "fit", sources = TRUE)
{
    if (!inherits(fit, "imds"))
        argError(arg, "must be an \"imds\" object (a fit from imds())")
    if (inherits(fit, "imds_sources")) {
        if (!sources)
            argError(arg, "is a fit of several sources, which this tool ",
                     "does not take: give one source's view, imds_source(",
                     arg, ", k)")
        return(fit)
    }
    need <- c("conf", "lowerDiss", "upperDiss", "model", "ndim", "nobj")
    miss <- setdiff(need, names(fit))
    if (length(miss))
        argError(arg, "lacks the element(s) ", paste(miss, collapse = ", "))
    fit
}

## Extra arguments for imds(): all named, none of those (`fixed`) that the
## tool sets itself, from `from`.
checkDots <- function(dots, fixed = c("lower", "upper", "ndim", "model"),
                      from = "the fit")
{
    if (length(dots) && (is.null(names(dots)) || any(names(dots) == "")))
        argError("...", "must be named arguments of imds()")
    unknown <- setdiff(names(dots), names(formals(imds)))
    if (length(unknown))
        argError("...", "has ", quotedNames(unknown), ", which ",
                 if (length(unknown) > 1L) "are not arguments" else
                     "is not an argument", " of imds() (its arguments: ",
                 quotedNames(setdiff(names(formals(imds)), fixed), most = 20L),
                 ")")
    bad <- intersect(names(dots), fixed)
    if (length(bad))
        argError("...", "must not set ", paste0("'", bad, "'", collapse = ", "),
                 ": ", if (length(bad) > 1L) "they come" else "it comes",
                 " from ", from)
    dots
}

## Arguments caught by the `...` of a method that uses none (a misspelt
## one would otherwise be dropped without a word): an error naming them.
unusedDots <- function(dots, fun)
{
    if (!length(dots))
        return(invisible())
    nm <- names(dots)
    if (is.null(nm) || any(!nzchar(nm)))
        argError("...", "must be empty: ", fun, " takes no further ",
                 "unnamed argument")
    argError("...", "has ", quotedNames(nm), ", which ",
             if (length(nm) > 1L) "are not arguments" else
                 "is not an argument", " of ", fun)
}

## nstart of the refits: NULL (the fit's own) or a whole number.
checkStarts <- function(nstart)
    if (is.null(nstart)) NULL else checkCount(nstart, "nstart", 1L)

## The weights of a nested fit's refits: its pair weights of each level
## times the level's weight (the stress and its normalisation use their
## products only), its level weights alone, or NULL.
refitWeights.imds_nested <- function(fit)
{
    lw <- fit$levels$weight
    if (!is.null(fit$weights))
        return(Map(function(W, v) unname(W) * v, fit$weights, lw))
    if (any(lw != 1)) lw
}

## The data of `fit` as imds() takes them: the "idiss" or "hdiss" object it
## was fitted to (whose boxes the strategy starts from), else the matrices.
fitData <- function(fit)
{
    if (inherits(fit$data, "idiss") || inherits(fit$data, "hdiss")) fit$data
    else list(lower = unname(fit$lowerDiss), upper = unname(fit$upperDiss))
}

## Runs FUN(x) over the list X with one seed per element drawn here, in
## the calling process, so the results are the same under set.seed()
## whatever the plan: each element draws from its own stream started at its
## seed (with the caller's kind of generator), and the caller's stream
## advances only by the draw of the seeds. The first element runs here;
## under a plan of future, the others are sent to the workers in a few
## chunks each when the first one says they take long enough to pay for
## it (sendWorth()); else they run one after another. Each element done is
## a step of progressSteps(), from the workers too; the fits inside report
## none of their own.
##
## `what` names the elements in the progress and the verbose lines
## ("permutation"), and value(r) is the number a verbose line shows for a
## result r.
judgeApply <- function(X, FUN, verbose, what, value = function(r) r)
{
    seeds <- sample.int(.Machine$integer.max, length(X))
    kinds <- RNGkind()
    k <- length(X)
    step <- progressSteps(k, what)
    one <- function(i) {
        old <- options(Tavrex.inner = TRUE)
        on.exit(options(old))
        ## an interrupt between the refits is signalled as inside them; a
        ## refit's warning says which refit it is about, not the user's fit
        r <- tryCatch(withCallingHandlers(
            withSeed(seeds[i], kinds, FUN(X[[i]])),
            tavrex_fit_warning = function(w) {
                warning(warningCondition(sprintf("%s %d of %d: %s", what, i, k,
                                                 conditionMessage(w)),
                                         class = "tavrex_fit_warning"))
                invokeRestart("muffleWarning")
            }), interrupt = function(e) signalInterrupt())
        step(i)
        r
    }
    say <- judgeLines(k, verbose, what, value)
    t0 <- proc.time()[["elapsed"]]
    first <- one(1L)
    say(1L, first)
    if (k == 1L)
        return(list(first))
    if (useFuture() && sendWorth(proc.time()[["elapsed"]] - t0, k - 1L)) {
        ## a few chunks per worker: the refits of one tool cost about the
        ## same each. The seeds stay one per element, so the chunks do not
        ## change the result.
        workers <- future::nbrOfWorkers()
        if (verbose)
            cat(sprintf("%d %ss on %s workers\n", k - 1L, what,
                        format(workers)))
        rest <- seq_len(k)[-1L]
        size <- max(1L, ceiling(length(rest) / (4 * workers)))
        chunks <- unname(split(rest, ceiling(seq_along(rest) / size)))
        ## future.apply forwards the caller's stream when it seeds the
        ## futures: put it back, so that what the caller draws next does not
        ## depend on the plan
        return(c(list(first), withSeed(NULL, NULL, unlist(
            sendFutures(chunks, function(ix) lapply(ix, one)),
            recursive = FALSE))))
    }
    c(list(first), lapply(seq_len(k)[-1L], function(i) {
        r <- one(i)
        say(i, r)
        r
    }))
}

## Whether k more pieces of work, each taking about `seconds` here, are
## worth sending to the workers of a plan: a future costs the calling
## process about 0.1 s to send and collect, and a worker starts cold, so the
## work must be several times that per worker.
sendWorth <- function(seconds, k)
    seconds * k >= getOption("Tavrex.sendSeconds", SEND_SECONDS) *
        future::nbrOfWorkers()

## Seconds of work per worker below which work stays in the calling process
## (the option Tavrex.sendSeconds overrides it; at 0 everything is sent,
## which the tests use).
SEND_SECONDS <- 2

## lapply(X, FUN) through future.apply, each element a future, the engine on
## one thread inside the workers.
sendFutures <- function(X, FUN)
    future.apply::future_lapply(X, function(x) {
        old <- options(Tavrex.worker = TRUE)
        on.exit(options(old))
        FUN(x)
    }, future.seed = TRUE, future.scheduling = Inf)

## The verbose lines of k refits run one after another: say(i, r) after
## refit i prints, with verbose, its line with value(r) and the time
## elapsed, for every refit, or every k %/% 20 refits from 40 refits on
## (and the last); without verbose it prints nothing.
judgeLines <- function(k, verbose, what, value)
{
    t0 <- proc.time()[["elapsed"]]
    every <- max(1L, k %/% 20L)
    function(i, r)
        if (verbose && (i %% every == 0L || i == k))
            cat(sprintf("%s %d of %d: %s (%.1f s)\n", what, i, k,
                        format(value(r), digits = 7),
                        proc.time()[["elapsed"]] - t0))
}

## The symmetric matrix with a zero diagonal whose upper triangle (the
## cells where the logical matrix `up` is TRUE, in column order) holds x.
fromUpper <- function(x, up)
{
    m <- matrix(0, nrow(up), ncol(up))
    m[up] <- x
    m + t(m)
}
