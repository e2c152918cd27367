## The landmark route of imds(): L objects drawn at random (the landmarks)
## are fitted jointly by the method chosen, on their L x L dissimilarities;
## every other object is then placed on its own against the landmarks'
## fitted shapes, minimising its own interval stress with the landmarks
## fixed. Nothing n x n is formed when the data are an interval table
## ("idiss" object): the placed objects' dissimilarities to the landmarks
## are computed from the table chunk by chunk, and the stress of the whole
## configuration is summed over the pairs from the table (exactly up to
## EXACT_PAIRS pairs, else estimated from a random sample of pairs, with its
## standard error).
##
## The placement runs in chunks of PLACE_CHUNK objects, through
## future.apply under a plan other than sequential (one chunk needs only the
## landmarks' centres and sizes, and its own rows of the table or of the
## dissimilarities); each object's placement depends on its own data only,
## so the result is the same bit for bit under any plan and number of
## workers.

## Beyond this many objects the default (landmarks = NULL) takes the
## landmark route. Its landmarks unless told otherwise: placing n objects
## against L landmarks costs about n L, so L is chosen for a budget of
## LANDMARK_PAIRS object-landmark pairs, between LANDMARK_COUNT[1] and
## LANDMARK_COUNT[2] (and at most half the objects). Measured at n = 10 000
## (boxes in 2-D, bench/landmarks.md): 1000 random landmarks end at 1.011
## times the full fit's stress, 2000 at 1.003, at 11 and 21 s of CPU
## against the full fit's 280 s; past 20 000 objects 1000 landmarks keep
## the placement near a millisecond per object.
LANDMARK_NOBJ <- 5000L
LANDMARK_COUNT <- c(1000L, 2000L)
LANDMARK_PAIRS <- 2e7
landmarkCount <- function(n)
    min(n %/% 2L, max(LANDMARK_COUNT[1L],
                      min(LANDMARK_COUNT[2L], round(LANDMARK_PAIRS / n))))
landmarkNobj <- function() getOption("Tavrex.landmarkNobj", LANDMARK_NOBJ)

## Objects placed per chunk (the same whatever the workers).
PLACE_CHUNK <- 1000L
placeChunkSize <- function() getOption("Tavrex.placeChunk", PLACE_CHUNK)

## Up to this many pairs the stress of a landmark fit of an interval table
## is summed over every pair; beyond, it is estimated from STRESS_PAIRS
## pairs drawn at random, in STRESS_BLOCKS blocks whose spread gives the
## standard error.
EXACT_PAIRS <- 1e8
STRESS_PAIRS <- 1e6
STRESS_BLOCKS <- 100L
exactPairs <- function() getOption("Tavrex.exactPairs", EXACT_PAIRS)
stressPairs <- function() getOption("Tavrex.stressPairs", STRESS_PAIRS)

## Up to this many objects the result holds its n x n distances and
## dissimilarities; beyond, fitted() and residuals() form them when asked.
RESULT_DENSE_NOBJ <- 2000L
resultDenseNobj <- function() getOption("Tavrex.resultDenseNobj",
                                        RESULT_DENSE_NOBJ)

## The number of objects of imds()'s data, before they are checked (NA
## when it cannot be told: the checks of the fit will say why).
dataCount <- function(lower, upper)
{
    if (inherits(lower, "idiss"))
        return(length(.subset2(lower, "labels")))
    x <- if (is.null(upper) && is.list(lower) && !is.data.frame(lower))
             lower$lower else lower
    if (inherits(x, "dist")) attr(x, "Size")
    else if (length(dim(x)) == 2L) nrow(x)
    else NA_integer_
}

