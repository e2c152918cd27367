## Starting configurations and the loop over several starts.
##
## A start is list(init, conf, size) with size the radii (vector) or the
## half-widths (n x ndim matrix). The random starts are drawn in the calling
## process, a chunk of them before the chunk is fitted, so a fit under
## set.seed() is the same whether the starts then run one after another or
## in parallel.

## Sizes s_i whose sums s_i + s_j fit the targets t_ij (pairs i != j) in the
## least-squares sense. Summing the normal equations over j gives
## (n - 2) s_i + S = T_i with T_i = sum_j t_ij and S = sum_i s_i, and summing
## over i gives S = sum_i T_i / (2 (n - 1)). Sizes that come out negative or
## tiny are raised to 1% of the mean target, so that the square-root
## parametrisation of the quasi-Newton fit is not stuck at zero.
pairSumSizesFromRows <- function(total)
{
    n <- length(total)
    if (n == 2L)
        return(rep(total[1L] / 2, 2L))
    S <- sum(total) / (2 * (n - 1))
    s <- (total - S) / (n - 2)
    floor <- 0.01 * sum(total) / (n * (n - 1))
    pmax(s, floor)
}

## With pair weights w_ij (zero for missing pairs) the normal equations are
## (sum_j w_ij) s_i + sum_j w_ij s_j = sum_j w_ij t_ij, solved as a linear
## system; should it be singular (a bipartite weight graph), each size is
## half its weighted mean target. The same floor, 1% of the weighted mean
## target.
weightedPairSumSizes <- function(target, weights)
{
    n <- nrow(target)
    rw <- rowSums(weights)
    rt <- rowSums(weights * target)
    s <- tryCatch(solve(diag(rw, n) + weights, rt), error = function(e) NULL)
    if (is.null(s) || any(!is.finite(s)))
        s <- rt / (2 * rw)
    pmax(s, 0.01 * sum(rt) / sum(rw))
}

## Least-squares sizes of the half-ranges (u - l) / 2 of diss on its
## standard scale, from the engine's row sums (no n x n temporary); with
## weights, over the pairs of positive weight.
halfRangeSizes <- function(diss)
{
    if (!is.null(diss$weights))
        return(weightedPairSumSizes(
            (scaledUpper(diss) - scaledLower(diss)) / 2, diss$weights))
    pairSumSizesFromRows(dissRowSums(diss$lower, diss$upper,
                                     dissInv(diss))$halfRange)
}

## Mean L1 norm of a unit vector drawn uniformly in p dimensions:
## p Gamma(p/2) / (sqrt(pi) Gamma((p + 1)/2)); 1, 4/pi, 3/2, ...
meanL1Norm <- function(p)
    exp(log(p) + lgamma(p / 2) - lgamma((p + 1) / 2)) / sqrt(pi)

## Classical scaling of the midpoint dissimilarities for the centres. For two
## separated spheres u - l = 2 (r_i + r_j), so the radii are the
## least-squares solution of r_i + r_j = (u_ij - l_ij) / 2. For two boxes far
## apart along the unit direction e, with equal half-widths h in every
## dimension, u - l is close to 2 (h_i + h_j) |e|_1; the half-widths use the
## mean of |e|_1 over directions.
torgersonStart <- function(diss, ndim, model)
{
    n <- nrow(diss$lower)
    if (!is.null(diss$weights)) {
        ## missing pairs filled by shortest paths (see fillMissing())
        mid <- fillMissing((scaledLower(diss) + scaledUpper(diss)) / 2,
                           diss$weights)
        top <- max(mid)
        conf <- if (n <= LARGE_NOBJ)
                    suppressWarnings(stats::cmdscale(mid, k = ndim))
                else classicalScaling(list(lower = mid, upper = mid), ndim)
        rm(mid)
    } else if (n <= LARGE_NOBJ) {
        mid <- (scaledLower(diss) + scaledUpper(diss)) / 2
        top <- max(mid)
        conf <- suppressWarnings(stats::cmdscale(mid, k = ndim))
        rm(mid)
    } else {
        top <- scanPair(diss$upper, diss$upper)$top * dissInv(diss)
        conf <- classicalScaling(diss, ndim)
    }
    conf <- unname(as.matrix(conf))
    ## eigenvectors have no sign of their own: take the one that makes each
    ## column's largest entry positive, so that data differing only by
    ## rounding (the same data in other units) start from the same side
    big <- apply(abs(conf), 2L, which.max)
    conf <- sweep(conf, 2L, sign(conf[cbind(big, seq_along(big))]), "*")
    if (ncol(conf) < ndim) {
        ## Fewer positive eigenvalues than dimensions: the missing
        ## dimensions start with a small spread, not all zero (a zero column
        ## stays zero under the majorization update).
        extra <- ndim - ncol(conf)
        spread <- 1e-3 * top * ((seq_len(n) - (n + 1) / 2) / n)
        conf <- cbind(conf, matrix(spread, n, extra))
    }
    list(init = "torgerson", conf = conf,
         size = modelSize(halfRangeSizes(diss), ndim, model))
}

