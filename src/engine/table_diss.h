// The dissimilarities of an interval table computed pair by pair, as
// idiss() computes them, and the distances of a configuration's pairs,
// shared by the passes that read the table (the stress and the cross
// dissimilarities of place_table.cpp, the refinement of refine.cpp) so
// that every one of them gives the same bits; and the table's layout by
// rows.
#ifndef TAVREX_ENGINE_TABLE_DISS_H
#define TAVREX_ENGINE_TABLE_DISS_H

#include <cmath>
#include <cstddef>

namespace engine {

// The lower and upper box dissimilarities of two rows of q variables
// (centres a, b and half-widths ha, hb, NaN for missing), read with
// strides sa and sb: false when no variable is shared. The sums run over
// the variables in order and are scaled by q / shared, as idiss() does.
inline bool rowDiss(int q, const double* a, const double* ha, std::size_t sa,
                    const double* b, const double* hb, std::size_t sb,
                    double* lo, double* up)
{
    double sumL = 0.0, sumU = 0.0;
    int shared = 0;
    for (int v = 0; v < q; v++) {
        const double ca = a[v * sa], cb = b[v * sb];
        const double wa = ha[v * sa], wb = hb[v * sb];
        if (std::isnan(ca) || std::isnan(cb) || std::isnan(wa) ||
            std::isnan(wb))
            continue;
        const double d = std::fabs(ca - cb);
        const double w = wa + wb;
        const double g = d - w > 0.0 ? d - w : 0.0;
        sumL += g * g;
        sumU += (d + w) * (d + w);
        shared++;
    }
    if (shared == 0)
        return false;
    *lo = std::sqrt(sumL * q / shared);
    *up = std::sqrt(sumU * q / shared);
    return true;
}

// The distances dL, dU between objects i and j of a configuration held by
// rows (centres xi, xj: p values; sizes si, sj: p half-widths, or one
// radius). Returns the distance of the centres for spheres (0 for boxes),
// which the gradient of a sphere pair needs.
inline double pairDist(int p, bool sphere, const double* xi, const double* si,
                       const double* xj, const double* sj, double* dL,
                       double* dU)
{
    if (sphere) {
        double e2 = 0.0;
        for (int k = 0; k < p; k++) {
            const double D = xi[k] - xj[k];
            e2 += D * D;
        }
        const double e = std::sqrt(e2);
        const double gap = e - si[0] - sj[0];
        *dL = gap > 0.0 ? gap : 0.0;
        *dU = e + si[0] + sj[0];
        return e;
    }
    double sumL = 0.0, sumU = 0.0;
    for (int k = 0; k < p; k++) {
        const double a = std::fabs(xi[k] - xj[k]);
        const double w = si[k] + sj[k];
        const double g = a - w > 0.0 ? a - w : 0.0;
        sumL += g * g;
        sumU += (a + w) * (a + w);
    }
    *dL = std::sqrt(sumL);
    *dU = std::sqrt(sumU);
    return 0.0;
}

// Column-major n x c (as R holds a matrix) into row-major, and back.
inline void byRows(int n, int c, const double* from, double* to)
{
    for (int i = 0; i < n; i++)
        for (int k = 0; k < c; k++)
            to[static_cast<std::size_t>(i) * c + k] =
                from[i + static_cast<std::size_t>(k) * n];
}
inline void byColumns(int n, int c, const double* from, double* to)
{
    for (int i = 0; i < n; i++)
        for (int k = 0; k < c; k++)
            to[i + static_cast<std::size_t>(k) * n] =
                from[static_cast<std::size_t>(i) * c + k];
}

} // namespace engine

#endif
