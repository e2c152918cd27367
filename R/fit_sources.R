## Several sources of interval dissimilarities for the same objects
## (three-way interval MDS): one common configuration of centres X and sizes
## S, which source k sees stretched by its own nonnegative weights,
## X diag(w_k) and S diag(w_k). The stress is the sum of the sources'
## interval stresses on their own views.

## TRUE when `x`, given as imds()'s `lower` without `upper`, is a list of
## sources rather than one source. One source is an "idiss" object or a list
## naming `lower` and `upper`; anything else that is a plain list is taken
## as a list of sources (a list of two "dist" objects is one source in a
## list of one).
isSourceList <- function(x)
{
    is.list(x) && !is.data.frame(x) && !inherits(x, "idiss") &&
        !inherits(x, "dist") && !all(c("lower", "upper") %in% names(x))
}

## The sources' names: the list's names where given, else "S1", "S2", ...
sourceNames <- function(x)
{
    nm <- names(x)
    fill <- paste0("S", seq_along(x))
    if (is.null(nm))
        return(fill)
    nm[is.na(nm) | !nzchar(nm)] <- fill[is.na(nm) | !nzchar(nm)]
    make.unique(nm)
}

## One source as list(lower, upper): an "idiss" object, a list naming lower
## and upper, or an unnamed pair of "dist" objects (or matrices).
sourcePair <- function(x, name)
{
    if (inherits(x, "hdiss"))
        argError("lower", "is an \"hdiss\" object of nested levels (source '",
                 name, "'): several sources of nested levels are not ",
                 "supported; fit each \"hdiss\" object alone, or give one ",
                 "level of each as a source (list(lower = h$lower[[k]], ",
                 "upper = h$upper[[k]]))")
    if (inherits(x, "idiss") || is.list(x) && !is.data.frame(x) &&
        all(c("lower", "upper") %in% names(x)))
        return(list(lower = x$lower, upper = x$upper))
    if (is.list(x) && !is.data.frame(x) && length(x) == 2L &&
        is.null(names(x)))
        return(list(lower = x[[1L]], upper = x[[2L]]))
    argError("lower", "holds source '", name, "', which is not a source: ",
             "give each source as an \"idiss\" object, a list(lower = , ",
             "upper = ) or a pair of \"dist\" objects")
}

## TRUE for what sourcePair() takes as one source (or an "hdiss" object,
## which it refuses by name).
isSourceLike <- function(x)
    inherits(x, "idiss") || inherits(x, "hdiss") ||
        is.list(x) && !is.data.frame(x) &&
        (all(c("lower", "upper") %in% names(x)) ||
         length(x) == 2L && is.null(names(x)))

## Evaluates `expr`, prefixing the message of any error with the source it
## is about.
inSource <- function(name, expr)
    withCallingHandlers(expr, error = function(e)
        stop(sprintf("source '%s': %s", name, conditionMessage(e)),
             call. = FALSE))

