#' Tavrex: multidimensional scaling of interval-valued dissimilarities
#'
#' When the dissimilarity of two objects is an interval, with a lower and an
#' upper bound, Tavrex represents every object as a box (a centre and one
#' half-width per dimension) or as a sphere (a centre and a radius) in a
#' low-dimensional space. The shapes are fitted so that the smallest and the
#' largest distances between them match the lower and the upper
#' dissimilarities in the least-squares sense, the interval stress.
#'
#' @section Main functions:
#' \describe{
#'   \item{[idiss()]}{lower and upper dissimilarities of interval-valued data
#'     (such as [oils]).}
#'   \item{[imds()]}{the fit, by majorization or by a quasi-Newton method,
#'     from a classical-scaling, random or given start, with several starts
#'     optionally in parallel; with [print()][print.imds()],
#'     [summary()][summary.imds()], [fitted()][fitted.imds()],
#'     [residuals()][residuals.imds()] and [plot()][plot.imds()] methods.}
#'   \item{[box_dist()], [box_stress()], [box_grad()], [sphere_dist()],
#'     [sphere_stress()], [sphere_grad()]}{distances, stress and analytic
#'     gradients for users who build their own optimisers.}
#' }
#'
#' @references T. Denoeux and M. Masson (2000). Multidimensional scaling of
#'   interval-valued dissimilarity data. *Pattern Recognition Letters*, 21,
#'   83--92.
#'
#'   P. J. F. Groenen, S. Winsberg, O. Rodriguez and E. Diday (2006). I-Scal:
#'   Multidimensional scaling of interval dissimilarities. *Computational
#'   Statistics and Data Analysis*, 51, 360--378.
#'
#' @useDynLib Tavrex
#' @useDynLib TavrexEngine, .registration = TRUE, .fixes = "C_"
#' @keywords internal
"_PACKAGE"