## The landmarks of imds()'s argument for n objects named `labels` in
## ndim dimensions: NULL for the full fit, else their sorted indices.
## NULL takes the route beyond landmarkNobj() objects; a count and TRUE
## draw the landmarks at random from R's generator (set.seed() makes them
## reproducible); indices and labels give them.
checkLandmarks <- function(landmarks, n, labels, ndim)
{
    if (is.null(landmarks) && (is.na(n) || n <= landmarkNobj()))
        return(NULL)
    if (isFALSE(landmarks))
        return(NULL)
    least <- ndim + 2L
    if (is.null(landmarks) || isTRUE(landmarks)) {
        L <- as.integer(landmarkCount(n))
        if (L < least)
            argError("landmarks", "needs at least ", least, " landmarks in ",
                     ndim, " dimension(s), of fewer than the ", n, " objects")
        return(sort(sample.int(n, L)))
    }
    if (is.logical(landmarks))
        argError("landmarks", "must be NULL, TRUE, FALSE, a number of ",
                 "landmarks, or the landmarks' indices or labels")
    if (is.character(landmarks)) {
        if (anyNA(landmarks))
            argError("landmarks", "must not contain NA")
        idx <- match(landmarks, labels)
        if (anyNA(idx))
            argError("landmarks", "names object(s) not in the data: ",
                     quotedNames(utils::head(landmarks[is.na(idx)], 3L)))
    } else if (is.numeric(landmarks) && length(landmarks) == 1L) {
        L <- checkCount(landmarks, "landmarks", least, n - 1L)
        return(sort(sample.int(n, L)))
    } else if (is.numeric(landmarks)) {
        if (anyNA(landmarks) || any(landmarks != round(landmarks)) ||
            any(landmarks < 1) || any(landmarks > n))
            argError("landmarks", "must be indices of objects from 1 to ", n)
        idx <- as.integer(landmarks)
    } else {
        argError("landmarks", "must be NULL, TRUE, FALSE, a number of ",
                 "landmarks, or the landmarks' indices or labels")
    }
    if (anyDuplicated(idx))
        argError("landmarks", "must not give an object twice")
    if (length(idx) < least || length(idx) >= n)
        argError("landmarks", "must give from ", least, " to ", n - 1L,
                 " landmarks (", ndim, " dimension(s), ", n, " objects), not ",
                 length(idx))
    sort(idx)
}

## The doubles the landmark route still obtains for n objects, L landmarks,
## q variables of a table (0 for matrices): the landmarks' fit (as a full
## fit of L objects, with their two matrices), the chunks sent out (each
## chunk's L dissimilarities and weights, all chunks held at once for the
## matrices), the configuration with its copies, and the pairs drawn for the
## stress.
landmarkMemory <- function(n, L, p, q, method, model, nstart, weighted)
{
    k <- placeChunkSize()
    chunks <- if (q > 0) k * (L * 6 + q * 2)
              else (n - L) * L * (2 + weighted) + k * L * 4
    fitMemory(L, p, method, model, if (is.null(nstart)) 1L else nstart,
              weighted) +
        8 * (2 * as.numeric(L)^2 + chunks + 8 * n * (p + 1) +
             4 * stressPairs() + 2 * n * q)
}

