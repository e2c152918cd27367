#' Ichino's fats and oils data
#'
#' Eight fats and oils described by four interval-valued variables, each
#' given by its lower and upper bound. It is the classic small example of
#' interval-valued (symbolic) data.
#'
#' @format A data frame with 8 rows, named by the oils (Linseed, Perilla,
#'   Cottonseed, Sesame, Camellia, Olive, Beef tallow, Hog fat), and 8 numeric
#'   columns, the bounds of four intervals:
#'   \describe{
#'     \item{`gravity_lo`, `gravity_hi`}{specific gravity (relative density,
#'       dimensionless).}
#'     \item{`freezing_lo`, `freezing_hi`}{freezing point, in degrees
#'       Celsius.}
#'     \item{`iodine_lo`, `iodine_hi`}{iodine value, in grams of iodine
#'       absorbed by 100 g of fat.}
#'     \item{`saponification_lo`, `saponification_hi`}{saponification value,
#'       in milligrams of potassium hydroxide needed to saponify 1 g of fat.}
#'   }
#'
#' @details Each oil is the box spanned by its four intervals. Interval
#'   dissimilarities between the oils, for [imds()], are obtained with
#'   [idiss()], which puts the variables on a common scale and takes the
#'   smallest and largest Euclidean distances between the boxes.
#'
#'   One value differs between published versions of the table. The copy in
#'   the CRAN package \pkg{RSDA} (data set `oils`, citing Cazes et al., 1997)
#'   gives the freezing point of Camellia as \eqn{[-25, -15]}; this data set
#'   follows Ichino (1988) with \eqn{[-21, -15]}. Every other value agrees.
#'
#' @source M. Ichino (1988). General metrics for mixed features: the
#'   Cartesian space theory for pattern recognition. *Proceedings of the
#'   IEEE Conference on Systems, Man and Cybernetics*.
#'
#'   H.-H. Bock and E. Diday (eds., 2000). *Analysis of Symbolic Data*.
#'   Springer, Berlin. Table 13.7.
#'
#' @references P. Cazes, A. Chouakria, E. Diday and Y. Schektman (1997).
#'   Extension de l'analyse en composantes principales à des données de type
#'   intervalle. *Revue de Statistique Appliquée*, 45(3), 5--24.
#'
#' @examples
#' oils
#' # widths of the intervals
#' lo <- oils[, c(TRUE, FALSE)]
#' hi <- oils[, c(FALSE, TRUE)]
#' hi - lo
"oils"