## The sources checked and matched to each other: list(sources, labels,
## names, named), each source a list(lower, upper, known) as from
## checkDissPair(missing = TRUE), its objects in the order of the first
## source's. Named objects are matched by name (an error names the source
## and the names that differ); unnamed ones are taken in order.
checkSources <- function(x)
{
    if (!length(x))
        argError("lower", "is an empty list: give at least one source")
    ## one source's bounds with one of them missing, not a list of sources
    half <- intersect(c("lower", "upper"), names(x))
    if (length(half) == 1L && !isSourceLike(x[[half]]))
        argError("lower", "is a list with an element '", half, "' but none ",
                 "named '", setdiff(c("lower", "upper"), half), "': give ",
                 "one source as list(lower = , upper = ) with both bounds")
    ## two "dist" objects alone are one source's bounds
    if (length(x) == 2L && is.null(names(x)) &&
        all(vapply(x, inherits, logical(1), "dist")))
        x <- list(x)
    names <- sourceNames(x)
    src <- lapply(seq_along(x), function(k) inSource(names[k], {
        pair <- sourcePair(x[[k]], names[k])
        checkDissPair(pair$lower, pair$upper, missing = TRUE)
    }))
    src <- padSources(src)
    first <- src[[1L]]
    n <- nrow(first$lower)
    for (k in seq_along(src)[-1L]) {
        s <- src[[k]]
        if (nrow(s$lower) != n)
            argError("lower", "has sources of different sizes: source '",
                     names[k], "' has ", nrow(s$lower), " objects, source '",
                     names[1L], "' has ", n, "; name the objects (row ",
                     "names) so that a source may lack some")
        if (!first$named || !s$named || identical(s$labels, first$labels))
            next
        if (!setequal(s$labels, first$labels))
            argError("lower", "has sources whose objects differ: source '",
                     names[k], "' against source '", names[1L], "': ",
                     paste(c(
                         if (length(a <- setdiff(s$labels, first$labels)))
                             paste0("only in '", names[k], "': ",
                                    quotedNames(a)),
                         if (length(b <- setdiff(first$labels, s$labels)))
                             paste0("only in '", names[1L], "': ",
                                    quotedNames(b))), collapse = "; "))
        o <- match(first$labels, s$labels)
        s$lower <- s$lower[o, o]
        s$upper <- s$upper[o, o]
        if (!is.null(s$known))
            s$known <- s$known[o, o]
        s$labels <- first$labels
        src[[k]] <- s
    }
    labels <- first$labels
    named <- any(vapply(src, `[[`, logical(1), "named"))
    if (!first$named && named)
        labels <- src[[which(vapply(src, `[[`, logical(1), "named"))[1L]]]$labels
    list(sources = src, labels = labels, names = names, named = named)
}

## Named sources whose objects differ: each source over the objects of all
## of them (in the order they first appear), the objects it lacks as
## missing pairs there, which sourceWeights() names in its message. Sources
## with the same objects, or any source unnamed, are left as they are.
padSources <- function(src)
{
    named <- vapply(src, `[[`, logical(1), "named")
    if (length(src) < 2L || !all(named))
        return(src)
    all <- unique(unlist(lapply(src, `[[`, "labels")))
    lapply(src, function(s) {
        if (length(s$labels) == length(all))
            return(s)
        N <- length(all)
        o <- match(s$labels, all)
        grow <- function(M, fill) {
            G <- matrix(fill, N, N, dimnames = list(all, all))
            G[o, o] <- M
            diag(G) <- if (is.logical(fill)) TRUE else 0
            G
        }
        known <- if (is.null(s$known)) !is.na(s$lower) else s$known
        list(lower = grow(s$lower, NA_real_), upper = grow(s$upper, NA_real_),
             labels = all, known = grow(known, FALSE), named = TRUE)
    })
}

