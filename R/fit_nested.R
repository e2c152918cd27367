## Nested shapes for nested interval dissimilarities (an "hdiss" object):
## a centre per object shared by its K levels, and K sizes per object
## (half-widths per dimension, or radii) with s^1 <= s^2 <= ... <= s^K.
##
## The fit's variables are the centres and K blocks of increments D^k >= 0,
## s^k = D^1 + ... + D^k, so that every configuration is nested. The stress
## is the sum of the levels' interval stresses, each times its level weight
## v_k (mean 1),
##     sigma = sum_k v_k sum_{i<j} w^k_ij ((l^k_ij - dL^k_ij)^2 +
##                                          (u^k_ij - dU^k_ij)^2),
## normalised as for intervals by sum_k v_k sum_{i<j} w^k_ij ((l^k_ij)^2 +
## (u^k_ij)^2), so that one level is the interval fit and the figures of
## the two are comparable. Each level's own normalised stress divides its
## stress by its own sum of squares.
##
## The engine evaluates the K levels and the whole gradient in one call
## (src/engine/nested_pass.cpp): one interval pass per level on the
## level's sizes, the centres' gradients summed over the levels and each
## level's size gradient passed on to the increments inside it.

## Names of the starts of a nested fit.
NESTED_INITS <- c("torgerson", "random", "data", "outer", "inner")

checkNestedInit <- function(init, h)
{
    if (is.null(init) || is.list(init))
        return(init)
    checkInitName(init, NESTED_INITS)
    if (init == "data" && is.null(nestedBounds(h)))
        argError("init", "\"data\" needs the nested boxes of the data: give ",
                 "an \"hdiss\" object from tables or micro-data without ",
                 "missing intervals")
    init
}

