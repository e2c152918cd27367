// Coefficients of the box majorization in one dimension. For a pair i < j
// with d = x_ik - x_jk, a = |d|, w = h_ik + h_jk and span s = (h_ik + a) +
// h_jk, the pair has a gap when a > w strictly (touching boxes have none) and
// its centres are apart when a > 0. The lower-dissimilarity weight is
// G = max(a - w, 0) lD. Divisions by a happen only when apart, by U and L
// only when they are positive.
#include <cmath>
#include "box/box_matrices.h"
#include "host/pairs.h"

void boxMatrices(const double* X, const double* halfWidth,
                 const double* lowerDist, const double* upperDist,
                 const double* lowerDiss, const double* upperDiss, int k,
                 const Majorization& m)
{
    const int n = m.n;
    const double* x = X + k * n;
    const double* h = halfWidth + k * n;

    assemble(m, [&](int i, int j) {
        const int ij = at(i, j, n);
        const double L = lowerDist[ij], U = upperDist[ij];
        const double lD = lowerDiss[ij], uD = upperDiss[ij];
        const double hi = h[i], hj = h[j];
        const double d = x[i] - x[j];
        const double a = std::fabs(d);
        const double w = hi + hj;
        const double s = (hi + a) + hj;
        const double gi = guarded(hi, kSolverGuard);
        const double gj = guarded(hj, kSolverGuard);
        const bool apart = a > 0.0;
        const bool gap = a > w;
        const bool lowerTerm = gap && L > 0.0;
        const double G = lowerTerm ? std::fmax(a - w, 0.0) * lD : 0.0;

        PairCoefficients c;
        c.vDiff = w / guarded(a, kSolverGuard) + 1.0;
        c.vConst = 2.0;
        c.bUpperDiss = U > 0.0 && apart ? (uD * s) / (U * a) : 0.0;
        c.bSpan = apart ? (gap ? s / a : 2.0) : 0.0;
        c.bLowerDiss = lowerTerm && apart ? G / (a * L) : 0.0;

        // The denominator terms divide by the row object's half-width.
        c.denSpan[0] = s / gi;
        c.denSpan[1] = s / gj;
        c.denPair[0] = (hj / gi + 1.0) * 2.0;
        c.denPair[1] = (hi / gj + 1.0) * 2.0;
        c.denLowerDiss[0] = lowerTerm ? G / (gi * L) : 0.0;
        c.denLowerDiss[1] = lowerTerm ? G / (gj * L) : 0.0;

        c.numUpperDiss = U > 0.0 ? (uD * s) / U : 0.0;
        c.numSpan = gap ? s : w + w;
        return c;
    });
}