## Pair weights of the sources: `weights` NULL, one matrix for every source,
## a list of one per source (NULL entries: weight 1), each checked as for
## one source, or a numeric vector of K source weights v_k (each source's
## pairs all weigh v_k). Missing pairs of a source weigh zero there (a
## message counts them, and names the objects a source lacks altogether).
## The weights of all the sources are divided by one mean, over every
## source's pairs of positive weight, so that their totals compare across
## sources: a source given ten times the weights counts ten times as much.
## Returns list(W, measured): K matrices or NULLs (weight 1), and for each
## source a logical vector, FALSE for the objects it lacks.
sourceWeights <- function(weights, chk)
{
    K <- length(chk$sources)
    n <- nrow(chk$sources[[1L]]$lower)
    v <- rep(1, K)
    if (is.numeric(weights) && is.null(dim(weights)) &&
        !inherits(weights, "dist")) {
        if (length(weights) != K || anyNA(weights) ||
            any(!is.finite(weights)) || any(weights < 0))
            argError("weights", "given as source weights must be ", K,
                     " non-negative finite numbers, one per source")
        if (any(weights == 0))
            argError("weights", "gives source '", chk$names[weights == 0][1L],
                     "' weight 0, which leaves its own weights undetermined: ",
                     "leave the source out of the list instead")
        v <- as.double(weights)
        weights <- NULL
    }
    if (is.list(weights) && !is.data.frame(weights)) {
        if (length(weights) != K)
            argError("weights", "must be NULL, one matrix, a list of ", K,
                     " (one per source) or ", K, " source weights, not a ",
                     "list of ", length(weights))
        arg <- sprintf("weights[[%d]]", seq_len(K))
    } else {
        weights <- rep(list(weights), K)
        arg <- rep("weights", K)
    }
    up <- upper.tri(matrix(0, n, n))
    W <- lapply(seq_len(K), function(k) {
        s <- chk$sources[[k]]
        w <- checkWeights(weights[[k]], n, chk$labels, arg[k],
                          named = chk$named)
        Wk <- v[k] * (if (is.null(w)) matrix(1, n, n) else w)
        if (!is.null(s$known)) {
            miss <- sum(!s$known[up])
            message(sprintf(paste0("imds: source '%s': %d of %d pairs have ",
                                   "missing dissimilarities and take no ",
                                   "part in the fit, the first %s"),
                            chk$names[k], miss, sum(up),
                            firstPair(!s$known, chk$labels)))
            Wk[!s$known] <- 0
        }
        diag(Wk) <- 0
        if (!any(Wk[up] > 0))
            argError(if (is.null(w)) "lower" else arg[k], "leaves source '",
                     chk$names[k], "' no pair with a positive weight and ",
                     "known dissimilarities")
        Wk
    })
    ## one mean for all the sources: their totals stay as given
    m <- mean(unlist(lapply(W, function(Wk) Wk[up][Wk[up] > 0])))
    W <- lapply(W, `/`, m)
    ## the objects a source lacks: every pair of theirs weighs zero there
    measured <- lapply(W, function(Wk) rowSums(Wk > 0) > 0)
    for (k in seq_len(K))
        if (!all(measured[[k]]))
            tavrexMessage(sprintf(paste0(
                "imds: source '%s' lacks object(s) %s (no pair with a ",
                "known dissimilarity): they are placed by the other sources, ",
                "and marked as not measured in its view ",
                "(fit$sources[[\"%s\"]]$measured)"),
                chk$names[k], quotedNames(chk$labels[!measured[[k]]]),
                chk$names[k]), class = "tavrex_sources_message")
    ## together the sources must join every object to the others
    checkConnected(Reduce(`+`, W), chk$labels, "lower")
    W <- lapply(W, function(Wk) if (!all(Wk[up] == 1)) Wk)
    list(W = W, measured = measured)
}
## The standard scale of several sources: one factor for all of them (the
## root mean square of every source's dissimilarities over its pairs of
## positive weight), so that the weights compare the sources. Returns
## list(factor, inv, norm, norms): norm is the sum of the sources' norms
## norms[k], each the weighted sum of the squared scaled dissimilarities.
sourcesScale <- function(src, W)
{
    s <- lapply(seq_along(src), function(k)
        scanPair(src[[k]]$lower, src[[k]]$upper, W[[k]]))
    top <- max(vapply(s, `[[`, numeric(1), "top"))
    if (!(top > 0))
        argError("lower", "must not have upper dissimilarities all zero")
    ## each source's sum of squares relative to the overall top
    sq <- vapply(s, function(x) x$sumSquares * (x$top / top)^2, numeric(1))
    pairs <- sum(vapply(s, `[[`, numeric(1), "pairs"))
    rms <- top * sqrt(sum(sq) / (2 * pairs))
    squaresFlow(rms, 2 * pairs, "over the sources")
    norms <- sq * (top / rms)^2
    list(factor = rms, inv = 1 / rms, norm = sum(norms), norms = norms)
}

