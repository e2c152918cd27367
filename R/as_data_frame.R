#' The fitted shapes as a table of intervals
#'
#' Turns an interval MDS solution into interval-valued data: one row per
#' object and, for every dimension, the lower and upper coordinate of the
#' object's shape, so that the solution can be written out, analysed as
#' symbolic data or given back to [idiss()].
#'
#' @param x an object of class `"imds"`.
#' @param row.names,optional ignored (the rows are named by the objects).
#' @param centres `TRUE` (the default) to give the objects' names and centres
#'   (and the radii of spheres) before the bounds; `FALSE` for the bounds
#'   alone, a table of intervals and nothing else.
#' @param ... ignored.
#'
#' @details For a box the interval on dimension \eqn{k} is its centre minus
#'   and plus its half-width on that dimension; for a sphere it is its centre
#'   minus and plus its radius (the sphere's shadow on that axis). Half of
#'   the sum of a row's bounds on a dimension is the centre, half of their
#'   difference the half-width or radius, so [box_dist()] and
#'   [sphere_dist()] give back the fitted distances from the table.
#'
#'   Given to [idiss()], the table is read as interval data: the bounds pair
#'   up by their suffixes `_min` and `_max`, and the other columns (`name`,
#'   the centres and the radius) are skipped with a message; `centres =
#'   FALSE` leaves nothing to skip.
#'
#' @return A data frame with one row per object, named by the objects. With
#'   `centres = TRUE`: the column `name` (the object's name, a character
#'   string), the centre coordinates `D1`, `D2`, ..., for spheres the
#'   `radius`, then the bounds `D1_min`, `D1_max`, `D2_min`, `D2_max`, ...
#'   (one pair per dimension). With `centres = FALSE` the bounds alone.
#'
#' @seealso [imds()], [idiss()], [fortify.imds()] for a table ready for
#'   \pkg{ggplot2}.
#'
#' @examples
#' fit <- imds(idiss(oils), ndim = 2)
#' tab <- as.data.frame(fit)
#' tab
#' # the boxes as interval data: their own dissimilarities
#' idiss(as.data.frame(fit, centres = FALSE), scale = "none")
#'
#' sph <- as.data.frame(imds(idiss(oils), ndim = 2, model = "sphere"))
#' sph[, c("name", "D1", "D2", "radius")]
#' @export
as.data.frame.imds <- function(x, row.names = NULL, optional = FALSE, ...,
                               centres = TRUE)
{
    checkFlag(centres, "centres")
    conf <- x$conf
    sphere <- !shape(x$model)$perDimension
    ext <- if (sphere) matrix(x$radius, nrow(conf), ncol(conf))
           else x$halfwidth
    dims <- colnames(conf)
    if (is.null(dims))
        dims <- paste0("D", seq_len(ncol(conf)))
    labels <- rownames(conf)
    if (is.null(labels))
        labels <- as.character(seq_len(nrow(conf)))
    cols <- list()
    if (centres) {
        cols$name <- labels
        for (k in seq_along(dims))
            cols[[dims[k]]] <- unname(conf[, k])
        if (sphere)
            cols$radius <- unname(x$radius)
    }
    for (k in seq_along(dims)) {
        cols[[paste0(dims[k], "_min")]] <- unname(conf[, k] - ext[, k])
        cols[[paste0(dims[k], "_max")]] <- unname(conf[, k] + ext[, k])
    }
    out <- as.data.frame(cols, check.names = FALSE, stringsAsFactors = FALSE)
    rownames(out) <- labels
    out
}
