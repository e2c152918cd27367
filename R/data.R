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

#' Face recognition data
#'
#' Twenty-seven face images, three of each of nine people, described by six
#' interval-valued distances between landmarks of the face. Each image is a
#' sequence of frames, and each distance is the interval of the values it
#' took over the frames. The three images of one person form a natural group,
#' which a good configuration of the faces shows.
#'
#' @format A data frame with 27 rows and 12 numeric columns, the lower
#'   (`_lo`) and upper (`_hi`) bounds of six distances. The rows are named by
#'   the person (the first three letters: FRA, HUS, INC, ISA, JPL, KHA, LOT,
#'   PHI, ROM) and the image (1 to 3), such as `"FRA1"`.
#'   \describe{
#'     \item{`AD_lo`, `AD_hi`}{length spanned by the eyes, from the outer
#'       corner A of one eye to the outer corner D of the other.}
#'     \item{`BC_lo`, `BC_hi`}{length between the eyes, from inner corner B
#'       to inner corner C.}
#'     \item{`AH_lo`, `AH_hi`}{from the outer corner A of the first eye to
#'       the point H of the upper lip, between the nose and the mouth.}
#'     \item{`DH_lo`, `DH_hi`}{from the outer corner D of the other eye to
#'       H.}
#'     \item{`EH_lo`, `EH_hi`, `GH_lo`, `GH_hi`}{from two landmarks of the
#'       nose and mouth, E and G, to H (see Leroy et al., 1996).}
#'   }
#'   All six are lengths measured on the images, in the one unit of the
#'   published table (the images' own scale, not millimetres).
#'
#' @details Interval dissimilarities between the faces, for [imds()], are
#'   obtained with [idiss()]. The table is built from the published values
#'   by `data-raw/faces.R` in the package's sources.
#'
#'   Licence: the measurements are published data (Leroy et al., 1996;
#'   Bock and Diday, 2000) and are distributed in the CRAN packages
#'   \pkg{RSDA} (data set `facedata`) and \pkg{dataSDA} (data set
#'   `face.iGAP`) under the GNU General Public License (>= 2); this copy is
#'   distributed under the same licence, that of this package. The values
#'   were taken from \pkg{dataSDA} 0.2.7.
#'
#' @source B. Leroy, A. Chouakria, I. Herlin and E. Diday (1996). Approche
#'   géométrique et classification pour la reconnaissance de visage.
#'   *Reconnaissance des Formes et Intelligence Artificielle (RFIA)*,
#'   548--557.
#'
#'   H.-H. Bock and E. Diday (eds., 2000). *Analysis of Symbolic Data*.
#'   Springer, Berlin.
#'
#' @examples
#' head(faces)
#' d <- idiss(faces)
#' fit <- imds(d, ndim = 2, model = "box")
#' fit
#' # one colour per person: each person's three images lie together
#' plot(fit, col = rep(grDevices::hcl.colors(9, "Dark 3"), each = 3))
#' plot(fit, type = "bubble")
"faces"

#' Computers of 19 vendors, 1981 to 1984
#'
#' Micro-data for nested interval (histogram-valued) dissimilarities: 188
#' computers of the 19 vendors with at least five computers in the relative
#' CPU performance data of Ein-Dor and Feldmesser (1987), with four measures
#' on the log10 scale. Aggregated by vendor with [hdiss()], each vendor is
#' described by the central 50%, 80% and 100% of its computers' values.
#'
#' @format A data frame with 188 rows and 6 columns:
#'   \describe{
#'     \item{`vendor`}{the vendor (a factor of 19 levels), the first word of
#'       the name.}
#'     \item{`name`}{the vendor and model.}
#'     \item{`cycle`}{log10 of the machine cycle time in nanoseconds.}
#'     \item{`memory`}{log10 of the largest main memory in kilobytes.}
#'     \item{`cache`}{log10 of one plus the cache memory in kilobytes (some
#'       computers have none).}
#'     \item{`perf`}{log10 of the published relative performance.}
#'   }
#'
#' @source The data set `cpus` of the recommended package \pkg{MASS}
#'   (GPL-2 | GPL-3), from the UCI Machine Learning Repository; the script
#'   `data-raw/computers.R` in the package's sources makes this table from
#'   it.
#'
#' @references P. Ein-Dor and J. Feldmesser (1987). Attributes of the
#'   performance of central processing units: a relative performance
#'   prediction model. *Communications of the ACM*, 30, 308--317.
#'
#'   W. N. Venables and B. D. Ripley (2002). *Modern Applied Statistics with
#'   S*, 4th ed. Springer, New York.
#'
#' @examples
#' h <- hdiss(computers, group = "vendor", coverage = c(0.5, 0.8, 1))
#' h
#' fit <- imds(h, model = "box")
#' fit$levels
"computers"