## Data whose squares, at their root mean square `rms` over `count` terms,
## under- or overflow cannot be fitted: an error says which, with the root
## mean square (`where`: over the levels, the sources).
squaresFlow <- function(rms, count, where)
{
    if (rms^2 < .Machine$double.xmin)
        argError("lower", "has dissimilarities whose squares underflow (root ",
                 "mean square ", format(rms, digits = 3), " ", where, "): ",
                 "multiply them by a constant")
    if (!is.finite(rms^2 * count))
        argError("lower", "has dissimilarities whose squares overflow (root ",
                 "mean square ", format(rms, digits = 3), " ", where, "): ",
                 "divide them by a constant")
    invisible()
}

## Weights per source for a constraint and model: 0 (all 1), 1 (one per
## source) or p (one per source and dimension).
sourceWeightCount <- function(constraint, p)
    switch(constraint, identity = 0L, isotropic = 1L, indscal = p)

## The problem of a fit of several sources: the sources checked, matched,
## weighted and put on their common standard scale (see sourcesModel()).
sourcesProblem <- function(lower, ndim, model, constraint = NULL,
                           weights = NULL, itmax = 10000L, eps = 1e-10)
{
    chk <- checkSources(lower)
    K <- length(chk$sources)
    n <- nrow(chk$sources[[1L]]$lower)
    labels <- chk$labels
    ndim <- checkCount(ndim, "ndim", 1L, n - 1L)
    constraint <- if (is.null(constraint))
                      if (shape(model)$oriented) "indscal" else "isotropic"
                  else checkChoice(constraint,
                                   c("indscal", "identity", "isotropic"),
                                   "constraint")
    if (!shape(model)$oriented && constraint == "indscal")
        argError("constraint", "\"indscal\" stretches each dimension by its ",
                 "own weight, which makes a sphere an ellipsoid: for spheres ",
                 "use \"isotropic\" (one weight per source) or \"identity\"")
    ## one source: its weights are absorbed by the configuration
    if (K == 1L)
        constraint <- "identity"
    sw <- sourceWeights(weights, chk)
    W <- sw$W
    src <- lapply(seq_len(K), function(k) {
        s <- chk$sources[[k]]
        if (!is.null(W[[k]])) {
            out <- W[[k]] == 0
            diag(out) <- FALSE
            s$lower[out] <- s$upper[out] <- 0
        }
        s
    })
    sc <- sourcesScale(src, W)
    tinySources(sc$norms, W, n, chk$names)
    q <- sourceWeightCount(constraint, ndim)
    list(n = n, p = ndim, K = K, q = q, model = model,
         lower = lapply(src, `[[`, "lower"),
         upper = lapply(src, `[[`, "upper"), weights = W,
         inv = sc$inv, unit = sc$factor, norm = sc$norm, norms = sc$norms,
         itmax = itmax, eps = eps, constraint = constraint, chk = chk,
         src = src, measured = sw$measured)
}

## The sources share one scale: a source whose dissimilarities are much
## smaller than the others' (other units, say) makes a tiny part of the
## stress whatever its weights, and is said so. Source k's mean square per
## unit of pair weight, norms[k] / t_k, is compared with all the sources'
## together; below TINY_SOURCE_RATIO (a root mean square under a tenth of
## the others') a message gives its share of the normalisation.
tinySources <- function(norms, W, n, names)
{
    K <- length(norms)
    if (K < 2L)
        return(invisible())
    up <- upper.tri(matrix(0, n, n))
    t <- vapply(W, function(Wk) if (is.null(Wk)) sum(up) else sum(Wk[up]),
                numeric(1))
    ratio <- (norms / t) / (sum(norms) / sum(t))
    for (k in which(ratio < TINY_SOURCE_RATIO))
        tavrexMessage(sprintf(paste0(
            "imds: source '%s' has dissimilarities about %s times the ",
            "others' (root mean square): the sources share one scale, so it ",
            "makes %s of the stress's normalisation and barely enters the ",
            "fit; put the sources in the same units, or weigh it up with ",
            "'weights'"), names[k], format(sqrt(ratio[k]), digits = 2),
            format(norms[k] / sum(norms), digits = 2)),
            class = "tavrex_sources_message")
    invisible()
}
TINY_SOURCE_RATIO <- 0.01