## Beyond this many objects a full eigen-decomposition for the classical
## scaling start costs more than the fit it starts (2 s at n = 1000, 13 s at
## n = 2000), and the strategy of imds() spends its starts differently.
LARGE_NOBJ <- 500L

## Classical scaling by subspace iteration: the leading eigenvectors of the
## doubly centred matrix B = -J D^2 J / 2 from a block of ndim + 8 vectors,
## multiplied by B until the Ritz values settle, then the ndim largest with
## positive eigenvalues, as cmdscale() gives them (up to sign).
classicalScaling <- function(diss, ndim, maxit = 200L, tol = 1e-8)
{
    n <- nrow(diss$lower)
    inv <- dissInv(diss)
    ## B = -J M J / 2 with M the squared midpoints: with r the row means of
    ## M and m their mean, B Q = -(M Q - r (1'Q) - 1 (r'Q) + m 1 (1'Q)) / 2,
    ## and M Q comes from one pass over the matrices (M is never formed)
    r <- dissRowSums(diss$lower, diss$upper, inv)$midSq / n
    m <- mean(r)
    timesB <- function(Q) {
        ones <- colSums(Q)
        -0.5 * (midSquareTimes(diss$lower, diss$upper, inv, Q) -
                outer(r, ones) - rep(crossprod(r, Q), each = n) +
                m * rep(ones, each = n))
    }
    k <- min(n, ndim + 8L)
    ## evenly spaced columns of B span its range well enough to start, and
    ## leave the random number stream alone
    cols <- unique(round(seq(1, n, length.out = k)))
    E <- matrix(0, n, length(cols))
    E[cbind(cols, seq_along(cols))] <- 1
    Q <- qr.Q(qr(timesB(E)))
    last <- rep(Inf, ncol(Q))
    for (it in seq_len(maxit)) {
        Z <- timesB(Q)
        ritz <- eigen(crossprod(Q, Z), symmetric = TRUE)
        Q <- qr.Q(qr(Z %*% ritz$vectors))
        if (max(abs(ritz$values - last)[seq_len(ndim)]) <=
            tol * max(abs(ritz$values)))
            break
        last <- ritz$values
    }
    Z <- timesB(Q)
    ritz <- eigen(crossprod(Q, Z), symmetric = TRUE)
    V <- Q %*% ritz$vectors[, seq_len(ndim), drop = FALSE]
    lambda <- ritz$values[seq_len(ndim)]
    keep <- lambda > 0
    V[, keep, drop = FALSE] %*% diag(sqrt(lambda[keep]), sum(keep))
}

modelSize <- function(radius, ndim, model)
{
    radiusSizes(model, radius, ndim)
}