## The landmark fit of imds()'s arguments, landmarks `lm` (sorted indices).
landmarkFit <- function(lm, lower, upper, ndim, model, method, weights, init,
                        nstart, relax, rescale, itmax, eps, verbose,
                        print_every, call)
{
    model <- checkChoice(model, c("box", "sphere"), "model")
    method <- checkChoice(method, c("auto", "majorization", "bfgs", "lbfgs"),
                          "method")
    data <- if (inherits(lower, "idiss")) lower
    ## the table route: an interval table kept without its matrices (every
    ## interval known), and no weights; else the matrices, the user's or
    ## those the "idiss" object holds (formed from its table for weights)
    table <- isTableIdiss(lower) && is.null(weights)
    if (table) {
        labels <- data$labels
        n <- length(labels)
        q <- ncol(data$centre)
    } else {
        diss <- checkDissPair(if (isTableIdiss(lower)) idissMatrices(lower)
                              else lower, upper, missing = TRUE)
        labels <- diss$labels
        n <- length(labels)
        q <- 0L
        weights <- checkWeights(weights, n, labels, named = diss$named)
    }
    p <- checkCount(ndim, "ndim", 1L, n - 1L)
    L <- length(lm)
    checkMemory(landmarkMemory(n, L, p, q, method, model, nstart,
                               !is.null(weights) || !table && !is.null(diss$known)),
                n)
    if (verbose)
        cat(sprintf("landmarks: %d of %d objects, fitted jointly\n", L, n))

    ## the landmarks' fit, on their own dissimilarities
    sub <- if (table) {
               d <- tableDiss(data, lm, lm)
               diag(d$upper) <- 0
               subIdiss(data, lm, d)
           } else if (!is.null(data)) {
               subIdiss(data, lm, list(lower = diss$lower[lm, lm, drop = FALSE],
                                       upper = diss$upper[lm, lm, drop = FALSE]))
           } else list(lower = diss$lower[lm, lm, drop = FALSE],
                       upper = diss$upper[lm, lm, drop = FALSE])
    if (is.list(init))
        init <- landmarkStart(init, lm)
    fitL <- imds(sub, NULL, ndim = p, model = model, method = method,
                 weights = if (!is.null(weights)) weights[lm, lm, drop = FALSE],
                 init = init, nstart = nstart, relax = relax,
                 rescale = rescale, itmax = itmax, eps = eps,
                 verbose = verbose, print_every = print_every,
                 landmarks = FALSE)
    sizeName <- shape(model)$sizeName
    X <- unname(fitL$conf)
    S <- unname(fitL[[sizeName]])
    if (is.matrix(S))
        S <- unname(as.matrix(S))

    ## the pairs of the stress's estimate are drawn before the placement,
    ## so that they do not depend on how the placement ran
    npairs <- as.numeric(n) * (n - 1) / 2
    dense <- n <= resultDenseNobj()
    drawn <- if (table && !dense && npairs > exactPairs()) drawPairs(n)

    ## every other object placed against the landmarks
    others <- seq_len(n)[-lm]
    placed <- placeObjects(others, lm, X, S, model, table, data,
                           if (!table) diss, weights, labels, verbose)
    conf <- matrix(0, n, p)
    conf[lm, ] <- X
    conf[others, ] <- placed$conf
    size <- if (shape(model)$perDimension) {
                s <- matrix(0, n, p)
                s[lm, ] <- S
                s[others, ] <- placed$size
                s
            } else {
                s <- numeric(n)
                s[lm] <- S
                s[others] <- placed$size
                s
            }
    conf <- sweep(conf, 2L, colMeans(conf))
    dimnames(conf) <- list(labels, paste0("D", seq_len(p)))

    ## each object's stress against the landmarks: the landmarks' from
    ## their fit, the others' from their placement
    rowStress <- numeric(n)
    rowStress[lm] <- fitL$spp / 100 * 2 * fitL$stress.raw
    rowStress[others] <- placed$stress

    st <- landmarkStress(conf, size, model, table, data,
                         if (!table) diss, weights, dense, drawn, labels)
    spp <- if (!is.null(st$spp)) st$spp
           else if (sum(rowStress) > 0) 100 * rowStress / sum(rowStress)
           else rep(100 / n, n)
    names(spp) <- labels
    if (verbose)
        cat(stressLine(st$norm, st$estimate), "\n", sep = "")

    fit <- list(conf = conf)
    fit[[sizeName]] <- namedSizes(model, size, labels, colnames(conf))
    fit <- c(fit, list(
        lowerDist = st$dist$lower, upperDist = st$dist$upper,
        lowerDiss = st$diss$lower, upperDiss = st$diss$upper,
        stress = stress1(st$norm), stress.raw = st$raw,
        stress.norm = st$norm, spp = spp,
        history = fitL$history, niter = fitL$niter,
        converged = fitL$converged, model = model, method = method,
        nstart = fitL$nstart, starts = fitL$starts, startconf = NULL,
        scale = fitL$scale, weights = st$weights,
        settings = c(fitL$settings, list(landmarks = L)),
        data = data, call = call, nobj = n, ndim = p,
        confidence = fitL$confidence,
        landmarks = structure(lm, names = labels[lm]),
        stress.estimate = st$estimate))
    class(fit) <- "imds"
    fit
}

