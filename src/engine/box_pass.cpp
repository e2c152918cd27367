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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
            // A zero distance has zero gaps (spans): dividing by 1 instead
            // keeps the coefficients finite without a branch.
            double cL = -2.0 * w * eL / (L > 0.0 ? L : 1.0);
            double cU = -2.0 * w * eU / (U > 0.0 ? U : 1.0);
            for (int k = 0; k < p; k++) {
                double dk = X[i + k * n] - X[j + k * n];
                double sign = static_cast<double>(dk > 0.0) -
                              static_cast<double>(dk < 0.0);
                double tA = sign * (cL * gap[k] + cU * span[k]);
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

#if defined(__SSE2__)
// dt/dx_ik (tA) and dt/dh_ik (tW) in each lane from the pair's
// coefficients cL and cU (in both lanes) and the lane's centre difference,
// gap and span: tA = sign(d) (cL g + cU s), tW = cU s - cL g. A lane whose
// difference, gap and span are zero gives zero.
inline void dimensionTerms(__m128d cL, __m128d cU, __m128d dk, __m128d gap,
                           __m128d span, __m128d& tA, __m128d& tW)
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    __m128d sign = _mm_sub_pd(_mm_and_pd(_mm_cmpgt_pd(dk, zero), one),
                              _mm_and_pd(_mm_cmplt_pd(dk, zero), one));
    __m128d lg = _mm_mul_pd(cL, gap), us = _mm_mul_pd(cU, span);
    tA = _mm_mul_pd(sign, _mm_add_pd(lg, us));
    tW = _mm_sub_pd(us, lg);
}