## Normal centres scaled so that their root mean square distance matches
## that of the midpoint dissimilarities (over the pairs of positive weight),
## and sizes uniform on (0, 2 m) with m the mean of the least-squares radii.
randomStart <- function(diss, ndim, model)
{
    n <- nrow(diss$lower)
    conf <- matrix(stats::rnorm(n * ndim), n, ndim)
    cd <- stats::dist(conf)
    if (is.null(diss$weights)) {
        rows <- dissRowSums(diss$lower, diss$upper, dissInv(diss))
        ratio <- sqrt(sum(rows$midSq) / 2 / sum(cd^2))
        m <- mean(pairSumSizesFromRows(rows$halfRange))
    } else {
        ## over the pairs of positive weight
        on <- upper.tri(diss$lower) & diss$weights > 0
        mid <- (scaledLower(diss) + scaledUpper(diss)) / 2
        ratio <- sqrt(sum(mid[on]^2) / sum(as.matrix(cd)[on]^2))
        m <- mean(halfRangeSizes(diss))
    }
    if (is.finite(ratio) && ratio > 0)
        conf <- conf * ratio
    size <- shapeSizes(model, stats::runif(sizeCount(model, n, ndim), 0,
                                           2 * m / shape(model)$perRadius(ndim)),
                       n, ndim)
    list(init = "random", conf = conf, size = size)
}

## A start given by the user: list(conf =, radius =) or list(conf =,
## halfwidth =) of the right shapes, in the units of the data; `unit` takes it
## to the standard scale of the fit.
userStart <- function(init, n, ndim, model, unit = 1)
{
    sizeName <- shape(model)$sizeName
    if (!is.list(init) || is.null(init$conf) || is.null(init[[sizeName]]))
        argError("init", "must be \"torgerson\", \"random\", \"data\", ",
                 "\"sphere\" or a list with elements 'conf' and '",
                 sizeName, "'")
    conf <- checkConf(init$conf, "init$conf", n, ndim)
    size <- checkSizes(init[[sizeName]], paste0("init$", sizeName), n,
                       if (shape(model)$perDimension) ndim)
    list(init = "user", conf = unname(conf) / unit, size = unname(size) / unit)
}

INIT_NAMES <- c("torgerson", "random", "data", "sphere")

## A named start must be one of `names` (the starts of the model's fit).
checkInitName <- function(init, names)
{
    if (!is.character(init) || length(init) != 1L || !init %in% names)
        argError("init", "must be one of ",
                 paste0("\"", names, "\"", collapse = ", "),
                 " or a list with the starting configuration")
}

## init as given: NULL, one of INIT_NAMES or a list (checked by userStart()).
checkInit <- function(init, bounds)
{
    if (is.null(init) || is.list(init))
        return(init)
    checkInitName(init, INIT_NAMES)
    if (init == "data" && is.null(bounds))
        argError("init", "\"data\" needs the interval data: give an ",
                 "\"idiss\" object without missing intervals as 'lower'")
    init
}

## The scaled boxes an "idiss" object was computed from, or NULL (also when
## an interval is missing: the data start needs every box).
dataBounds <- function(d)
{
    if (is.null(d$centre) || is.null(d$halfwidth) || anyNA(d$centre) ||
        anyNA(d$halfwidth))
        return(NULL)
    list(centre = unname(as.matrix(d$centre)),
         halfwidth = unname(as.matrix(d$halfwidth)))
}

## The data's own boxes. With q <= ndim variables they are the boxes the
## dissimilarities were computed from, on their own axes (the dimensions
## beyond q have zero half-width): an exact fit of the box model. With more
## variables, the centres are the midpoints projected on ndim axes V, and
## each half-width is the half-length of the box's shadow on an axis v,
## sum_k h_k |v_k|. The axes are the first principal axes of the midpoints,
## turned by `angle` degrees in the plane of the first two or by the
## rotation `turn` (ndim x ndim), or turned by varimax towards the
## variables' own. Box distances are not rotation
## invariant, and no one set of axes was best on every problem measured, so
## the strategy of imds() tries several. Spheres take the same centres and
## the radii of the Torgerson start.
dataStart <- function(bounds, diss, ndim, model,
                      axes = c("principal", "varimax"), angle = 0,
                      turn = NULL)
{
    axes <- match.arg(axes)
    C <- bounds$centre
    H <- bounds$halfwidth
    n <- nrow(C)
    q <- ncol(C)
    if (q <= ndim) {
        conf <- cbind(C, matrix(0, n, ndim - q))
        hw <- cbind(H, matrix(0, n, ndim - q))
    } else {
        Cc <- sweep(C, 2L, colMeans(C))
        V <- svd(Cc, nu = 0L, nv = ndim)$v
        if (axes == "varimax" && ndim > 1L)
            V <- V %*% stats::varimax(V, normalize = FALSE)$rotmat
        if (angle != 0 && ndim > 1L) {
            a <- angle * pi / 180
            V[, 1:2] <- V[, 1:2] %*% matrix(c(cos(a), sin(a), -sin(a), cos(a)), 2L)
        }
        if (!is.null(turn))
            V <- V %*% turn
        conf <- Cc %*% V
        hw <- H %*% abs(V)
    }
    size <- if (shape(model)$perDimension) hw else halfRangeSizes(diss)
    init <- if (axes == "varimax") "data-varimax"
            else if (angle != 0 || !is.null(turn)) "data-turned" else "data"
    list(init = init, conf = unname(conf), size = unname(size))
}