## The "idiss" object of the landmarks: their rows of the boxes and their
## dissimilarities d.
subIdiss <- function(data, lm, d)
{
    labels <- data$labels[lm]
    dn <- list(labels, labels)
    structure(list(lower = structure(d$lower, dimnames = dn),
                   upper = structure(d$upper, dimnames = dn),
                   labels = labels, scale = data$scale,
                   centre = data$centre[lm, , drop = FALSE],
                   halfwidth = data$halfwidth[lm, , drop = FALSE],
                   units = data$units, columns = data$columns),
              class = "idiss")
}

## A start of the user's for all objects, taken to the landmarks' rows.
landmarkStart <- function(init, lm)
{
    lapply(init, function(x)
        if (is.matrix(x) || is.data.frame(x)) x[lm, , drop = FALSE]
        else if (length(x) > 1L) x[lm] else x)
}

## k pairs i != j drawn uniformly from the n (n - 1) / 2 pairs, as a
## k x 2 matrix of indices.
drawPairs <- function(n, k = stressPairs())
{
    i <- sample.int(n, k, replace = TRUE)
    j <- sample.int(n - 1L, k, replace = TRUE)
    j <- j + (j >= i)
    cbind(i, j)
}

## The placement of the objects `others` against the landmarks (X, S), in
## chunks: list(conf, size, stress) in the order of `others`.
placeObjects <- function(others, lm, X, S, model, table, data, diss, weights,
                         labels, verbose)
{
    fixed <- list(shape = model, X = X, size = S)
    if (table) {
        C <- unname(data$centre)
        H <- unname(data$halfwidth)
        p2 <- if (is.null(data$tableScale)) 1 else data$tableScale
        fixed$centre <- C[lm, , drop = FALSE] / p2
        fixed$half <- H[lm, , drop = FALSE] / p2
        fixed$p2 <- p2
    } else {
        W <- if (!is.null(weights)) weights[others, lm, drop = FALSE]
        if (!is.null(diss$known)) {
            if (is.null(W))
                W <- matrix(1, length(others), length(lm))
            W[!diss$known[others, lm, drop = FALSE]] <- 0
        }
        if (!is.null(W)) {
            none <- rowSums(W > 0) == 0
            if (any(none))
                argError(if (is.null(weights)) "lower" else "weights",
                         "leaves object '", labels[others[which(none)[1L]]],
                         "' without a landmark of positive weight and known ",
                         "dissimilarities: give more landmarks")
        }
    }
    chunks <- unname(split(seq_along(others),
                           ceiling(seq_along(others) / placeChunkSize())))
    jobs <- lapply(chunks, function(k) {
        rows <- others[k]
        if (table)
            return(list(centre = C[rows, , drop = FALSE] / p2,
                        half = H[rows, , drop = FALSE] / p2))
        lo <- unname(diss$lower[rows, lm, drop = FALSE])
        hi <- unname(diss$upper[rows, lm, drop = FALSE])
        w <- if (!is.null(W)) W[k, , drop = FALSE]
        if (!is.null(w)) {
            lo[w == 0] <- 0
            hi[w == 0] <- 0
        }
        list(lower = lo, upper = hi, weights = w)
    })
    if (verbose)
        cat(sprintf("placing %d objects against the landmarks in %d chunk(s)\n",
                    length(others), length(jobs)))
    tick <- if (requireNamespace("progressr", quietly = TRUE))
                progressr::progressor(steps = length(jobs))
            else function(...) invisible()
    res <- if (useFuture())
               withSeed(NULL, NULL, future.apply::future_lapply(
                   jobs, placeChunk, fixed = fixed, tick = tick,
                   worker = TRUE, future.seed = TRUE,
                   future.scheduling = 4))
           else lapply(jobs, placeChunk, fixed = fixed, tick = tick)
    list(conf = do.call(rbind, lapply(res, `[[`, "conf")),
         size = if (shape(model)$perDimension)
                    do.call(rbind, lapply(res, `[[`, "size"))
                else unlist(lapply(res, `[[`, "size")),
         stress = unlist(lapply(res, `[[`, "stress")))
}