## The pooled data of the sources: at each pair the mean of the sources'
## bounds over those where it weighs, and as its weight the mean of their
## weights. Returns a one-source `diss` on the standard scale of the
## sources (as standardScale() gives), its weights NULL when all 1.
pooledDiss <- function(prob)
{
    n <- prob$n
    wsum <- matrix(0, n, n)
    L <- U <- matrix(0, n, n)
    for (k in seq_len(prob$K)) {
        w <- if (is.null(prob$weights[[k]])) 1 else prob$weights[[k]]
        L <- L + w * prob$lower[[k]]
        U <- U + w * prob$upper[[k]]
        wsum <- wsum + w
    }
    on <- wsum > 0
    L[on] <- L[on] / wsum[on]
    U[on] <- U[on] / wsum[on]
    diag(L) <- diag(U) <- 0
    pw <- wsum / prob$K
    diag(pw) <- 0
    up <- upper.tri(pw)
    pw <- pw / mean(pw[up][pw[up] > 0])
    list(lower = L, upper = U, weights = if (!all(pw[up] == 1)) pw,
         factor = prob$unit, inv = prob$inv)
}

## Random starts by the number of objects, and the number of iterations of
## the short runs that rank the starts beyond SOURCES_FULL_NOBJ objects.
sourcesRandomStarts <- function(n)
    if (n <= 50L) 10L else if (n <= 100L) 6L else if (n <= 200L) 3L else 0L
SOURCES_FULL_NOBJ <- 200L

## The starts (on the standard scale), each list(init, conf, size, cw) with
## cw the K x q source weights: the pooled fit (imds() of the pooled data,
## its default strategy) with weights 1, classical scaling of the pooled
## midpoints, for weights per dimension the pooled start turned (diagonal
## weights tie the dimensions to the axes, which the pooled fit does not
## see: its configuration is free to turn), then random starts. Beyond
## SOURCES_FULL_NOBJ objects, the first two only.
sourcesStarts <- function(prob, nstart)
{
    pooled <- pooledDiss(prob)
    cw <- matrix(1, prob$K, prob$q)
    p <- prob$p
    W <- pooled$weights
    ## with a number of starts given, the pooled fit takes as many
    pfit <- suppressMessages(imds(
        pooled$lower, pooled$upper, ndim = p, model = prob$model,
        weights = W, nstart = nstart, itmax = prob$itmax, eps = prob$eps))
    size <- pfit[[shape(prob$model)$sizeName]]
    first <- list(init = "pooled", conf = unname(pfit$conf) / prob$unit,
                  size = unname(size) / prob$unit, cw = cw,
                  made = pfit$evaluations)
    torg <- torgersonStart(pooled, p, prob$model)
    torg$cw <- cw
    starts <- list(first, torg)
    ## beyond SOURCES_FULL_NOBJ objects each start costs seconds: boxes fix
    ## the pooled fit's axes themselves, and the turns are left out
    if (prob$q > 1L && prob$n <= SOURCES_FULL_NOBJ) {
        turns <- if (p == 2L)
                     lapply(AUTO_DATA_ANGLES, function(a) {
                         r <- a * pi / 180
                         matrix(c(cos(r), sin(r), -sin(r), cos(r)), 2L, 2L)
                     })
                 else withSeed(AUTO_SEED - 2L, AUTO_KINDS,
                               lapply(seq_len(8L), function(i)
                                   randomRotation(p)))
        starts <- c(starts, lapply(turns, function(R)
            list(init = "pooled-turned", conf = first$conf %*% R,
                 ## the turned box's own bounding box
                 size = first$size %*% abs(R), cw = cw)))
    }
    k <- if (is.null(nstart)) sourcesRandomStarts(prob$n)
         else max(nstart - length(starts), 0L)
    full <- length(starts) + sourcesRandomStarts(prob$n)
    if (!is.null(nstart))
        starts <- starts[seq_len(min(nstart, length(starts)))]
    starts <- chunkedStarts(starts, k, function() {
        s <- randomStart(pooled, p, prob$model)
        s$cw <- cw
        s
    }, drawStream(AUTO_SEED), full)
    ## the stage of the batch: the default's number of starts
    structure(starts, full = full)
}

