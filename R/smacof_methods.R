#' smacof's judging generics for interval fits
#'
#' With \pkg{smacof} installed, its generics [smacof::permtest()] and
#' [smacof::jackmds()] work on an [imds()] fit as they do on smacof's own:
#' they run [imds_permtest()] and [imds_jackknife()]. The methods are
#' registered when smacof is loaded; Tavrex does not need smacof otherwise.
#'
#' @param object an `"imds"` object from [imds()].
#' @param nrep number of permutations.
#' @param verbose `TRUE` to print the progress of the refits.
#' @param seed `NULL`, or a seed set with [set.seed()] before the test, as
#'   smacof's `permtest()` does.
#' @param ... further arguments to [imds_permtest()] or [imds_jackknife()]
#'   (such as `nstart`, or [imds()] arguments for the refits such as `itmax`
#'   and `eps`); smacof's `data` and `method.dat`, which have no meaning for
#'   an interval fit, are refused with an error naming them.
#'
#' @return The result of [imds_permtest()] (class `"imds_permtest"`) or of
#'   [imds_jackknife()] (class `"imds_jackknife"`).
#'
#' @examples
#' if (requireNamespace("smacof", quietly = TRUE)) {
#'     fit <- imds(idiss(oils), model = "sphere", method = "bfgs")
#'     set.seed(1)
#'     smacof::permtest(fit, nrep = 9)
#' }
#' @name smacof-methods
NULL

#' @rdname smacof-methods
#' @exportS3Method smacof::permtest
permtest.imds <- function(object, nrep = 100, verbose = FALSE, seed = NULL,
                          ...)
{
    dots <- smacofDots(list(...), c("data", "method.dat"))
    ## as smacof does: the seed, when given, is set for the whole test
    if (!is.null(seed))
        set.seed(checkCount(seed, "seed", 0L))
    do.call(imds_permtest, c(list(object, nrep = nrep, verbose = verbose),
                             dots))
}

#' @rdname smacof-methods
#' @exportS3Method smacof::jackmds
jackmds.imds <- function(object, verbose = FALSE, ...)
{
    dots <- smacofDots(list(...), c("data", "method.dat"))
    do.call(imds_jackknife, c(list(object, verbose = verbose), dots))
}

## The arguments of a smacof call that mean nothing for an interval fit are
## an error naming them; the others go on to the Tavrex tool.
smacofDots <- function(dots, foreign)
{
    bad <- intersect(names(dots), foreign)
    if (length(bad))
        argError(bad[1L], "is an argument of smacof's method that has no ",
                 "meaning for an interval fit")
    dots
}