## The problem of a nested fit on its standard scale: the levels' matrices
## (missing pairs set to 0, their weight 0), the weights of each level (a
## list, or NULL when every pair of every level weighs 1), the level
## weights, the factor that takes the data to the standard scale and the
## normalisations, overall and per level.
##
## `weights` is NULL, one matrix for every level, a list of K matrices (or
## NULLs), or a numeric vector of K level weights (zero allowed, not all).
## The pair weights of all levels are divided by their one mean over the
## pairs of positive weight, so that multiplying them all by a constant
## changes nothing; the level weights are divided by their mean. A level of
## weight 0 takes no part in the stress: its sizes are not fitted (they
## stay nested between its neighbours' as the start placed them), its
## stress is reported.
nestedProblem <- function(h, weights, model)
{
    K <- length(h$lower)
    n <- length(h$labels)
    labels <- h$labels
    lw <- rep(1, K)
    Wl <- rep(list(NULL), K)
    if (is.numeric(weights) && is.null(dim(weights)) &&
        !inherits(weights, "dist")) {
        if (length(weights) != K || anyNA(weights) || any(!is.finite(weights))
            || any(weights < 0) || !any(weights > 0))
            argError("weights", "given as level weights must be ", K,
                     " non-negative finite numbers, one per level, not all ",
                     "zero")
        lw <- as.double(weights) / mean(weights)
    } else if (is.list(weights) && !is.data.frame(weights)) {
        if (length(weights) != K)
            argError("weights", "given as a list must have one matrix (or ",
                     "NULL) per level, ", K, ", not ", length(weights))
        ## a level whose pair weights are all zero is a level of weight 0
        ## (as a refit of one passes it): its known pairs weigh 1 within it
        zero <- vapply(weights, function(w) {
            m <- if (inherits(w, "dist")) as.matrix(w) else w
            is.numeric(m) && is.matrix(m) && !anyNA(m) &&
                all(m[row(m) != col(m)] == 0)
        }, logical(1))
        if (all(zero))
            argError("weights", "must not be zero for every pair of every ",
                     "level")
        lw[zero] <- 0
        Wl <- lapply(seq_len(K), function(k)
            if (!zero[k])
                checkWeights(weights[[k]], n, labels,
                             arg = sprintf("weights[[%d]]", k), named = TRUE))
        lw <- lw / mean(lw)
    } else if (!is.null(weights)) {
        W <- checkWeights(weights, n, labels, named = TRUE)
        Wl <- rep(list(W), K)
    }

    L <- lapply(h$lower, unname)
    U <- lapply(h$upper, unname)
    up <- upper.tri(L[[1L]])
    ## a pair with a missing bound at a level takes no part in that level
    missing <- vapply(seq_len(K), function(k)
        sum(up & (is.na(L[[k]]) | is.na(U[[k]]))), numeric(1))
    if (any(missing > 0))
        message(sprintf(paste0("imds: pairs with missing dissimilarities take ",
                               "no part in their level: %s"),
                        paste0(missing, " of ", sum(up), " at ", h$levels,
                               collapse = ", ")))
    weighted <- any(missing > 0) || !all(vapply(Wl, is.null, logical(1)))
    if (weighted) {
        Wl <- lapply(seq_len(K), function(k) {
            W <- if (is.null(Wl[[k]])) matrix(1, n, n) else Wl[[k]]
            W[is.na(L[[k]]) | is.na(U[[k]])] <- 0
            diag(W) <- 0
            W
        })
        pos <- unlist(lapply(Wl, function(W) W[up][W[up] > 0]))
        for (k in seq_len(K))
            if (!any(Wl[[k]][up] > 0))
                argError("weights", "leave no pair with a positive weight ",
                         "and known dissimilarities at ", h$levels[k])
        m <- mean(pos)
        Wl <- lapply(Wl, `/`, m)
        if (all(vapply(Wl, function(W) all(W[up] == 1), logical(1))))
            Wl <- NULL
        else
            checkConnected(Reduce(`+`, Wl), labels, "weights")
    } else Wl <- NULL
    for (k in seq_len(K)) {
        out <- is.na(L[[k]]) | is.na(U[[k]])
        L[[k]][out] <- U[[k]][out] <- 0
    }

    ## the standard scale: the root mean square of every level's
    ## dissimilarities, each level counted with its weight, of values
    ## divided by the largest first (as for intervals)
    s <- lapply(seq_len(K), function(k) scanPair(L[[k]], U[[k]], Wl[[k]]))
    topk <- vapply(s, `[[`, numeric(1), "top")
    top <- max(topk)
    if (!(top > 0))
        argError("lower", "has upper dissimilarities that are zero for every ",
                 "pair")
    ssk <- vapply(s, `[[`, numeric(1), "sumSquares")
    pairs <- vapply(s, `[[`, numeric(1), "pairs")
    S <- sum(lw * ssk * (topk / top)^2)
    rms <- top * sqrt(S / (2 * sum(lw * pairs)))
    squaresFlow(rms, 2 * sum(pairs), "over the levels")
    list(n = n, K = K, model = model, labels = labels, levels = h$levels,
         coverage = h$coverage, lower = L, upper = U, weights = Wl,
         levelWeights = lw, factor = rms, inv = 1 / rms,
         norm = S * (top / rms)^2, levelNorm = ssk * (topk / rms)^2)
}

## Level k of a problem as the interval fit's dissimilarities (for its
## starts and its own fit), with its own normalisation.
levelDiss <- function(prob, k)
    list(lower = prob$lower[[k]], upper = prob$upper[[k]],
         labels = prob$labels, factor = prob$factor, inv = prob$inv,
         weights = prob$weights[[k]], norm = prob$levelNorm[k])

## c(stress, each level's stress, gradient) of par = c(centres,
## increments) (or their roots with roots = TRUE) on the standard scale.
nestedStress <- function(par, prob, p, roots = FALSE, gradient = TRUE,
                         threads = engineThreads())
    engineNestedStress(engineDims(prob$n, p, prob$model, levels = prob$K),
                       as.double(par), prob$lower, prob$upper, prob$weights,
                       prob$levelWeights, prob$inv, roots, gradient,
                       as.integer(threads))

## Number of sizes of one level.
levelSizeCount <- function(n, p, model) sizeCount(model, n, p)

## c(centres, increments) of a start list(conf, size = list of K nested
## sizes); the increments of a size below the one inside it are zero.
packNested <- function(start)
{
    inc <- start$size
    for (k in rev(seq_along(inc))[-length(inc)])
        inc[[k]] <- pmax(start$size[[k]] - start$size[[k - 1L]], 0)
    c(start$conf, unlist(inc))
}

## list(conf, size = list of K cumulative sizes) from c(centres, increments).
unpackNested <- function(par, n, p, K, model)
{
    np <- n * p
    m <- levelSizeCount(n, p, model)
    conf <- matrix(par[seq_len(np)], n, p)
    s <- 0
    size <- lapply(seq_len(K), function(k) {
        s <<- s + par[np + (k - 1L) * m + seq_len(m)]
        shapeSizes(model, s, n, p)
    })
    list(conf = conf, size = size)
}