## A start of the user's own, list(conf, halfwidth or radius, cweights) in
## the units of the data (cweights K x ndim, as a fit returns them; the
## columns of a single weight per source are equal), on the standard scale.
sourcesUserStart <- function(init, prob)
{
    n <- prob$n
    p <- prob$p
    sizeName <- shape(prob$model)$sizeName
    miss <- setdiff(c("conf", sizeName, "cweights"), names(init))
    if (length(miss))
        argError("init", "lacks the element(s) ",
                 paste0("'", miss, "'", collapse = ", "))
    conf <- checkConf(init$conf, "init$conf", n, p)
    size <- checkSizes(init[[sizeName]], paste0("init$", sizeName), n,
                       if (shape(prob$model)$perDimension) p)
    cw <- checkConf(init$cweights, "init$cweights", prob$K, p)
    if (any(cw < 0))
        argError("init$cweights", "must not be negative")
    cw <- if (prob$q == 0L) matrix(0, prob$K, 0L)
          else cw[, seq_len(prob$q), drop = FALSE]
    list(init = "user", conf = unname(conf) / prob$unit,
         size = unname(size) / prob$unit, cw = unname(cw))
}

## The parameters of a start: c(conf, size, cw).
sourcesPar <- function(s) c(s$conf, s$size, s$cw)

## The parameters of a start with its sizes and weights raised to zero, the
## bound of the fits.
sourcesClipped <- function(s)
    pmax(sourcesPar(s), c(rep(-Inf, length(s$conf)),
                          rep(0, length(s$size) + length(s$cw))))

## The fit's parts from the parameters: list(conf, size, cw).
sourcesUnpack <- function(par, prob)
{
    n <- prob$n
    p <- prob$p
    np <- n * p
    ns <- sizeCount(prob$model, n, p)
    size <- par[np + seq_len(ns)]
    list(conf = matrix(par[seq_len(np)], n, p),
         size = shapeSizes(prob$model, size, n, p),
         cw = matrix(par[np + ns + seq_len(prob$K * prob$q)], prob$K, prob$q))
}

sourcesDims <- function(prob)
    engineDims(prob$n, prob$p, prob$model, sources = prob$K,
               weights = prob$q)

## c(total stress, each source's stress, gradient when asked) at par
## (sizes and weights as themselves, or their roots with roots = TRUE), on
## the standard scale.
sourcesStress <- function(par, prob, roots = FALSE, gradient = TRUE)
    engineSourcesStress(sourcesDims(prob), as.double(par), prob$lower,
                        prob$upper, prob$weights, prob$inv, roots, gradient,
                        engineThreads())

## One start fitted by L-BFGS-B with the sizes and weights bounded below by
## zero, to the relative reduction eps (or `itmax` evaluations).
fitSourceStart <- function(start, prob, itmax = prob$itmax)
{
    control <- lbfgsControl(prob$norm, itmax, prob$eps / .Machine$double.eps,
                            TRUE)
    par <- sourcesClipped(start)
    res <- runOptim(engineSourcesLbfgs(sourcesDims(prob), as.double(par),
                                       prob$lower, prob$upper, prob$weights,
                                       prob$inv, engineThreads(), control))
    fit <- sourcesUnpack(res$par, prob)
    fit$par <- res$par
    fit$init <- start$init
    fit$stress <- sourcesStress(res$par, prob, gradient = FALSE)[1L]
    fit$history <- res$history * prob$norm
    fit$niter <- length(res$history) - 1L
    fit$converged <- res$convergence == 0L ||
        fit$stress <= SEARCH_EXACT * prob$norm
    fit
}

