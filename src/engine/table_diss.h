// The dissimilarities of an interval table computed pair by pair, as
// idiss() computes them, shared by the passes that read the table (the
// stress and the cross dissimilarities of place_table.cpp, the refinement
// of refine.cpp) so that every one of them gives the same bits.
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

} // namespace engine

#endif