## One chunk placed: its dissimilarities to the landmarks (from its rows of
## the table, or as sent), then each object's shape.
placeChunk <- function(job, fixed, tick, worker = FALSE)
{
    if (worker) {
        old <- options(Tavrex.worker = TRUE)
        on.exit(options(old))
    }
    if (!is.null(job$centre)) {
        d <- engineCrossDiss(job$centre, job$half, fixed$centre, fixed$half)
        job$lower <- d$lower * fixed$p2
        job$upper <- d$upper * fixed$p2
    }
    r <- enginePlace(fixed$shape, fixed$X, fixed$size, job$lower, job$upper,
                     job$weights)
    tick()
    r
}

## The stress of the landmark route's configuration: list(raw, norm,
## estimate (NULL when exact), spp (NULL unless exact per object), dist and
## diss (the n x n matrices, when the result holds them), weights).
##   Up to resultDenseNobj() objects: from the n x n distances, as a full
##   fit's (each object's share too).
##   Matrices: one pass of the engine over them.
##   A table: summed over every pair from the table, or estimated from the
##   pairs drawn.
landmarkStress <- function(conf, size, model, table, data, diss, weights,
                           dense, pairs, labels)
{
    out <- list(estimate = NULL, spp = NULL, dist = NULL, weights = NULL,
                diss = list(lower = NULL, upper = NULL))
    if (!table) {
        diss$weights <- fitWeights(weights, diss)
        ## pairs of weight zero read as zero (NA again in the result)
        if (!is.null(diss$known)) {
            diss$lower[!diss$known] <- 0
            diss$upper[!diss$known] <- 0
        }
        sc <- standardScale(diss)
        out$weights <- diss$weights
        if (!is.null(out$weights))
            dimnames(out$weights) <- list(labels, labels)
    }
    if (dense) {
        m <- if (table) idissMatrices(data) else diss
        if (table)
            sc <- standardScale(list(lower = m$lower, upper = m$upper))
        d <- modelDistances(conf, size, model, labels)
        unit <- sc$factor
        ps <- pointStress(scaledLower(sc), scaledUpper(sc), sc$weights,
                          d$lower / unit, d$upper / unit)
        stress <- finiteStress(ps[1L])
        out$raw <- unit^2 * stress
        out$norm <- stress / sc$norm
        out$spp <- if (stress > 0) 100 * ps[-1L] / (2 * stress)
                   else rep(100 / length(labels), length(labels))
        out$dist <- d
        out$diss <- if (!table) naPairs(diss)
                    else list(lower = m$lower, upper = m$upper)
        return(out)
    }
    if (!table) {
        unit <- sc$factor
        n <- nrow(conf)
        p <- ncol(conf)
        s <- engineStress(c(unname(conf), unname(size)) / unit, n, p, model,
                          sc$lower, sc$upper, sc$weights, scale = sc$inv,
                          roots = FALSE, gradient = FALSE)[1L]
        stress <- finiteStress(s)
        out$raw <- unit^2 * stress
        out$norm <- stress / sc$norm
        out$diss <- naPairs(diss)
        return(out)
    }
    p2 <- if (is.null(data$tableScale)) 1 else data$tableScale
    C <- unname(data$centre) / p2
    H <- unname(data$halfwidth) / p2
    X <- unname(conf) / p2
    S <- unname(size) / p2
    shp <- model
    if (is.null(pairs)) {
        s <- engineTableStress(shp, X, S, C, H)
        out$raw <- finiteStress(s[["raw"]] * p2^2)
        out$norm <- s[["raw"]] / s[["norm"]]
        return(out)
    }
    ## the pairs drawn, in blocks: the ratio of the sums estimates the
    ## normalized stress, and the blocks' spread its standard error
    k <- nrow(pairs)
    block <- split(seq_len(k), ceiling(seq_len(k) / ceiling(k / STRESS_BLOCKS)))
    b <- vapply(block, function(r)
        engineTableStress(shp, X, S, C, H, pairs[r, , drop = FALSE]),
        numeric(2))
    raw <- b[1L, ]
    nrm <- b[2L, ]
    R <- sum(raw) / sum(nrm)
    B <- length(raw)
    se <- sqrt(sum((raw - R * nrm)^2) / (B * (B - 1))) / mean(nrm)
    n <- nrow(conf)
    out$raw <- finiteStress(sum(raw) * p2^2 * (n * (n - 1) / 2) / k)
    out$norm <- R
    out$estimate <- list(pairs = k, se = se,
                         se1 = if (R > 0) se / (2 * sqrt(R)) else NA_real_)
    out
}

