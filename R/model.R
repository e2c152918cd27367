## The model of a fit: what the one fitting driver (fit_driver.R) and the
## judging tools need to know of a kind of data, the R side of the
## engine's SearchModel (src/engine/search.h), whose stress and moves the
## batch of starts and search runs on. Each kind fills it in in a file of
## its own: intervalModel() (model_intervals.R, one matrix of intervals),
## nestedModel() (model_nested.R, nested levels of an "hdiss" object) and
## sourcesModel() (model_sources.R, a list of sources). A fourth kind is one
## more such file, one more engine file (its stress and its SearchModel)
## and one line of modelFor() (imds.R).
##
## A model is a list of class "imds_model" with these elements (all on the
## standard scale of the data, where the dissimilarities have a root mean
## square of 1):
##
## Identity
##   kind       the kind's name ("intervals", "nested", "sources")
##   class      the class of its fits, ending in "imds"
##   n, p       the number of objects and of dimensions
##   shape      "box" or "sphere", an entry of SHAPES (shapes.R)
##   labels     the objects' names
##   method     the method of the fit ("auto", or one the kind allows)
##   ctl        the fit's settings: model (the shape), method, itmax, eps,
##              norm, verbose, print_every (and the kind's own)
##   init, nstart  imds()'s init (a user's start already on the standard
##              scale) and nstart, which starts() is called with
## Scale
##   factor     the factor the data were divided by (a fit's `scale`)
##   norm       the stress's normalisation: the normalized stress is the
##              stress over norm
## Parameters (what the engine's batch sees of a start)
##   pack(start)   a start's parameters as one vector: the centres and the
##                 other free parameters first, those bounded at zero after
##   unpack(par)   the inverse: list(conf, size, ...) as a start holds them
## What the engine is given
##   call(par, control, shake)  the batch of starts and search on the
##                 starts par (one a column): .Call of the kind's engine
##                 entry with the control vector of searchBatch()
##   kinds      the search's kinds of move (a subset of SEARCH_MOVES)
##   work       the cost of one evaluation, in pair-dimensions (the
##              search's budget divides by it)
##   tunnel, dims  optional: the tunneling tries after each stage's search
##              (none when NULL) and the configuration's dimensions
## Starts
##   starts(init, nstart)  the starts of the fit for imds()'s `init` and
##                 `nstart`: a list of list(init = name, conf, size, ...).
##                 Attribute "strategy" TRUE says they are the default
##                 strategy's (the batch fits and searches them up to
##                 SEARCH_NOBJ objects; short runs rank them beyond
##                 AUTO_FULL_NOBJ), and "full" the number of starts of the
##                 default, the stage of the batch. A user's start (a
##                 list as `init`) is checked and taken to the standard
##                 scale here, by the kind's own rules.
## Fits (of one start, beyond the batch)
##   fitStart(start, ctl)  one start fitted to ctl$eps within ctl$itmax,
##                 list(conf, size, ..., stress, history, niter, converged);
##                 errors of class "tavrex_svd_error" or
##                 "tavrex_optim_error" lose that start only
##   startAsFit(start)  the start itself as a fit of zero iterations (a fit
##                 that ends above its start is replaced by it)
##   traces     TRUE when fitStart() prints the progress of its steps with
##              ctl$verbose (else the driver prints one line per start)
##   polish(fit, ctl)  NULL, or a function of the strategy's best fit
##                 beyond the batch that returns it fitted on (kept when
##                 lower)
## Result
##   result(run, common)  the fit returned, in the data's units: the
##                 kind's own fields around `common` (confidence, and what
##                 the search did), of class `class`
##   settings   the settings the judging tools refit with
##   orient     optional: a function of the best fit (standard scale) that
##              fixes what the model leaves free beyond the motions of its
##              shapes (the scale of several sources' weights), before the
##              driver puts the fit in its canonical frame (orientFit(),
##              shapes.R)
## The judging tools' verbs, on a fit of the kind (model_verbs.R): S3
## methods of refitData(), permuteData(), dropData() and warmStart().
##
## The driver fills in everything else the same way for every kind: the
## paths by the number of objects, the failure policy, the starts table,
## the verbose lines, the parallel starts, the confidence and its message.

## Checks that a kind filled in the contract: every element present.
newModel <- function(...)
{
    m <- list(...)
    need <- c("kind", "class", "n", "p", "shape", "labels", "method", "ctl",
              "init", "nstart", "factor", "norm", "pack", "unpack", "call",
              "kinds", "work",
              "starts", "fitStart", "startAsFit", "traces", "polish",
              "result", "settings")
    miss <- setdiff(need, names(m))
    if (length(miss))
        stop("a model lacks ", paste(miss, collapse = ", "), call. = FALSE)
    structure(m, class = "imds_model")
}

## A list of starts marked as the default strategy's (or not), with the
## stage size of the batch.
strategyStarts <- function(starts, strategy, full = attr(starts, "full"))
    structure(starts, strategy = strategy, full = full)

## ---- the judging tools' verbs ---------------------------------------------
##
## The tools that judge a fit by refitting other data (imds_permtest(),
## imds_jackknife()) are written once over these verbs, S3 generics on the
## class of the fit; each kind defines its methods beside its model. A new
## tool (a bootstrap, say) is one file over the verbs, and a new kind gets
## every tool by defining them.
##
##   refitArgs(fit, extra, data)  the imds() arguments of a refit with the
##                 fit's settings (judge.R), `extra` on top
##   permutation(fit, args)  a function of a permutation o of the pairs
##                 i < j giving list(data, args): the fit's data with the
##                 pairs' intervals (and weights) moved by o, and the
##                 arguments of its refit
##   leaveOut(fit, args, warm)  a function of an object i giving
##                 list(data, args): the data without object i and, with
##                 warm = TRUE, the refit started from the fit without it
##   warmArgs(fit, args)  the arguments of a warm leave-one-out refit: one
##                 fit from the start given
##   refitCall(fit, data, args)  imds() on the data of a refit, quiet
##   refitRecord(fit, refit)  what a leave-one-out refit adds to its row
##                 (NULL for nothing), and refitExtras(fit, rows) the
##                 elements these add to the jackknife's result
permutation <- function(fit, args) UseMethod("permutation")
leaveOut <- function(fit, args, warm) UseMethod("leaveOut")
warmArgs <- function(fit, args) UseMethod("warmArgs")
refitCall <- function(fit, data, args) UseMethod("refitCall")
refitRecord <- function(fit, refit) UseMethod("refitRecord")
refitExtras <- function(fit, rows) UseMethod("refitExtras")

## What a fit is called in the judging tools' lines.
fitTitle <- function(fit) UseMethod("fitTitle")
fitTitle.imds <- function(fit) "an interval MDS fit"

## What every kind shares: a warm refit is one L-BFGS-B fit of the start
## given; the refit is imds() with its confidence message muffled; nothing
## recorded beyond the configuration and the stress.
warmArgs.imds <- function(fit, args)
{
    args$nstart <- NULL
    if (identical(args$method, "auto") || is.null(args$method))
        args$method <- "lbfgs"
    args
}
refitCall.imds <- function(fit, data, args) callImds(data, args)
refitRecord.imds <- function(fit, refit) NULL
refitExtras.imds <- function(fit, rows) list()

## The start of a leave-one-out refit: the fit's centres and sizes without
## object i, in the data's units.
warmStart <- function(fit, i)
{
    init <- list(conf = unname(as.matrix(fit$conf))[-i, , drop = FALSE])
    sizeName <- shape(fit$model)$sizeName
    init[[sizeName]] <- dropRows(unname(fit[[sizeName]]), i)
    init
}
