// Dissimilarities computed from the data table on demand, and the interval
// stress of a configuration against them (place.h).
#include "engine/place.h"
#include "engine/table_diss.h"

#include <cmath>

#include "engine/threads.h"

namespace engine {

// Fills the m x k matrices lower and upper by columns. The inputs are by columns too, so row i of
// A starts at cA + i and steps by m, and row j of B steps by k. A pair for which rowDiss() returns
// false gets NaN in both matrices.
void tableCrossDiss(int m, int k, int q, const double* cA, const double* hA,
                    const double* cB, const double* hB, double* lower,
                    double* upper)
{
    for (int j = 0; j < k; j++)
        for (int i = 0; i < m; i++) {
            // Widened before the product, since m * k may exceed an int.
            const std::size_t at = i + static_cast<std::size_t>(j) * m;
            if (!rowDiss(q, cA + i, hA + i, m, cB + j, hB + j, k, lower + at,
                         upper + at))
                lower[at] = upper[at] = NAN;
        }
}

// Doubles of work space for tableStress(): the row-major copies, then two sums per block. With n =
// 10, p = 2, q = 3 and boxes the copies take 10 * (2 + 2 + 6) = 100. A negative npairs stands for
// all pairs and must go with a null `pairs` there, or the block counts differ.
std::size_t tableWorkLength(int n, int p, bool sphere, int q, long npairs)
{
    const std::size_t nn = n;
    const std::size_t blocks =
        npairs < 0 ? (nn + kTableRows - 1) / kTableRows
                   : (static_cast<std::size_t>(npairs) + kTablePairs - 1) /
                         kTablePairs;
    return nn * (p + (sphere ? 1 : p) + 2 * static_cast<std::size_t>(q)) +
           2 * blocks;
}

void tableStress(int n, int p, bool sphere, const double* X,
                 const double* size, int q, const double* centre,
                 const double* half, const int* pairs, long npairs,
                 int threads, double* raw, double* norm, double* work)
{
    const int ns = sphere ? 1 : p;
    const std::size_t nn = n;
    // row-major copies, so that a pair reads two short runs
    double* x = work;
    double* s = x + nn * p;
    double* c = s + nn * ns;
    double* h = c + nn * q;
    double* sums = h + nn * q;
    byRows(n, p, X, x);
    byRows(n, ns, size, s);
    byRows(n, q, centre, c);
    byRows(n, q, half, h);

    // A pair without a dissimilarity adds to neither sum, so raw and norm cover the same pairs.
    // With lo = 1, up = 3, dL = 0, dU = 5, r grows by 1 + 4 = 5 and d by 1 + 9 = 10.
    auto term = [&](int i, int j, double& r, double& d) {
        double lo, up, dL, dU;
        if (!rowDiss(q, c + i * static_cast<std::size_t>(q),
                     h + i * static_cast<std::size_t>(q), 1,
                     c + j * static_cast<std::size_t>(q),
                     h + j * static_cast<std::size_t>(q), 1, &lo, &up))
            return;
        pairDist(p, sphere, x + i * static_cast<std::size_t>(p),
                 s + i * static_cast<std::size_t>(ns),
                 x + j * static_cast<std::size_t>(p),
                 s + j * static_cast<std::size_t>(ns), &dL, &dU);
        r += (lo - dL) * (lo - dL) + (up - dU) * (up - dU);
        d += lo * lo + up * up;
    };
    const bool all = pairs == nullptr;
    const long blocks = all ? (n + kTableRows - 1) / kTableRows
                            : (npairs + kTablePairs - 1) / kTablePairs;
    auto block = [&](int b) {
        double r = 0.0, d = 0.0;
        if (all) {
            const int last = (b + 1) * kTableRows < n ? (b + 1) * kTableRows : n;
            for (int i = b * kTableRows; i < last; i++)
                for (int j = i + 1; j < n; j++)
                    term(i, j, r, d);
        } else {
            const long from = static_cast<long>(b) * kTablePairs;
            const long to = from + kTablePairs < npairs ? from + kTablePairs
                                                        : npairs;
            // `pairs` holds zero-based indices by columns: all first objects, then all second
            // ones.
            for (long k = from; k < to; k++)
                term(pairs[k], pairs[k + npairs], r, d);
        }
        // Each block writes only its own two slots, so the threads share no running sum.
        sums[2 * b] = r;
        sums[2 * b + 1] = d;
    };
    runBlocks(static_cast<int>(blocks), threads, block);
    double r = 0.0, d = 0.0;
    // Added in block order after the threads are done: rounding does not depend on their number.
    for (long b = 0; b < blocks; b++) {
        r += sums[2 * b];
        d += sums[2 * b + 1];
    }
    *raw = r;
    *norm = d;
}

}  // namespace engine