## A sphere fit (L-BFGS-B from the Torgerson start) as a start for boxes:
## its centres, and half-widths that give two boxes about the spread of the
## two spheres along a random direction (see modelSize()).
sphereStart <- function(diss, ndim, ctl, torgerson = NULL)
{
    sctl <- ctl
    sctl$model <- "sphere"
    sctl$verbose <- FALSE
    start <- if (is.null(torgerson)) torgersonStart(diss, ndim, "sphere")
             else list(init = "torgerson", conf = torgerson$conf,
                       size = halfRangeSizes(diss))
    sfit <- fitLbfgs(start, diss, sctl)
    list(init = "sphere", conf = sfit$conf,
         size = modelSize(pmax(sfit$size, 1e-3 * mean(sfit$size)), ndim, "box"),
         made = sfit$niter + 1L)
}

## The first start from init, then nstart - 1 random starts, drawn from the
## caller's stream in the calling process, a chunk at a time (see
## chunkedStarts()).
makeStarts <- function(init, nstart, diss, ndim, ctl, bounds = NULL)
{
    n <- nrow(diss$lower)
    model <- ctl$model
    first <- if (is.list(init) && !is.null(init$init)) init
             else switch(init,
                         torgerson = torgersonStart(diss, ndim, model),
                         random = randomStart(diss, ndim, model),
                         data = dataStart(bounds, diss, ndim, model),
                         sphere = if (shape(model)$oriented)
                                      sphereStart(diss, ndim, ctl)
                                  else torgersonStart(diss, ndim, model))
    chunkedStarts(list(first), nstart - 1L,
                  function() randomStart(diss, ndim, model), drawStream())
}

## Fits every start with fitOne(start), through future.apply when it is
## installed, there are several starts, the user has chosen a plan other
## than sequential and the starts take long enough; otherwise one after
## another. Each start fitted is a step of progressSteps(), signalled from
## the workers too.
runStarts <- function(starts, fitOne)
{
    k <- length(starts)
    step <- progressSteps(k, "start")
    if (k > 1L && useFuture()) {
        ## the first start here; the others to the workers, one future per
        ## start (starts differ several-fold in their number of iterations,
        ## so equal chunks would leave workers idle), when the first says
        ## they take long enough to pay for it (see sendWorth())
        t0 <- proc.time()[["elapsed"]]
        first <- fitOne(starts[[1L]])
        step(1L)
        fitStep <- stepAfter(fitOne, step)
        if (sendWorth(proc.time()[["elapsed"]] - t0, k - 1L))
            return(c(list(first), sendFutures(starts[-1L], fitStep)))
        return(c(list(first), lapply(starts[-1L], fitStep)))
    }
    lapply(seq_len(k), function(i) {
        fit <- fitOne(starts[[i]])
        step(i)
        fit
    })
}

## f(x), then a step: made here so that a future sends f and step only.
stepAfter <- function(f, step)
    function(x) {
        r <- f(x)
        step()
        r
    }

useFuture <- function()
{
    requireNamespace("future.apply", quietly = TRUE) &&
        !inherits(future::plan(), "sequential")
}