## One start fitted by L-BFGS-B in the engine, over the centres and the
## square roots of the increments (bounded = FALSE) or the increments
## themselves bounded below by zero. Returns list(conf, size, stress (raw,
## standard scale), history (raw), niter, converged).
fitNestedStart <- function(start, prob, ctl, bounded = FALSE,
                           itmax = ctl$itmax)
{
    n <- prob$n
    p <- ncol(start$conf)
    np <- n * p
    par <- packNested(start)
    inc <- par[-seq_len(np)]
    v0 <- c(par[seq_len(np)],
            if (bounded) pmax(inc, 0) else sqrt(pmax(inc, ROOT_FLOOR^2)))
    control <- lbfgsControl(prob$norm, itmax, ctl$eps / .Machine$double.eps,
                            bounded)
    res <- runOptim(engineNestedLbfgs(
        engineDims(n, p, prob$model, levels = prob$K), as.double(v0),
        prob$lower, prob$upper, prob$weights, prob$levelWeights, prob$inv,
        !bounded, engineThreads(), control))
    v <- res$par
    if (!bounded)
        v[-seq_len(np)] <- v[-seq_len(np)]^2
    out <- unpackNested(v, n, p, prob$K, prob$model)
    stress <- nestedStress(v, prob, p, gradient = FALSE)[1L]
    history <- res$history * prob$norm
    if (!length(history) || stress != history[length(history)])
        history <- c(history, stress)
    c(out, list(init = start$init, stress = stress, history = history,
                niter = length(history) - 1L,
                converged = res$convergence == 0L ||
                    stress <= SEARCH_EXACT * prob$norm))
}

## The nested boxes of the data (centres shared: the mean of the levels'
## midpoints), or NULL without them or with a missing interval.
nestedBounds <- function(h)
{
    if (is.null(h$centre) || anyNA(unlist(h$centre)))
        return(NULL)
    list(centre = unname(Reduce(`+`, h$centre) / length(h$centre)),
         halfwidth = lapply(h$halfwidth, function(x) unname(as.matrix(x))))
}

## Sizes made nested: each at least the one inside it.
nestSizes <- function(size)
{
    for (k in seq_along(size)[-1L])
        size[[k]] <- pmax(size[[k]], size[[k - 1L]])
    size
}

## Each level's least-squares sizes of its half-ranges (as the interval
## Torgerson start's), nested.
levelSizes <- function(prob, ndim)
    nestSizes(lapply(seq_len(prob$K), function(k)
        modelSize(halfRangeSizes(levelDiss(prob, k)), ndim, prob$model)))

## The starts of a nested fit, each list(init, conf, size = K sizes):
##  data: the data's nested boxes on the principal axes of their shared
##    centres (spheres: those centres and the levels' Torgerson radii);
##  torgerson: classical scaling of the midpoints averaged over the levels,
##    each level's sizes from its half-ranges;
##  outer, inner: the interval fit of the outermost (innermost) level from
##    its Torgerson start, the other levels' sizes moved from the fitted
##    ones by the differences of the levels' Torgerson sizes;
##  random: random centres as for intervals, the levels' Torgerson sizes
##    each times a uniform factor of (0, 2).
nestedStart <- function(kind, prob, ndim, ctl, h)
{
    model <- prob$model
    K <- prob$K
    switch(kind,
        data = {
            b <- nestedBounds(h)
            first <- dataStart(list(centre = b$centre,
                                    halfwidth = b$halfwidth[[K]]),
                               levelDiss(prob, K), ndim, model)
            size <- if (shape(model)$perDimension)
                        lapply(b$halfwidth, function(H) dataStart(
                            list(centre = b$centre, halfwidth = H),
                            levelDiss(prob, K), ndim, model)$size /
                            prob$factor)
                    else levelSizes(prob, ndim)
            list(init = "data", conf = first$conf / prob$factor,
                 size = nestSizes(size))
        },
        torgerson = {
            list(init = "torgerson",
                 conf = torgersonStart(meanLevel(prob), ndim, model)$conf,
                 size = levelSizes(prob, ndim))
        },
        outer = , inner = {
            k <- if (kind == "outer") K else 1L
            d <- levelDiss(prob, k)
            lctl <- ctl
            lctl$norm <- d$norm
            lctl$verbose <- FALSE
            f <- fitLbfgs(torgersonStart(d, ndim, model), d, lctl)
            base <- levelSizes(prob, ndim)
            size <- lapply(seq_len(K), function(l)
                pmax(f$size + base[[l]] - base[[k]], 0))
            list(init = kind, conf = f$conf, size = nestSizes(size),
                 made = f$niter + 1L)
        },
        random = {
            r <- randomStart(meanLevel(prob), ndim, model)
            base <- levelSizes(prob, ndim)
            u <- stats::runif(length(base[[1L]]), 0, 2)
            list(init = "random", conf = r$conf,
                 size = lapply(base, function(s) s * u))
        })
}