## The model of several sources for the default strategy's batch (see
## intervalProblem()): the parameters c(centres, sizes, weights), the moves
## of one source's configuration applied to the common one (the weights
## are refitted by each move's fit), and one evaluation costing the
## sources' pairs.
sourcesSearchProblem <- function(prob)
    list(pack = sourcesPar,
         unpack = function(par) sourcesUnpack(par, prob),
         call = function(par, control, shake) engineSourcesSearch(
             sourcesDims(prob), par, prob$lower, prob$upper, prob$weights,
             prob$inv, engineThreads(), control, shake),
         kinds = shape(prob$model)$moves(prob$p),
         work = prob$K * prob$n * (prob$n - 1) / 2 * prob$p)

## Identification: with weights per dimension each dimension's weights are
## scaled to a root mean square of 1 over the sources (the dimension's
## centres and half-widths take the inverse factor, which leaves every
## source's view as it was); one weight per source likewise, with the whole
## configuration; the centres are centred.
normaliseSources <- function(fit, prob)
{
    conf <- sweep(fit$conf, 2L, colMeans(fit$conf))
    size <- fit$size
    cw <- fit$cw
    if (prob$q > 0L) {
        f <- sqrt(colMeans(cw^2))
        f[!(f > 0)] <- 1
        cw <- sweep(cw, 2L, f, "/")
        g <- if (prob$q == 1L) rep(f, prob$p) else f
        conf <- sweep(conf, 2L, g, "*")
        size <- stretchSizes(prob$model, size, g)
    }
    list(conf = conf, size = size,
         cw = if (prob$q == 0L) matrix(1, prob$K, prob$p)
              else if (prob$q == 1L) matrix(cw, prob$K, prob$p)
              else cw)
}

## An object that some sources lack is placed by the others alone: along a
## dimension that they all weigh little, its coordinate is their view's
## divided by that small weight, and noise in their data is magnified as
## much (the stress's own minimum can then lie far out). Says so for the
## coordinates whose sources weigh the dimension below WEAK_PLACE of the
## largest weight any source gives it.
weakPlaces <- function(cw, measured, labels)
{
    M <- do.call(cbind, measured)
    lacking <- which(rowSums(!M) > 0)
    if (!length(lacking))
        return(invisible())
    top <- apply(cw, 2L, max)
    at <- lapply(lacking, function(i) {
        have <- M[i, ]
        rel <- apply(cw[have, , drop = FALSE], 2L, max) / top
        which(rel < WEAK_PLACE)
    })
    weak <- lengths(at) > 0L
    if (!any(weak))
        return(invisible())
    rel <- min(unlist(Map(function(i, d)
        apply(cw[M[i, ], d, drop = FALSE], 2L, max) / top[d],
        lacking[weak], at[weak])))
    tavrexMessage(sprintf(paste0(
        "imds: the sources that weigh %s most lack %s: along %s these ",
        "objects are placed by sources that weigh it at most %s of the ",
        "largest weight, so their coordinates there are poorly determined ",
        "and may lie far out"),
        paste(unique(colnames(cw)[unlist(at[weak])]), collapse = ", "),
        paste0("'", labels[lacking[weak]], "' (",
               vapply(at[weak], function(d) paste(colnames(cw)[d],
                                                  collapse = ", "), ""),
               ")", collapse = ", "),
        if (length(unique(unlist(at[weak]))) > 1L) "those dimensions"
        else "it", format(rel, digits = 2)),
        class = "tavrex_sources_message")
    invisible()
}
WEAK_PLACE <- 0.1

## Source k's view of a configuration: list(conf, size).
sourceView <- function(conf, size, cw, k, model)
{
    w <- cw[k, ]
    list(conf = sweep(conf, 2L, w, "*"),
         size = stretchSizes(model, size, w))
}

