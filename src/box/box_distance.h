// The box distance formula, used by every box routine.
//
// Box i covers [x_ik - h_ik, x_ik + h_ik] in dimension k. In each dimension
// the gap a - w (a = |x_ik - x_jk|, w = h_ik + h_jk) adds its square to the
// lower sum only when strictly positive, and the span w + a adds its square to
// the upper sum always. The lower and upper distances are the square roots.
#ifndef TAVREX_BOX_DISTANCE_H
#define TAVREX_BOX_DISTANCE_H

#include <cmath>
#include "host/pairs.h"

// Half-widths used as given.
struct PlainWidth {
    const double* h;
    int n;
    double operator()(int i, int k) const { return h[at(i, k, n)]; }
};

// Half-widths given by their square roots: h = s * s.
struct SquaredWidth {
    const double* s;
    int n;
    double operator()(int i, int k) const
    {
        const double v = s[at(i, k, n)];
        return v * v;
    }
};

template <class Width>
inline void boxPairDistance(const double* X, const Width& h, int n, int p,
                            int i, int j, double* lower, double* upper)
{
    double lowerSum = 0.0, upperSum = 0.0;
    for (int k = 0; k < p; k++) {
        const double a = std::fabs(X[at(i, k, n)] - X[at(j, k, n)]);
        const double w = h(i, k) + h(j, k);
        const double gap = a - w;
        if (gap > 0.0)
            lowerSum += gap * gap;
        const double span = w + a;
        upperSum += span * span;
    }
    *lower = std::sqrt(lowerSum);
    *upper = std::sqrt(upperSum);
}

// One pass over the pairs: stores the distances in both triangles when
// lowerDist is given, and returns the interval stress when lowerDiss is given
// (0 otherwise). Only entries above the diagonal of the dissimilarities are
// read; the diagonal of the distances is never written.
template <class Width>
inline double boxDistances(const double* X, const Width& h, int n, int p,
                           double* lowerDist, double* upperDist,
                           const double* lowerDiss, const double* upperDiss)
{
    double stress = 0.0;
    forEachPair(n, [&](int i, int j) {
        double L, U;
        boxPairDistance(X, h, n, p, i, j, &L, &U);
        if (lowerDist) {
            storeSym(lowerDist, n, i, j, L);
            storeSym(upperDist, n, i, j, U);
        }
        if (lowerDiss) {
            const int ij = at(i, j, n);
            stress = boxStressTerm(L, U, lowerDiss[ij], upperDiss[ij]) + stress;
        }
    });
    return stress;
}

#endif