## The dissimilarities returned: NA for the missing pairs.
naPairs <- function(diss)
{
    lo <- diss$lower
    hi <- diss$upper
    if (!is.null(diss$known))
        lo[!diss$known] <- hi[!diss$known] <- NA
    list(lower = lo, upper = hi)
}

## The object names of imds()'s data before they are checked, or NULL.
dataLabels <- function(lower, upper)
{
    if (inherits(lower, "idiss"))
        return(.subset2(lower, "labels"))
    x <- if (is.null(upper) && is.list(lower) && !is.data.frame(lower))
             lower$lower else lower
    if (inherits(x, "dist")) attr(x, "Labels")
    else if (is.null(rownames(x))) colnames(x) else rownames(x)
}

## The line that gives the stress of a fit: exact, or estimated with its
## standard error and the number of pairs.
stressLine <- function(norm, estimate, digits = 4L)
{
    if (is.null(estimate))
        return(sprintf("normalized stress %s", format(norm, digits = digits)))
    sprintf(paste("normalized stress about %s", plusMinus(), "%s from %s pairs"),
            format(norm, digits = digits),
            format(estimate$se, digits = 1L), pairCount(estimate$pairs))
}

## A count of pairs as printed: 10^6 for a power of ten, else the number.
pairCount <- function(k)
{
    e <- round(log10(k))
    if (k >= 1000 && k == 10^e) sprintf("10^%d", e)
    else format(k, big.mark = " ", scientific = FALSE)
}

## The n x n distances of a fit, as it holds them or formed from its
## configuration when they fit in memory.
fitDistances <- function(fit)
{
    if (!is.null(fit$lowerDist))
        return(list(lower = fit$lowerDist, upper = fit$upperDist))
    n <- fit$nobj
    checkMatrixMemory(n, 2 * 8 * as.numeric(n)^2)
    sizeName <- shape(fit$model)$sizeName
    labels <- rownames(fit$conf)
    modelDistances(unname(fit$conf), unname(fit[[sizeName]]), fit$model,
                   labels)
}

## The n x n dissimilarities of a fit: those it holds, or those of its
## interval table.
fitDissimilarities <- function(fit)
{
    if (!is.null(fit$lowerDiss))
        return(list(lower = fit$lowerDiss, upper = fit$upperDiss))
    idissMatrices(fit$data)
}

## The plus-minus sign of an estimate and its standard error, written
## "+/-" where the session cannot print it.
plusMinus <- function()
    if (isTRUE(l10n_info()[["UTF-8"]])) "\u00b1" else "+/-"