// The same pass for two and three dimensions, with a pair's first two
// dimensions side by side in one register (the third, if any, alone in the
// low lane of another): the gaps and spans without branches, and the two
// square roots and the two divisions of a pair each in one instruction.
// Every operation and its order are those of boxRows<P>, so the two give
// the same bits.
template <int P>
void boxRowsVector(const PairData& d, int rowBegin, int rowEnd,
                   double* stress, double* grad)
{
    static_assert(P == 2 || P == 3, "two or three dimensions");
    const std::size_t n = d.n;
    const double* X1 = d.X;
    const double* X2 = d.X + n;
    const double* X3 = d.X + 2 * n;
    const double* H1 = d.size;
    const double* H2 = d.size + n;
    const double* H3 = d.size + 2 * n;
    double* gX1 = grad;
    double* gX2 = grad ? grad + n : nullptr;
    double* gX3 = grad ? grad + 2 * n : nullptr;
    double* gH1 = grad ? grad + P * n : nullptr;
    double* gH2 = grad ? grad + (P + 1) * n : nullptr;
    double* gH3 = grad ? grad + (P + 2) * n : nullptr;
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d absMask =
        _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d scale = _mm_set1_pd(d.dissScale);
    double sum = 0.0;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        const double* lowerCol = d.lower + i * n;
        const double* upperCol = d.upper + i * n;
        const double* weightCol = d.weight ? d.weight + i * n : nullptr;
        const __m128d xi = _mm_set_pd(X2[i], X1[i]);
        const __m128d hi = _mm_set_pd(H2[i], H1[i]);
        const __m128d xi3 = P == 3 ? _mm_set_sd(X3[i]) : zero;
        const __m128d hi3 = P == 3 ? _mm_set_sd(H3[i]) : zero;
        __m128d gXi = zero, gHi = zero, gXi3 = zero, gHi3 = zero;
        for (std::size_t j = i + 1; j < n; j++) {
            double w = weightCol ? weightCol[j] : 1.0;
            if (w == 0.0)
                continue;
            // dimension k in lane k (the third in lane 0 of its own)
            __m128d dk = _mm_sub_pd(xi, _mm_set_pd(X2[j], X1[j]));
            __m128d a = _mm_and_pd(dk, absMask);
            __m128d wk = _mm_add_pd(hi, _mm_set_pd(H2[j], H1[j]));
            __m128d gap = _mm_max_pd(_mm_sub_pd(a, wk), zero);
            __m128d span = _mm_add_pd(a, wk);
            __m128d gg = _mm_mul_pd(gap, gap);
            __m128d ss = _mm_mul_pd(span, span);
            // (L^2, U^2) = (g_1^2 + g_2^2 [+ g_3^2], s_1^2 + s_2^2 [+ s_3^2])
            __m128d sq = _mm_add_pd(_mm_unpacklo_pd(gg, ss),
                                    _mm_unpackhi_pd(gg, ss));
            __m128d dk3 = zero, gap3 = zero, span3 = zero;
            if (P == 3) {
                dk3 = _mm_sub_sd(xi3, _mm_set_sd(X3[j]));
                __m128d a3 = _mm_and_pd(dk3, absMask);
                __m128d wk3 = _mm_add_sd(hi3, _mm_set_sd(H3[j]));
                gap3 = _mm_max_sd(_mm_sub_sd(a3, wk3), zero);
                span3 = _mm_add_sd(a3, wk3);
                // (g_3, s_3) side by side
                __m128d gs3 = _mm_unpacklo_pd(gap3, span3);
                sq = _mm_add_pd(sq, _mm_mul_pd(gs3, gs3));
            }
            __m128d LU = _mm_sqrt_pd(sq);
            __m128d e = _mm_sub_pd(
                _mm_mul_pd(_mm_set_pd(upperCol[j], lowerCol[j]), scale), LU);
            __m128d ee = _mm_mul_pd(e, e);
            sum += w * (_mm_cvtsd_f64(ee) +
                        _mm_cvtsd_f64(_mm_unpackhi_pd(ee, ee)));
            if (!grad)
                continue;
            __m128d positive = _mm_cmpgt_pd(LU, zero);
            __m128d den = _mm_or_pd(_mm_and_pd(positive, LU),
                                    _mm_andnot_pd(positive, one));
            __m128d c = _mm_div_pd(_mm_mul_pd(_mm_set1_pd(-2.0 * w), e), den);
            __m128d cL = _mm_unpacklo_pd(c, c), cU = _mm_unpackhi_pd(c, c);
            __m128d tA, tW;
            dimensionTerms(cL, cU, dk, gap, span, tA, tW);
            gXi = _mm_add_pd(gXi, tA);
            gHi = _mm_add_pd(gHi, tW);
            gX1[j] -= _mm_cvtsd_f64(tA);
            gX2[j] -= _mm_cvtsd_f64(_mm_unpackhi_pd(tA, tA));
            gH1[j] += _mm_cvtsd_f64(tW);
            gH2[j] += _mm_cvtsd_f64(_mm_unpackhi_pd(tW, tW));
            if (P == 3) {
                __m128d tA3, tW3;
                dimensionTerms(cL, cU, dk3, gap3, span3, tA3, tW3);
                gXi3 = _mm_add_sd(gXi3, tA3);
                gHi3 = _mm_add_sd(gHi3, tW3);
                gX3[j] -= _mm_cvtsd_f64(tA3);
                gH3[j] += _mm_cvtsd_f64(tW3);
            }
        }
        if (grad) {
            gX1[i] += _mm_cvtsd_f64(gXi);
            gX2[i] += _mm_cvtsd_f64(_mm_unpackhi_pd(gXi, gXi));
            gH1[i] += _mm_cvtsd_f64(gHi);
            gH2[i] += _mm_cvtsd_f64(_mm_unpackhi_pd(gHi, gHi));
            if (P == 3) {
                gX3[i] += _mm_cvtsd_f64(gXi3);
                gH3[i] += _mm_cvtsd_f64(gHi3);
            }
        }
    }
    *stress += sum;
}
#endif

}  // namespace

void boxBlockPortable(const PairData& d, int rowBegin, int rowEnd,
                      double* stress, double* grad, double* work)
{
    switch (d.p) {
    case 1: boxRows<1>(d, rowBegin, rowEnd, stress, grad, work); break;
    case 2: boxRows<2>(d, rowBegin, rowEnd, stress, grad, work); break;
    case 3: boxRows<3>(d, rowBegin, rowEnd, stress, grad, work); break;
    default: boxRows<0>(d, rowBegin, rowEnd, stress, grad, work); break;
    }
}

void boxBlock(const PairData& d, int rowBegin, int rowEnd, double* stress,
              double* grad, double* work)
{
#if defined(__SSE2__)
    if (d.p == 2) {
        boxRowsVector<2>(d, rowBegin, rowEnd, stress, grad);
        return;
    }
    if (d.p == 3) {
        boxRowsVector<3>(d, rowBegin, rowEnd, stress, grad);
        return;
    }
#endif
    boxBlockPortable(d, rowBegin, rowEnd, stress, grad, work);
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
