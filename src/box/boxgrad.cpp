// Gradient of the box interval stress with respect to the centres and to the
// square roots s of the half-widths (h = s^2, so half-widths stay >= 0).
//
// For object i, dimension k and partner j, with d = x_ik - x_jk, a = |d|,
// w = s_ik^2 + s_jk^2, gap = a - w, span = a + w, eL = lD - L, eU = uD - U:
//   dStress/dx_ik = 2 sum_j -sign(d) (eL max(gap, 0) / L + eU span / U)
//   dStress/ds_ik = 4 s_ik sum_j (eL max(gap, 0) / L - eU span / U)
// Every partner j != i counts, so the sum is the gradient of the stress over
// all unordered pairs.
#include <cstddef>
#include "host/exports.h"
#include "host/workspace.h"
#include "box/box_distance.h"

void boxgrad(double* grad, const double* X, const double* halfWidthRoot,
             const double* lowerDiss, const double* upperDiss,
             const int* pn, const int* pp)
{
    const int n = *pn, p = *pp;
    if (n <= 0 || p <= 0)
        return;
    const SquaredWidth h{halfWidthRoot, n};

    // Phase 1: all pair distances, once. When the two n x n matrices cannot
    // be obtained, each distance is recomputed where it is needed instead;
    // the formula is symmetric in i and j, so the result is the same.
    const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    Workspace ws(2 * nn);
    double* lowerDist = nullptr;
    double* upperDist = nullptr;
    if (ws.ok()) {
        lowerDist = ws.take(nn);
        upperDist = ws.take(nn);
        boxDistances(X, h, n, p, lowerDist, upperDist, nullptr, nullptr);
    }

    // Phase 2: per dimension, the sums over the partners j of every object
    // i. The partner loop is the outer one so that the pair matrices and the
    // dissimilarities are read down their columns; each entry still adds its
    // partners in ascending order, accumulating in place.
    const int np = n * p;
    for (int k = 0; k < p; k++) {
        double* gX = grad + k * n;
        double* gS = grad + np + k * n;
        const double* x = X + k * n;
        const double* s = halfWidthRoot + k * n;
        for (int i = 0; i < n; i++) {
            gX[i] = 0.0;
            gS[i] = 0.0;
        }
        for (int j = 0; j < n && n > 1; j++) {
            for (int i = 0; i < n; i++) {
                if (i == j)
                    continue;
                const int ij = at(i, j, n);
                double L, U;
                if (lowerDist) {
                    L = lowerDist[ij];
                    U = upperDist[ij];
                } else {
                    boxPairDistance(X, h, n, p, i < j ? i : j, i < j ? j : i, &L, &U);
                }
                const double Ld = guarded(L, kGradientGuard);
                const double Ud = guarded(U, kGradientGuard);

                const double d = x[i] - x[j];
                const double a = std::fabs(d);
                const double w = s[j] * s[j] + s[i] * s[i];
                const double gap = a - w;
                const double span = a + w;
                const double eL = lowerDiss[ij] - L;
                const double eU = upperDiss[ij] - U;

                if (gap > 0.0) {
                    gS[i] = gS[i] + (((eL + eL) * gap) * s[i]) / Ld;
                    if (d > 0.0)
                        gX[i] = gX[i] + ((-eL) * gap) / Ld;
                    else if (d < 0.0)
                        gX[i] = gX[i] + (eL * gap) / Ld;
                }
                gS[i] = gS[i] + (((eU * (-2.0)) * span) * s[i]) / Ud;
                if (d > 0.0)
                    gX[i] = gX[i] + ((-eU) * span) / Ud;
                else if (d < 0.0)
                    gX[i] = gX[i] + (eU * span) / Ud;
            }
        }
        for (int i = 0; i < n; i++) {
            gX[i] = gX[i] + gX[i];
            gS[i] = gS[i] + gS[i];
        }
    }
}
