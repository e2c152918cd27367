#' Procrustes alignment of one configuration onto another
#'
#' Rotates, reflects, translates and (optionally) scales the configuration `X`
#' so that it lies as close as possible to `Y` in the least-squares sense.
#'
#' @param X,Y numeric matrices of the same dimensions, one row per object and
#'   one column per dimension; row `i` of `X` is matched with row `i` of `Y`.
#' @param scale `TRUE` to also find the best dilation factor; `FALSE` for a
#'   rigid motion (rotation, reflection and translation only).
#'
#' @details With \eqn{\bar x}{xbar} and \eqn{\bar y}{ybar} the column means and
#'   \eqn{X_c = X - 1\bar x'}{Xc = X - 1 xbar'}, \eqn{Y_c = Y - 1\bar y'}{Yc =
#'   Y - 1 ybar'}, the singular value decomposition \eqn{X_c' Y_c = U D
#'   V'}{t(Xc) Yc = U D t(V)} gives the orthogonal matrix \eqn{R = U V'}{R = U
#'   t(V)} that maximises \eqn{\mathrm{tr}(R' X_c' Y_c)}{trace(t(R) t(Xc)
#'   Yc)}, the scale \eqn{s = \mathrm{tr}(D) / \|X_c\|^2}{s = trace(D) /
#'   ||Xc||^2} (1 when `scale = FALSE`) and the translation \eqn{t = \bar y -
#'   s R' \bar x}{t = ybar - s t(R) xbar}. The aligned configuration is
#'   \eqn{s X R + 1 t'}{s X R + 1 t'}; `R` may include a reflection
#'   (determinant \eqn{-1}).
#'
#'   Only the centres move: a box rotated by anything but a signed permutation
#'   of the axes is no longer a box, so when aligning box solutions the result
#'   describes where the centres go; radii are multiplied by `scale`.
#'
#' @return A list with
#'   \item{X}{the aligned configuration \eqn{s X R + 1 t'}, with the dimnames
#'     of `Y`.}
#'   \item{rotation}{the orthogonal `p x p` matrix \eqn{R}.}
#'   \item{translation}{the vector \eqn{t} of length `p`.}
#'   \item{scale}{the factor \eqn{s}.}
#'   \item{residual}{the residual sum of squares \eqn{\|s X R + 1 t' - Y\|^2}.}
#'   \item{rmsd}{the root mean squared distance between matched rows,
#'     \eqn{\sqrt{\mathrm{residual} / n}}{sqrt(residual / n)}.}
#'
#' @references J. C. Gower and G. B. Dijksterhuis (2004). *Procrustes
#'   Problems*. Oxford University Press.
#'
#' @seealso [imds_jackknife()], which aligns the leave-one-out solutions with
#'   it.
#'
#' @examples
#' set.seed(1)
#' Y <- matrix(rnorm(20), 10, 2)
#' a <- pi / 5
#' R <- matrix(c(cos(a), sin(a), -sin(a), cos(a)), 2, 2)
#' X <- 0.5 * Y %*% R %*% diag(c(1, -1)) + 3    # rotated, reflected, moved
#' p <- procrustes_align(X, Y)
#' p$scale          # 2
#' p$residual       # 0 up to rounding
#'
#' # two fits of the same data from different starts
#' f1 <- imds(idiss(oils), model = "sphere")
#' f2 <- imds(idiss(oils), model = "sphere", init = "random")
#' procrustes_align(f2$conf, f1$conf, scale = FALSE)$rmsd
#' @export
procrustes_align <- function(X, Y, scale = TRUE)
{
    X <- checkRealMatrix(X, "X")
    Y <- checkRealMatrix(Y, "Y")
    if (nrow(X) < 2L)
        argError("X", "must have at least two rows")
    if (!identical(dim(X), dim(Y)))
        argError("Y", "must have the dimensions of 'X' (", nrow(X), " x ",
                 ncol(X), "), not ", nrow(Y), " x ", ncol(Y))
    scale <- checkFlag(scale, "scale")
    procrustesFit(X, Y, scale)
}

## The unchecked worker: X and Y are double matrices of the same dimensions.
procrustesFit <- function(X, Y, scale)
{
    mx <- colMeans(X)
    my <- colMeans(Y)
    Xc <- sweep(X, 2L, mx)
    Yc <- sweep(Y, 2L, my)
    sv <- svd(crossprod(Xc, Yc))
    R <- sv$u %*% t(sv$v)
    ssx <- sum(Xc^2)
    s <- if (scale && ssx > 0) sum(sv$d) / ssx else 1
    tr <- my - s * drop(mx %*% R)
    aligned <- s * X %*% R + rep(tr, each = nrow(X))
    dimnames(aligned) <- dimnames(Y)
    res <- sum((aligned - Y)^2)
    list(X = aligned, rotation = R, translation = tr, scale = s,
         residual = res, rmsd = sqrt(res / nrow(X)))
}
