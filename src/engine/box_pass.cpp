// Box pairs. For boxes i and j, in dimension k with centre difference
// d_k = x_ik - x_jk, a_k = |d_k| and joint half-width w_k = h_ik + h_jk,
// the gap g_k = max(a_k - w_k, 0) and the span s_k = a_k + w_k give the
// lower distance L = sqrt(sum g_k^2) and the upper distance
// U = sqrt(sum s_k^2). The pair's term of the stress is
//     t = w_ij ((lower_ij - L)^2 + (upper_ij - U)^2),
// and with cL = -2 w_ij (lower_ij - L) / L and cU = -2 w_ij (upper_ij - U) / U
//     dt/da_k = cL g_k + cU s_k,     dt/dw_k = -cL g_k + cU s_k.
// a_k moves with x_ik as sign(d_k) and against x_jk; w_k moves with both
// half-widths. A zero distance has zero gaps (or spans) in every dimension,
// so its coefficient is never needed.
#include <cmath>

#include "engine/pass.h"

namespace engine {

namespace {

// The pairs (i, j), i in [rowBegin, rowEnd), j > i, for P dimensions
// (P = 0: the number read at run time, with the gaps and spans in the
// block's own work space). Object i's gradient entries are summed apart
// over its partners, in order, and added when its row ends.
template <int P>
void boxRows(const PairData& d, int rowBegin, int rowEnd, double* stress,
             double* grad, double* work)
{
    const std::size_t n = d.n;
    const int p = P > 0 ? P : d.p;
    const double* X = d.X;
    const double* H = d.size;
    double local[P > 0 ? 4 * P : 1];
    double* gap = P > 0 ? local : work;
    double* span = gap + p;
    double* gXi = span + p;
    double* gHi = gXi + p;
    double* gX = grad;
    double* gH = grad ? grad + n * p : nullptr;
    const double scale = d.dissScale;
    double sum = 0.0;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        const double* lowerCol = d.lower + i * n;
        const double* upperCol = d.upper + i * n;
        const double* weightCol = d.weight ? d.weight + i * n : nullptr;
        for (int k = 0; k < p; k++)
            gXi[k] = gHi[k] = 0.0;
        for (std::size_t j = i + 1; j < n; j++) {
            double w = weightCol ? weightCol[j] : 1.0;
            if (w == 0.0)
                continue;
            double lowerSq = 0.0, upperSq = 0.0;
            for (int k = 0; k < p; k++) {
                double a = std::fabs(X[i + k * n] - X[j + k * n]);
                double wk = H[i + k * n] + H[j + k * n];
                double g = a - wk;
                g = g > 0.0 ? g : 0.0;
                gap[k] = g;
                span[k] = a + wk;
                lowerSq += g * g;
                upperSq += span[k] * span[k];
            }
            double L = std::sqrt(lowerSq), U = std::sqrt(upperSq);
            double eL = lowerCol[j] * scale - L;
            double eU = upperCol[j] * scale - U;
            sum += w * (eL * eL + eU * eU);
            if (!grad)
                continue;
            double cL = L > 0.0 ? -2.0 * w * eL / L : 0.0;
            double cU = U > 0.0 ? -2.0 * w * eU / U : 0.0;
            for (int k = 0; k < p; k++) {
                double dk = X[i + k * n] - X[j + k * n];
                double tA = cL * gap[k] + cU * span[k];
                tA = dk > 0.0 ? tA : (dk < 0.0 ? -tA : 0.0);
                double tW = cU * span[k] - cL * gap[k];
                gXi[k] += tA;
                gX[j + k * n] -= tA;
                gHi[k] += tW;
                gH[j + k * n] += tW;
            }
        }
        if (grad)
            for (int k = 0; k < p; k++) {
                gX[i + k * n] += gXi[k];
                gH[i + k * n] += gHi[k];
            }
    }
    *stress += sum;
}

}  // namespace

void boxBlock(const PairData& d, int rowBegin, int rowEnd, double* stress,
              double* grad, double* work)
{
    switch (d.p) {
    case 1: boxRows<1>(d, rowBegin, rowEnd, stress, grad, work); break;
    case 2: boxRows<2>(d, rowBegin, rowEnd, stress, grad, work); break;
    case 3: boxRows<3>(d, rowBegin, rowEnd, stress, grad, work); break;
    default: boxRows<0>(d, rowBegin, rowEnd, stress, grad, work); break;
    }
}

void boxDistanceBlock(const PairData& d, int rowBegin, int rowEnd,
                      double* lowerDist, double* upperDist)
{
    const std::size_t n = d.n;
    const int p = d.p;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        for (std::size_t j = i + 1; j < n; j++) {
            double lowerSq = 0.0, upperSq = 0.0;
            for (int k = 0; k < p; k++) {
                std::size_t ik = i + k * n, jk = j + k * n;
                double a = std::fabs(d.X[ik] - d.X[jk]);
                double wk = d.size[ik] + d.size[jk];
                double g = a - wk;
                if (g > 0.0)
                    lowerSq += g * g;
                upperSq += (wk + a) * (wk + a);
            }
            lowerDist[i + j * n] = lowerDist[j + i * n] = std::sqrt(lowerSq);
            upperDist[i + j * n] = upperDist[j + i * n] = std::sqrt(upperSq);
        }
    }
}

}  // namespace engine
