#' Tavrex: multidimensional scaling of interval-valued dissimilarities
#'
#' When the dissimilarity of two objects is an interval, with a lower and an
#' upper bound, Tavrex represents every object as a box (a centre and one
#' half-width per dimension) or as a sphere (a centre and a radius) in a
#' low-dimensional space. The shapes are fitted so that the smallest and the
#' largest distances between them match the lower and the upper
#' dissimilarities in the least-squares sense, the interval stress. Fits are
#' reported by their normalized stress (the interval stress over the sum of
#' the squared dissimilarities) and its square root, Stress-1.
#'
#' @section Interval data in:
#' [idiss()] turns a table of interval-valued variables (columns paired by
#' their suffixes such as `_min`/`_max` or `_lo`/`_hi`, alternating bounds,
#' or a symbolic table with complex-coded intervals) into lower and upper
#' dissimilarities, the smallest and largest distances between the objects'
#' boxes after the variables are put on a common scale. The data sets [oils]
#' and [faces] are examples. Lower and upper dissimilarity matrices can also
#' be given to [imds()] directly.
#'
#' @section Fitting:
#' [imds()] fits boxes (`model = "box"`) or spheres (`model = "sphere"`).
#' The default strategy, `method = "auto"`, fits several starts (the data's
#' own boxes for [idiss()] input, classical scaling, for boxes a sphere fit,
#' and random starts from a seeded stream of its own) with L-BFGS-B and the
#' analytic gradients and keeps the best: the same call gives the same fit
#' every time and leaves the caller's random numbers alone. The majorization
#' solvers (`"majorization"`), BFGS (`"bfgs"`) and L-BFGS-B from one start
#' (`"lbfgs"`) are available too. Fits do not depend on the units of the
#' data. The result has [print()][print.imds()], [summary()][summary.imds()],
#' [plot()][plot.imds()], [fitted()][fitted.imds()],
#' [residuals()][residuals.imds()], [as.data.frame()][as.data.frame.imds()]
#' and [predict()][predict.imds()] methods, and, with \pkg{ggplot2},
#' [autoplot()][autoplot.imds()] and `fortify()`.
#'
#' @section Judging a fit:
#' [imds_scree()] gives the best stress by number of dimensions;
#' [imds_permtest()] compares a fit's stress with fits to the intervals
#' permuted over the pairs; [imds_randomstress()] gives the stress of random
#' interval dissimilarities of the same size; [imds_jackknife()] refits
#' without each object and measures the stability of the configuration,
#' aligned by [procrustes_align()]. [predict()][predict.imds()] places new
#' objects in a fit. Refits run in parallel through \pkg{future.apply} when a
#' \pkg{future} plan is set.
#'
#' @section Progress:
#' The judging tools report a step per refit, and a fit with several starts
#' a step per start, through \pkg{progressr} when it is installed, also
#' from the workers of a \pkg{future} plan. Whether and how the steps show
#' is the user's choice: `progressr::handlers(global = TRUE)` once in a
#' session shows them for every call that follows, and
#' `progressr::with_progress(imds_permtest(fit, nrep = 199))` for one call;
#' `progressr::handlers()` chooses how (a text bar by default, `"cli"`,
#' `"progress"`, a sound, ...). Nothing is shown otherwise, so scripts run
#' by Rscript, knitr documents and batch jobs print no progress unless they
#' ask for it (progressr itself reports in non-interactive sessions only
#' with `options(progressr.enable = TRUE)`). Progress does not change any
#' result. The `verbose = TRUE` of the tools is separate: a line per refit
#' with its stress and the time elapsed, printed with [cat()].
#'
#' @section Evaluators:
#' [box_dist()], [box_stress()], [box_grad()], [sphere_dist()],
#' [sphere_stress()] and [sphere_grad()] give distances, stress and analytic
#' gradients for users who build their own optimisers.
#'
#' @references T. Denoeux and M.-H. Masson (2000). Multidimensional scaling
#'   of interval-valued dissimilarity data. *Pattern Recognition Letters*,
#'   21, 83--92.
#'
#'   P. J. F. Groenen, S. Winsberg, O. Rodriguez and E. Diday (2006). I-Scal:
#'   Multidimensional scaling of interval dissimilarities. *Computational
#'   Statistics and Data Analysis*, 51, 360--378.
#'
#' @seealso `vignette("tavrex", package = "Tavrex")` for an analysis from
#'   data to judgement. It is installed with the package from a tarball made
#'   by `R CMD build` (which `make demo` of the source tree does, then
#'   installs the tarball), from CRAN, or by
#'   `remotes::install_local(build_vignettes = TRUE)`; `R CMD INSTALL` of a
#'   source directory leaves it out (then `vignette()` finds nothing, and
#'   the source is `vignettes/tavrex.Rmd`). `citation("Tavrex")`;
#'   `news(package = "Tavrex")` for the changes, which needs the packages
#'   commonmark and xml2 to read `NEWS.md`.
#'
#' @examples
#' d <- idiss(oils)                       # intervals -> dissimilarities
#' fit <- imds(d, ndim = 2, model = "box")
#' fit                                    # normalized stress and Stress-1
#' plot(fit)
#' plot(fit, type = "shepard")
#' set.seed(1)
#' imds_permtest(fit, nrep = 9)           # use a few hundred in practice
#'
#' @useDynLib Tavrex
#' @useDynLib TavrexEngine, .registration = TRUE, .fixes = "C_"
"_PACKAGE"
