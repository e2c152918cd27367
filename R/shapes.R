## The two shapes an object can take, one entry each: everything the code
## needs to know of a shape is here, so that no other file tests its name.
##
##   code          the engine's number of the shape (enum Model in
##                 src/engine/pass.h; the two must agree)
##   sizeName      the name of the sizes in results and in a user's start
##   plural        the shapes' name on the console
##   solver        the majorization routine of the library
##   perDimension  one size per object and dimension (half-widths) rather
##                 than one per object (a radius)
##   oriented      whether the distances depend on the orientation of the
##                 axes (boxes): then the data starts are turned too, a
##                 sphere fit is a start of its own, the search turns the
##                 configuration, and a source may stretch each dimension
##                 by its own weight
##   moves         the search's kinds of move in p dimensions (SEARCH_MOVES)
##   perRadius     divides a least-squares radius into a start's size: two
##                 boxes of equal half-widths h far apart along a random
##                 unit direction e are 2 h |e|_1 longer than wide, on
##                 average 2 h meanL1Norm(p)
SHAPES <- list(
    box = list(code = 0L, sizeName = "halfwidth", plural = "boxes",
               solver = "mmBox", perDimension = TRUE, oriented = TRUE,
               moves = function(p) if (p > 1L) SEARCH_BOX_KINDS
                                   else SEARCH_KINDS,
               perRadius = function(p) meanL1Norm(p)),
    sphere = list(code = 1L, sizeName = "radius", plural = "spheres",
                  solver = "mmSph", perDimension = FALSE, oriented = FALSE,
                  moves = function(p) SEARCH_KINDS,
                  perRadius = function(p) 1))

## The entry of a shape by its name.
shape <- function(model) SHAPES[[model]]

## The dimensions of one set of sizes of n objects in p dimensions, and
## their number.
sizeDim <- function(model, n, p)
    if (shape(model)$perDimension) c(n, p) else n
sizeCount <- function(model, n, p) prod(sizeDim(model, n, p))

## A vector of sizes shaped as a fit holds them (an n x p matrix or a
## vector of n), without names.
shapeSizes <- function(model, s, n, p)
{
    if (shape(model)$perDimension) matrix(s, n, p) else s
}

## Sizes named by the objects (and the dimensions), as results give them.
namedSizes <- function(model, s, labels, dims)
{
    if (shape(model)$perDimension) structure(s, dimnames = list(labels, dims))
    else structure(as.vector(s), names = labels)
}

## Each shape's sizes stretched by the weights w of the dimensions (one
## weight for a sphere, whose stretch must be the same in every direction).
stretchSizes <- function(model, s, w)
{
    if (shape(model)$perDimension) sweep(s, 2L, w, "*") else s * w[1L]
}

## A start's sizes from least-squares radii (see modelSize()).
radiusSizes <- function(model, radius, p)
{
    h <- radius / shape(model)$perRadius(p)
    if (shape(model)$perDimension) matrix(h, length(radius), p) else h
}

## The rows of the objects other than i of a vector, matrix or array whose
## first dimension runs over the objects.
dropRows <- function(x, i)
{
    d <- length(dim(x))
    if (d <= 1L) x[-i]
    else if (d == 2L) x[-i, , drop = FALSE]
    else x[-i, , , drop = FALSE]
}

## ---- the canonical orientation of a fit ---------------------------------
##
## The stress does not change under the motions that map the model's shapes
## onto themselves, so a minimiser may end at any one of them, and which one
## depends on rounding (the same data in other units, another number of
## threads). The configuration returned is put in one frame:
##
##   translate  the centres get mean zero;
##   turn       spheres only: the principal axes of the centres, by
##              decreasing variance (a box turned is no longer a box, so
##              boxes keep their axes and these are permuted instead, by
##              decreasing variance of the centres, their sizes and any
##              weights per dimension with them);
##   reflect    each axis so that the sum of the cubed coordinates (the
##              third moment of the centres along it) is positive.
##
## The third moment is a smooth function of the centres: rounding moves it
## by rounding, so its sign changes only when it is nearly zero, and then
## (a configuration nearly symmetric along the axis) the sign is that of the
## coordinate of largest magnitude, the first object's within a relative
## ORIENT_TIE of it. The largest coordinate alone would flip whenever two
## objects on either side are nearly as far out, which is common.
ORIENT_TIE <- 1e-8

## The sign that makes column x positive by the rule above (1 for a zero
## column).
axisSign <- function(x)
{
    s3 <- sum(x^3)
    if (abs(s3) > ORIENT_TIE * sum(abs(x)^3))
        return(sign(s3))
    big <- max(abs(x))
    if (!(big > 0))
        return(1)
    sign(x[which(abs(x) >= (1 - ORIENT_TIE) * big)[1L]])
}

## The frame of centres X (n x p) for a shape: list(centre, rotation, perm,
## sign), the new centres being (X - centre) %*% rotation, then columns perm
## (rotation is the identity and perm the axes by variance for a shape whose
## distances depend on the axes; perm the identity after a turn), times
## sign.
canonicalFrame <- function(X, model)
{
    p <- ncol(X)
    centre <- colMeans(X)
    Y <- sweep(X, 2L, centre)
    if (shape(model)$oriented) {
        rotation <- diag(1, p)
        perm <- order(-colSums(Y^2))
    } else {
        rotation <- if (p > 1L) svd(Y, nu = 0L, nv = p)$v else diag(1, p)
        perm <- seq_len(p)
        Y <- Y %*% rotation
    }
    Y <- Y[, perm, drop = FALSE]
    list(centre = centre, rotation = rotation, perm = perm,
         sign = apply(Y, 2L, axisSign))
}

## A fit (list(conf, size, ...) on any scale) moved into the frame of its
## centres: the centres moved, turned, permuted and reflected; the sizes (a
## set, or a list of one set per level) permuted with the axes; weights
## per dimension (the K x p matrix cw, several sources) permuted likewise.
## The distances, and so the stress, do not change.
orientFit <- function(fit, model)
{
    f <- canonicalFrame(fit$conf, model)
    fit$conf <- inFrame(f, fit$conf, model)
    if (shape(model)$perDimension) {
        permute <- function(s) s[, f$perm, drop = FALSE]
        fit$size <- if (is.list(fit$size)) lapply(fit$size, permute)
                    else permute(fit$size)
    }
    if (!is.null(fit$cw) && ncol(fit$cw) == ncol(fit$conf) &&
        ncol(fit$cw) > 1L)
        fit$cw <- fit$cw[, f$perm, drop = FALSE]
    fit
}

## Centres X (any rows: those of the fit, or other objects) in frame f of
## canonicalFrame().
inFrame <- function(f, X, model)
{
    Y <- sweep(X, 2L, f$centre)
    if (!shape(model)$oriented)
        Y <- Y %*% f$rotation
    sweep(Y[, f$perm, drop = FALSE], 2L, f$sign, "*")
}