## The result of a fit of several sources, in the data's units.
sourcesResult <- function(run, common, call, prob, settings)
{
    best <- run$fits[[run$best]]
    chk <- prob$chk
    src <- prob$src
    W <- prob$weights
    constraint <- prob$constraint
    unit <- prob$unit
    labels <- chk$labels
    K <- prob$K
    p <- prob$p
    nm <- chk$names
    fit0 <- normaliseSources(best, prob)
    conf <- unit * fit0$conf
    dims <- paste0("D", seq_len(p))
    dimnames(conf) <- list(labels, dims)
    size <- unit * fit0$size
    cw <- fit0$cw
    dimnames(cw) <- list(nm, dims)
    weakPlaces(cw, prob$measured, labels)
    ## each source's view, distances and stress (on the standard scale, from
    ## scaled copies of the views, so that no square under- or overflows)
    per <- lapply(seq_len(K), function(k) {
        v <- sourceView(conf, size, cw, k, prob$model)
        d <- modelDistances(v$conf, v$size, prob$model, labels)
        ps <- pointStress(src[[k]]$lower / unit, src[[k]]$upper / unit, W[[k]],
                          d$lower / unit, d$upper / unit)
        lo <- src[[k]]$lower
        hi <- src[[k]]$upper
        if (!is.null(W[[k]])) {
            out <- W[[k]] == 0
            diag(out) <- FALSE
            lo[out] <- hi[out] <- NA
        }
        Wk <- W[[k]]
        if (!is.null(Wk))
            dimnames(Wk) <- list(labels, labels)
        list(conf = v$conf, size = v$size, lowerDist = d$lower,
             upperDist = d$upper, lowerDiss = lo, upperDiss = hi,
             weights = Wk, stress = ps[1L], point = ps[-1L])
    })
    names(per) <- nm
    stress <- finiteStress(sum(vapply(per, `[[`, numeric(1), "stress")))
    norm <- prob$norm
    point <- Reduce(`+`, lapply(per, `[[`, "point"))
    spp <- if (stress > 0) 100 * point / (2 * stress) else rep(100 / prob$n,
                                                                prob$n)
    names(spp) <- labels
    sstress <- unname(vapply(per, `[[`, numeric(1), "stress"))
    bysource <- data.frame(
        source = nm, stress = stress1(sstress / prob$norms),
        stress.raw = unit^2 * sstress, stress.norm = sstress / prob$norms,
        share = if (stress > 0) 100 * sstress / stress else rep(100 / K, K),
        stringsAsFactors = FALSE)
    sources <- lapply(seq_len(K), function(k) {
        s <- per[[k]]
        s$stress.norm <- sstress[k] / prob$norms[k]
        s$stress.raw <- unit^2 * sstress[k]
        s$stress <- stress1(s$stress.norm)
        s$spp <- structure(if (sstress[k] > 0) 100 * s$point / (2 * sstress[k])
                           else rep(100 / prob$n, prob$n), names = labels)
        s$point <- NULL
        ## FALSE for the objects the source lacks: their place in its view
        ## is the model's, not anything the source measured
        s$measured <- structure(prob$measured[[k]], names = labels)
        dimnames(s$conf) <- list(labels, dims)
        s$size <- namedSizes(prob$model, s$size, labels, dims)
        s
    })
    names(sources) <- nm
    fit <- list(conf = conf)
    fit[[shape(prob$model)$sizeName]] <- namedSizes(prob$model, size, labels,
                                                    dims)
    table <- run$table
    tab <- data.frame(table[c("start", "init")],
                      stress = stress1(table$stress / norm),
                      stress.raw = unit^2 * table$stress,
                      table[c("niter", "converged")],
                      stress.norm = table$stress / norm,
                      stringsAsFactors = FALSE)
    fit <- c(fit, list(
        cweights = cw, constraint = constraint,
        stress = stress1(stress / norm), stress.raw = unit^2 * stress,
        stress.norm = stress / norm, stress.source = bysource,
        spp = spp, sources = sources,
        history = unit^2 * best$history, niter = best$niter,
        converged = best$converged, model = prob$model, method = "auto",
        nstart = length(run$fits), starts = tab, scale = unit,
        settings = settings,
        call = call, nobj = prob$n, ndim = p, nsource = K), common)
    fit
}