## The levels averaged: each pair's mean lower and upper dissimilarity over
## the levels where it is known, weight 1 where it is known at any level.
meanLevel <- function(prob)
{
    K <- prob$K
    if (is.null(prob$weights)) {
        return(list(lower = Reduce(`+`, prob$lower) / K,
                    upper = Reduce(`+`, prob$upper) / K,
                    labels = prob$labels, factor = prob$factor,
                    inv = prob$inv, weights = NULL))
    }
    on <- lapply(prob$weights, function(W) W > 0)
    count <- Reduce(`+`, on)
    avg <- function(M) {
        s <- Reduce(`+`, Map(`*`, M, on)) / pmax(count, 1)
        s[count == 0] <- 0
        s
    }
    W <- (count > 0) * 1
    diag(W) <- 0
    list(lower = avg(prob$lower), upper = avg(prob$upper),
         labels = prob$labels, factor = prob$factor, inv = prob$inv,
         weights = if (all(W[upper.tri(W)] == 1)) NULL else W)
}

## A start of the user's: list(conf, halfwidth = n x ndim x K array) or
## list(conf, radius = n x K matrix), in the data's units.
nestedUserStart <- function(init, n, ndim, K, model, unit)
{
    sizeName <- shape(model)$sizeName
    if (is.null(init$conf) || is.null(init[[sizeName]]))
        argError("init", "must be a list with elements 'conf' and '",
                 sizeName, "'")
    conf <- checkConf(init$conf, "init$conf", n, ndim)
    s <- init[[sizeName]]
    want <- c(sizeDim(model, n, ndim), K)
    if (!is.numeric(s) || !identical(as.integer(dim(s)), as.integer(want)))
        argError(paste0("init$", sizeName), "must be an array of dimensions ",
                 paste(want, collapse = " x "))
    if (anyNA(s) || any(!is.finite(s)) || any(s < 0))
        argError(paste0("init$", sizeName), "must hold finite non-negative ",
                 "sizes")
    s <- matrix(s, ncol = K)
    size <- lapply(seq_len(K), function(k)
        shapeSizes(model, s[, k] / unit, n, ndim))
    for (k in seq_len(K)[-1L])
        if (any(size[[k]] < size[[k - 1L]]))
            argError(paste0("init$", sizeName), "must be nested: level ", k,
                     " is smaller than level ", k - 1L, " for some object")
    list(init = "user", conf = unname(conf) / unit, size = size)
}

## The starts of a nested fit. "auto": the data's nested boxes (when there
## are some), the Torgerson start, the fits of the outermost and the
## innermost level (up to AUTO_FULL_NOBJ objects), then random starts as
## for intervals (from the strategy's own stream); a named init is the
## first of them. "lbfgs": the start `init` (Torgerson by default), then
## random ones. A configuration of the user's own is the first start, the
## others random.
nestedStarts <- function(prob, ndim, ctl, init, nstart, method)
{
    n <- prob$n
    auto <- c(if (!is.null(prob$bounds)) "data", "torgerson",
              if (n <= AUTO_FULL_NOBJ) c("outer", "inner"))
    kinds <- if (is.list(init)) character(0)
             else if (method == "auto")
                 unique(c(init, auto))
             else if (is.null(init)) "torgerson" else init
    k <- if (!is.null(nstart)) nstart
         else if (method == "auto" && !is.list(init))
             length(kinds) + autoRandomStarts(n)
         else 1L
    ## the number of starts of the default, a stage of the batch
    full <- length(kinds) + autoRandomStarts(n)
    kinds <- utils::head(kinds, k - is.list(init))
    made <- lapply(kinds, nestedStart, prob = prob, ndim = ndim, ctl = ctl,
                   h = prob$h)
    if (is.list(init))
        made <- c(list(init), made)
    made <- chunkedStarts(made, k - length(made), function()
        nestedStart("random", prob, ndim, ctl),
        drawStream(if (method == "auto") AUTO_SEED),
        if (method == "auto") full else 1L)
    strategyStarts(made, method == "auto" && !is.list(init), full)
}

