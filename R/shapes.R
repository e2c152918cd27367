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
