## The nested model (see model.R): an "hdiss" object of K nested levels,
## one centre per object shared by its levels and K nested sizes. Its
## parameters are c(centres, K blocks of increments), its engine entry
## tavrex_search_nested, its fits L-BFGS-B's (fit_nested.R), and the
## strategy polishes its best with the increments bounded at zero.

## The model of imds()'s arguments for an "hdiss" object, checked.
nestedModel <- function(h, upper, ndim, model, method, weights, init, nstart,
                        itmax, eps, verbose, print_every)
{
    if (!is.null(upper))
        argError("upper", "must be NULL when 'lower' is an \"hdiss\" object")
    model <- checkChoice(model, c("box", "sphere"), "model")
    method <- checkChoice(method, c("auto", "majorization", "bfgs", "lbfgs"),
                          "method")
    if (method %in% c("majorization", "bfgs"))
        argError("method", "must be \"auto\" or \"lbfgs\" for nested levels ",
                 "(an \"hdiss\" object), not \"", method, "\"")
    n <- length(h$labels)
    K <- length(h$lower)
    ## an object edited by hand may have lost its nesting
    checkNestedPairs(h$lower, h$upper, h$labels, h$levels)
    a <- checkFitArgs(n, ndim, nstart, itmax, eps, verbose, print_every)
    p <- a$ndim
    initArg <- init
    init <- checkNestedInit(init, h)

    prob <- nestedProblem(h, weights, model)
    checkMemory(fitMemoryLevels(n, p, K, !is.null(prob$weights)), n)
    prob$h <- h
    prob$bounds <- nestedBounds(h)
    if (is.list(init))
        init <- nestedUserStart(init, n, p, K, model, prob$factor)
    ctl <- list(model = model, method = "lbfgs", itmax = a$itmax, eps = a$eps,
                norm = prob$norm, verbose = a$verbose,
                print_every = a$print_every)
    settings <- list(method = method,
                     init = if (is.character(initArg)) initArg,
                     nstart = a$nstart, itmax = a$itmax, eps = a$eps)
    batch <- nestedBatchProblem(prob, p)
    newModel(
        kind = "nested", class = c("imds_nested", "imds"), n = n, p = p,
        shape = model, labels = prob$labels, method = method,
        factor = prob$factor, norm = prob$norm, ctl = ctl,
        pack = batch$pack, unpack = batch$unpack, call = batch$call,
        kinds = batch$kinds, work = batch$work,
        starts = function(init, nstart)
            nestedStarts(prob, p, ctl, init, nstart, method),
        init = init, nstart = a$nstart,
        fitStart = function(start, ctl)
            fitNestedStart(start, prob, ctl, itmax = ctl$itmax),
        startAsFit = function(start) {
            stress <- nestedStress(packNested(start), prob, p,
                                   gradient = FALSE)[1L]
            list(init = start$init, conf = start$conf, size = start$size,
                 stress = stress, history = stress, niter = 0L,
                 converged = FALSE)
        },
        traces = FALSE,
        ## the strategy fits its best on with the increments themselves
        ## bounded at zero, where an increment at zero can grow again
        polish = function(fit, ctl)
            fitNestedStart(fit, prob, ctl, bounded = TRUE),
        result = function(run, common, call)
            nestedResult(run, common, call, prob, h, p, model, method,
                         settings),
        settings = settings)
}

## ---- the judging tools' verbs (see model.R) ---------------------------------

## Each permutation moves a pair's K nested intervals (and its weights)
## together to another pair, so the permuted levels stay nested.
permutation.imds_nested <- function(fit, args)
{
    n <- fit$nobj
    up <- upper.tri(matrix(0, n, n))
    lo <- lapply(fit$lowerDiss, function(M) unname(M)[up])
    hi <- lapply(fit$upperDiss, function(M) unname(M)[up])
    W <- args$weights
    full <- function(x) fromUpper(x, up)
    function(o) {
        a <- args
        if (is.list(W))
            a$weights <- lapply(W, function(M) full(M[up][o]))
        list(data = newHdiss(lapply(lo, function(x) full(x[o])),
                             lapply(hi, function(x) full(x[o])),
                             fit$data$labels, fit$data$coverage),
             args = a)
    }
}

## The levels (with their nested boxes) and each level's weights without
## object i; level weights alone stay as they are.
leaveOut.imds_nested <- function(fit, args, warm)
{
    data <- fitData(fit)
    W <- args$weights
    function(i) {
        a <- args
        if (is.list(W))
            a$weights <- lapply(W, function(M) M[-i, -i])
        if (warm)
            a$init <- warmStart(fit, i)
        list(data = dropObject(data, i), args = a)
    }
}

fitTitle.imds_nested <- function(fit) "a nested interval MDS fit"
