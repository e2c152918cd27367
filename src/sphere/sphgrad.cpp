// Gradient of the sphere interval stress with respect to the centres and to
// the square roots s of the radii (r = s^2), from the distances the caller
// passes. With c = centreDist(i, j), eL = lD - lower and eU = uD - upper:
//   dStress/dx_ik = sum_j -2 (x_ik - x_jk) / c (eU + eL if lower > 0, else eU)
//   dStress/ds_i  = sum_j 4 s_i (eL - eU if lower > 0, else -eU)
// Every partner j != i counts, so the sum is the gradient of the stress over
// all unordered pairs. Nothing is allocated.
#include "host/exports.h"
#include "host/pairs.h"

void sphgrad(double* grad, const double* X, const double* radiusRoot,
             const double* centreDist, const double* lowerDist,
             const double* upperDist, const double* lowerDiss,
             const double* upperDiss, const int* pn, const int* pp)
{
    const int n = *pn, p = *pp;
    // A negative p has no gradient layout (the radius block would start
    // before grad); nothing is written, as for n <= 0.
    if (n <= 0 || p < 0)
        return;
    const int np = n * p;
    for (int e = 0; e < np + n; e++)
        grad[e] = 0.0;
    if (n == 1)
        return;

    // The partner loop is the outer one so that the n x n inputs are read
    // down their columns; each entry still adds its partners in ascending
    // order, accumulating in place.
    double* gR = grad + np;
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            if (i == j)
                continue;
            const int ij = at(i, j, n);
            const double s = radiusRoot[i];
            const double c = guarded(centreDist[ij], kGradientGuard);

            const double eU = upperDiss[ij] - upperDist[ij];
            gR[i] = ((eU * (-4.0)) * s) + gR[i];

            if (lowerDist[ij] > 0.0) {
                const double eL = lowerDiss[ij] - lowerDist[ij];
                gR[i] = gR[i] + ((eL * 4.0) * s);
                for (int k = 0; k < p; k++) {
                    const int ik = at(i, k, n);
                    grad[ik] = (((eL * (-2.0)) * (X[ik] - X[at(j, k, n)])) / c)
                               + grad[ik];
                }
            }
            for (int k = 0; k < p; k++) {
                const int ik = at(i, k, n);
                grad[ik] = (((eU * (-2.0)) * (X[ik] - X[at(j, k, n)])) / c)
                           + grad[ik];
            }
        }
    }
}