## The result of a nested fit (class "imds_nested").
nestedResult <- function(run, common, call, prob, h, ndim, model, method,
                         settings)
{
    n <- prob$n
    K <- prob$K
    unit <- prob$factor
    labels <- prob$labels
    best <- run$fits[[run$best]]
    conf <- unit * sweep(best$conf, 2L, colMeans(best$conf))
    dimnames(conf) <- list(labels, paste0("D", seq_len(ndim)))
    size <- lapply(best$size, function(s) unit * s)
    d <- lapply(size, function(s) modelDistances(conf, s, model, labels))
    ## each level's stress and each object's share, on the standard scale
    ps <- lapply(seq_len(K), function(k)
        pointStress(prob$lower[[k]] * prob$inv, prob$upper[[k]] * prob$inv,
                    prob$weights[[k]], d[[k]]$lower / unit,
                    d[[k]]$upper / unit))
    levelStress <- vapply(ps, `[`, numeric(1), 1L)
    stress <- finiteStress(sum(prob$levelWeights * levelStress))
    share <- Reduce(`+`, Map(function(v, s) v * s[-1L], prob$levelWeights, ps))
    spp <- if (stress > 0) 100 * share / (2 * stress) else rep(100 / n, n)
    names(spp) <- labels

    diss <- function(M, k) {
        M <- M[[k]]
        if (!is.null(prob$weights))
            M[prob$weights[[k]] == 0 & row(M) != col(M)] <- NA
        dimnames(M) <- list(labels, labels)
        M
    }
    lv <- structure(seq_len(K), names = prob$levels)
    fit <- list(conf = conf)
    fit[[shape(model)$sizeName]] <- array(
        unlist(size), c(sizeDim(model, n, ndim), K),
        dimnames = c(list(labels),
                     if (shape(model)$perDimension) list(colnames(conf)),
                     list(prob$levels)))
    norm <- prob$norm
    fit <- c(fit, list(
        lowerDist = lapply(lv, function(k) d[[k]]$lower),
        upperDist = lapply(lv, function(k) d[[k]]$upper),
        lowerDiss = lapply(lv, function(k) diss(h$lower, k)),
        upperDiss = lapply(lv, function(k) diss(h$upper, k)),
        stress = stress1(stress / norm), stress.raw = unit^2 * stress,
        stress.norm = stress / norm,
        levels = data.frame(level = prob$levels,
                            coverage = if (is.null(prob$coverage)) NA_real_
                                       else prob$coverage,
                            weight = prob$levelWeights,
                            stress = stress1(levelStress / prob$levelNorm),
                            stress.raw = unit^2 * levelStress,
                            stress.norm = levelStress / prob$levelNorm,
                            stringsAsFactors = FALSE),
        spp = spp, history = unit^2 * best$history, niter = best$niter,
        converged = best$converged, model = model, method = method,
        nstart = length(run$fits),
        starts = startsOut(run$table, unit, norm),
        scale = unit,
        weights = if (!is.null(prob$weights))
                      lapply(lv, function(k) structure(
                          prob$weights[[k]], dimnames = list(labels, labels))),
        data = h, call = call, nobj = n, ndim = ndim, nlevel = K), common,
        list(settings = settings))
    fit
}

## The nested model for the batch of starts and search (searchBatch()):
## parameters c(centres, K increments), the moves of the interval model
## made level by level (see nestedModelMove() in the engine), and the work
## of one evaluation, K interval passes.
nestedBatchProblem <- function(prob, p)
{
    n <- prob$n
    model <- prob$model
    K <- prob$K
    list(pack = packNested,
         unpack = function(par) unpackNested(par, n, p, K, model),
         call = function(par, control, shake) engineNestedSearch(
             engineDims(n, p, model, levels = K), par, prob$lower,
             prob$upper, prob$weights, prob$levelWeights, prob$inv,
             engineThreads(), control, shake),
         kinds = shape(model)$moves(p),
         work = K * n * (n - 1) / 2 * p)
}
