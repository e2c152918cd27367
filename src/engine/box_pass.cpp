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
//
// In one to three dimensions the pairs of a row are taken four at a time
// (see lanes.h).
#include <cmath>
#include <cstddef>

#include "engine/lanes.h"

namespace engine {

namespace {

using namespace lanes;

// One step of the portable pass in P = 1, 2, 3 dimensions: object i
// (centres xi, half-widths hi) against the four lanes, each lane's
// operations those of the vector paths below, in their order. S, gXi and
// gHi are the lanes' sums of the row.
template <int P>
TAVREX_STEP void stepLanes(const Lanes& c, std::size_t n, const double* xi,
                           const double* hi, double scale, bool grad,
                           double* S, double (*gXi)[kLanes],
                           double (*gHi)[kLanes])
{
    for (int l = 0; l < kLanes; l++) {
        const bool real = l < c.count;
        const double w = real ? c.w[l] : 0.0;
        const bool keep = w != 0.0;
        double dk[P], g[P], s[P];
        TAVREX_UNROLL
        for (int k = 0; k < P; k++) {
            dk[k] = xi[k] - (real ? c.x[l + k * n] : 0.0);
            double a = std::fabs(dk[k]);
            double wk = hi[k] + (real ? c.h[l + k * n] : 0.0);
            double gk = a - wk;
            g[k] = gk > 0.0 ? gk : 0.0;
            s[k] = a + wk;
        }
        double lowerSq = g[0] * g[0], upperSq = s[0] * s[0];
        TAVREX_UNROLL
        for (int k = 1; k < P; k++) {
            lowerSq = lowerSq + g[k] * g[k];
            upperSq = upperSq + s[k] * s[k];
        }
        double L = std::sqrt(lowerSq), U = std::sqrt(upperSq);
        double eL = (real ? c.lower[l] : 0.0) * scale - L;
        double eU = (real ? c.upper[l] : 0.0) * scale - U;
        double term = w * (eL * eL + eU * eU);
        S[l] += keep ? term : 0.0;
        if (!grad)
            continue;
        // A zero distance has zero gaps (spans): dividing by 1 instead
        // keeps the coefficients finite without a branch.
        double cL = -2.0 * w * eL / (L > 0.0 ? L : 1.0);
        double cU = -2.0 * w * eU / (U > 0.0 ? U : 1.0);
        TAVREX_UNROLL
        for (int k = 0; k < P; k++) {
            double sign = static_cast<double>(dk[k] > 0.0) -
                          static_cast<double>(dk[k] < 0.0);
            double lg = cL * g[k], us = cU * s[k];
            double tA = keep ? sign * (lg + us) : 0.0;
            double tW = keep ? us - lg : 0.0;
            gXi[k][l] += tA;
            gHi[k][l] += tW;
            if (real) {
                c.gx[l + k * n] -= tA;
                c.gh[l + k * n] += tW;
            }
        }
    }
}

// The portable pass: the pairs (i, j), i in [rowBegin, rowEnd), j > i, in
// steps of four.
template <int P>
void boxRowsLanes(const PairData& d, int rowBegin, int rowEnd, double* stress,
                  double* grad)
{
    const std::size_t n = d.n;
    double* gX = grad;
    double* gH = grad ? grad + n * P : nullptr;
    double sum = 0.0;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        const double* lowerCol = d.lower + i * n;
        const double* upperCol = d.upper + i * n;
        const double* weightCol = d.weight ? d.weight + i * n : nullptr;
        double xi[P], hi[P];
        for (int k = 0; k < P; k++) {
            xi[k] = d.X[i + k * n];
            hi[k] = d.size[i + k * n];
        }
        double S[kLanes] = {0.0, 0.0, 0.0, 0.0};
        double gXi[P][kLanes] = {}, gHi[P][kLanes] = {};
        for (std::size_t j = i + 1; j < n; j += kLanes)
            stepLanes<P>(lanesAt(d, j, lowerCol, upperCol, weightCol, gX, gH),
                         n, xi, hi, d.dissScale, grad, S, gXi, gHi);
        sum += addLanes(S);
        if (grad)
            for (int k = 0; k < P; k++) {
                gX[i + k * n] += addLanes(gXi[k]);
                gH[i + k * n] += addLanes(gHi[k]);
            }
    }
    *stress += sum;
}

// Four or more dimensions: one pair after another, object i's gradient
// entries summed apart over its partners and added when its row ends (the
// block's work space holds the gaps, spans and those sums). Only this loop
// serves them, on every processor.
void boxRowsPairwise(const PairData& d, int rowBegin, int rowEnd,
                     double* stress, double* grad, double* work)
{
    const std::size_t n = d.n;
    const int p = d.p;
    const double* X = d.X;
    const double* H = d.size;
    double* gap = work;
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

#if defined(TAVREX_LANES_SSE2)
// One step in two SSE2 registers: lanes 0-1 (half 0) and 2-3 (half 1),
// each half with its own sums, every operation that of stepLanes. Full:
// the step has four pairs.
template <int P, bool Full>
TAVREX_STEP void stepSse2(const Lanes& c, std::size_t n, const __m128d* xi,
                          const __m128d* hi, __m128d scale, bool grad,
                          __m128d* S, __m128d (*gXi)[2], __m128d (*gHi)[2])
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d minusTwo = _mm_set1_pd(-2.0);
    const __m128d absMask =
        _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const int count = Full ? kLanes : c.count;
    for (int half = 0; half < 2; half++) {
        const int o = 2 * half;  // the half's first lane
        const __m128d w = loadHalf(c.w, o, count);
        const __m128d keep = _mm_cmpneq_pd(w, zero);
        __m128d dk[P], g[P], s[P];
        TAVREX_UNROLL
        for (int k = 0; k < P; k++) {
            dk[k] = _mm_sub_pd(xi[k], loadHalf(c.x + k * n, o, count));
            __m128d a = _mm_and_pd(dk[k], absMask);
            __m128d wk = _mm_add_pd(hi[k], loadHalf(c.h + k * n, o, count));
            g[k] = _mm_max_pd(_mm_sub_pd(a, wk), zero);
            s[k] = _mm_add_pd(a, wk);
        }
        __m128d lowerSq = _mm_mul_pd(g[0], g[0]);
        __m128d upperSq = _mm_mul_pd(s[0], s[0]);
        TAVREX_UNROLL
        for (int k = 1; k < P; k++) {
            lowerSq = _mm_add_pd(lowerSq, _mm_mul_pd(g[k], g[k]));
            upperSq = _mm_add_pd(upperSq, _mm_mul_pd(s[k], s[k]));
        }
        __m128d L = _mm_sqrt_pd(lowerSq), U = _mm_sqrt_pd(upperSq);
        __m128d eL = _mm_sub_pd(_mm_mul_pd(loadHalf(c.lower, o, count), scale), L);
        __m128d eU = _mm_sub_pd(_mm_mul_pd(loadHalf(c.upper, o, count), scale), U);
        __m128d term = _mm_mul_pd(
            w, _mm_add_pd(_mm_mul_pd(eL, eL), _mm_mul_pd(eU, eU)));
        S[half] = _mm_add_pd(S[half], _mm_and_pd(keep, term));
        if (!grad)
            continue;
        // L or 1, U or 1 (see stepLanes)
        __m128d posL = _mm_cmpgt_pd(L, zero), posU = _mm_cmpgt_pd(U, zero);
        __m128d denL = _mm_or_pd(_mm_and_pd(posL, L), _mm_andnot_pd(posL, one));
        __m128d denU = _mm_or_pd(_mm_and_pd(posU, U), _mm_andnot_pd(posU, one));
        __m128d m2w = _mm_mul_pd(minusTwo, w);
        __m128d cL = _mm_div_pd(_mm_mul_pd(m2w, eL), denL);
        __m128d cU = _mm_div_pd(_mm_mul_pd(m2w, eU), denU);
        TAVREX_UNROLL
        for (int k = 0; k < P; k++) {
            __m128d sign = _mm_sub_pd(_mm_and_pd(_mm_cmpgt_pd(dk[k], zero), one),
                                      _mm_and_pd(_mm_cmplt_pd(dk[k], zero), one));
            __m128d lg = _mm_mul_pd(cL, g[k]), us = _mm_mul_pd(cU, s[k]);
            __m128d tA = _mm_and_pd(keep, _mm_mul_pd(sign, _mm_add_pd(lg, us)));
            __m128d tW = _mm_and_pd(keep, _mm_sub_pd(us, lg));
            gXi[k][half] = _mm_add_pd(gXi[k][half], tA);
            gHi[k][half] = _mm_add_pd(gHi[k][half], tW);
            double* gxj = c.gx + k * n;
            double* ghj = c.gh + k * n;
            storeHalf(gxj, o, count, _mm_sub_pd(loadHalf(gxj, o, count), tA));
            storeHalf(ghj, o, count, _mm_add_pd(loadHalf(ghj, o, count), tW));
        }
    }
}

// The pass in SSE2 registers (see boxRowsLanes).
template <int P>
void boxRowsSse2(const PairData& d, int rowBegin, int rowEnd, double* stress,
                 double* grad)
{
    const std::size_t n = d.n;
    double* gX = grad;
    double* gH = grad ? grad + n * P : nullptr;
    const __m128d zero = _mm_setzero_pd();
    const __m128d scale = _mm_set1_pd(d.dissScale);
    double sum = 0.0;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        const double* lowerCol = d.lower + i * n;
        const double* upperCol = d.upper + i * n;
        const double* weightCol = d.weight ? d.weight + i * n : nullptr;
        __m128d xi[P], hi[P];
        for (int k = 0; k < P; k++) {
            xi[k] = _mm_set1_pd(d.X[i + k * n]);
            hi[k] = _mm_set1_pd(d.size[i + k * n]);
        }
        __m128d S[2] = {zero, zero};
        __m128d gXi[P][2], gHi[P][2];
        for (int k = 0; k < P; k++)
            gXi[k][0] = gXi[k][1] = gHi[k][0] = gHi[k][1] = zero;
        std::size_t j = i + 1;
        for (; j + kLanes <= n; j += kLanes)
            stepSse2<P, true>(lanesAt(d, j, lowerCol, upperCol, weightCol, gX, gH),
                              n, xi, hi, scale, grad, S, gXi, gHi);
        if (j < n)
            stepSse2<P, false>(lanesAt(d, j, lowerCol, upperCol, weightCol, gX, gH),
                               n, xi, hi, scale, grad, S, gXi, gHi);
        sum += addHalves(S[0], S[1]);
        if (grad)
            for (int k = 0; k < P; k++) {
                gX[i + k * n] += addHalves(gXi[k][0], gXi[k][1]);
                gH[i + k * n] += addHalves(gHi[k][0], gHi[k][1]);
            }
    }
    *stress += sum;
}
#endif

#if defined(TAVREX_LANES_AVX)
// What the first half of a step (the distances, the stress, the two
// coefficients) leaves for its second (the gradient): kept in memory, two
// steps apart, so that the second half of one step runs while the square
// roots and divisions of the next are under way.
template <int P>
struct BoxHalfway {
    __m256d keep, cL, cU;
    __m256d g[P], s[P], sign[P];
};

// The first half of a step in one AVX register, every operation that of
// stepLanes. The comparisons are those of SSE2 and C++: > and < false on
// NaN, != true. The sign of d_k is built from its bits: +-1 where
// |d_k| > 0, +0 elsewhere (zero or NaN), the values stepLanes takes.
template <int P, bool Full>
__attribute__((target("avx"))) TAVREX_STEP void
frontAvx(const Lanes& c, std::size_t n, const __m256d* xi, const __m256d* hi,
         __m256d scale, bool grad, __m256d& S, BoxHalfway<P>* out)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d minusTwo = _mm256_set1_pd(-2.0);
    const __m256d signMask = _mm256_set1_pd(-0.0);
    const __m256i mask = Full ? _mm256_setzero_si256() : stepMask(c.count);
    const __m256d w = loadStep(c.w, Full, mask);
    const __m256d keep = _mm256_cmp_pd(w, zero, _CMP_NEQ_UQ);
    __m256d g[P], s[P];
    TAVREX_UNROLL
    for (int k = 0; k < P; k++) {
        const __m256d dk = _mm256_sub_pd(xi[k], loadStep(c.x + k * n, Full, mask));
        const __m256d a = _mm256_andnot_pd(signMask, dk);
        const __m256d wk = _mm256_add_pd(hi[k], loadStep(c.h + k * n, Full, mask));
        g[k] = _mm256_max_pd(_mm256_sub_pd(a, wk), zero);
        s[k] = _mm256_add_pd(a, wk);
        if (grad) {
            out->g[k] = g[k];
            out->s[k] = s[k];
            out->sign[k] = _mm256_and_pd(_mm256_cmp_pd(a, zero, _CMP_GT_OQ),
                                         _mm256_or_pd(one, _mm256_and_pd(dk, signMask)));
        }
    }
    __m256d lowerSq = _mm256_mul_pd(g[0], g[0]);
    __m256d upperSq = _mm256_mul_pd(s[0], s[0]);
    TAVREX_UNROLL
    for (int k = 1; k < P; k++) {
        lowerSq = _mm256_add_pd(lowerSq, _mm256_mul_pd(g[k], g[k]));
        upperSq = _mm256_add_pd(upperSq, _mm256_mul_pd(s[k], s[k]));
    }
    const __m256d L = _mm256_sqrt_pd(lowerSq), U = _mm256_sqrt_pd(upperSq);
    const __m256d eL = _mm256_sub_pd(_mm256_mul_pd(loadStep(c.lower, Full, mask), scale), L);
    const __m256d eU = _mm256_sub_pd(_mm256_mul_pd(loadStep(c.upper, Full, mask), scale), U);
    const __m256d term = _mm256_mul_pd(
        w, _mm256_add_pd(_mm256_mul_pd(eL, eL), _mm256_mul_pd(eU, eU)));
    S = _mm256_add_pd(S, _mm256_and_pd(keep, term));
    if (!grad)
        return;
    // L or 1, U or 1 (see stepLanes)
    const __m256d posL = _mm256_cmp_pd(L, zero, _CMP_GT_OQ);
    const __m256d posU = _mm256_cmp_pd(U, zero, _CMP_GT_OQ);
    const __m256d denL = _mm256_or_pd(_mm256_and_pd(posL, L), _mm256_andnot_pd(posL, one));
    const __m256d denU = _mm256_or_pd(_mm256_and_pd(posU, U), _mm256_andnot_pd(posU, one));
    const __m256d m2w = _mm256_mul_pd(minusTwo, w);
    out->keep = keep;
    out->cL = _mm256_div_pd(_mm256_mul_pd(m2w, eL), denL);
    out->cU = _mm256_div_pd(_mm256_mul_pd(m2w, eU), denU);
}

// The second half of a step: the pairs' gradient terms, added to object
// i's lanes and to the partners.
template <int P, bool Full>
__attribute__((target("avx"))) TAVREX_STEP void
backAvx(const Lanes& c, std::size_t n, const BoxHalfway<P>& h, __m256d* gXi,
        __m256d* gHi)
{
    const __m256i mask = Full ? _mm256_setzero_si256() : stepMask(c.count);
    TAVREX_UNROLL
    for (int k = 0; k < P; k++) {
        const __m256d lg = _mm256_mul_pd(h.cL, h.g[k]), us = _mm256_mul_pd(h.cU, h.s[k]);
        const __m256d tA =
            _mm256_and_pd(h.keep, _mm256_mul_pd(h.sign[k], _mm256_add_pd(lg, us)));
        const __m256d tW = _mm256_and_pd(h.keep, _mm256_sub_pd(us, lg));
        gXi[k] = _mm256_add_pd(gXi[k], tA);
        gHi[k] = _mm256_add_pd(gHi[k], tW);
        double* gxj = c.gx + k * n;
        double* ghj = c.gh + k * n;
        storeStep(gxj, Full, mask, _mm256_sub_pd(loadStep(gxj, Full, mask), tA));
        storeStep(ghj, Full, mask, _mm256_add_pd(loadStep(ghj, Full, mask), tW));
    }
}

// Object i's 2P gradient sums of a row (its lanes gXi, gHi) added to the
// gradient, four registers at a time. (The stress's sum is added apart, by
// the one instruction sequence that serves the stress alone too.)
template <int P>
__attribute__((target("avx"))) TAVREX_STEP void
addGradientRow(std::size_t i, std::size_t n, const __m256d* gXi, const __m256d* gHi,
               double* gX, double* gH)
{
    const __m256d zero = _mm256_setzero_pd();
    double sums[2 * kLanes];
    if (P == 3) {
        addRegisters(gXi[0], gXi[1], gXi[2], gHi[0], sums);
        addRegisters(gHi[1], gHi[2], zero, zero, sums + kLanes);
    } else {
        addRegisters(gXi[0], P == 2 ? gXi[1] : gHi[0], P == 2 ? gHi[0] : zero,
                     P == 2 ? gHi[1] : zero, sums);
    }
    for (int k = 0; k < P; k++) {
        gX[i + k * n] += sums[k];
        gH[i + k * n] += sums[P + k];
    }
}

// The rows in AVX registers (see boxRowsLanes), compiled for AVX alone.
// With the gradient, the full steps of a row are pipelined: the first half
// of step q, then the second half of step q - 1. Whether there is a
// gradient is a value of the run, not of the compilation, so that the
// stress takes the same instructions either way (which NaN an addition
// passes on follows the operand order the compiler picked; a second
// compiled copy could pick another).
template <int P>
__attribute__((target("avx")))
void boxRowsAvx(const PairData& d, int rowBegin, int rowEnd, double* stress,
                double* grad)
{
    const bool withGrad = grad != nullptr;
    const std::size_t n = d.n;
    double* gX = grad;
    double* gH = withGrad ? grad + n * P : nullptr;
    const __m256d zero = _mm256_setzero_pd();
    const __m256d scale = _mm256_set1_pd(d.dissScale);
    BoxHalfway<P> half[2];
    double sum = 0.0;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        const double* lowerCol = d.lower + i * n;
        const double* upperCol = d.upper + i * n;
        const double* weightCol = d.weight ? d.weight + i * n : nullptr;
        __m256d xi[P], hi[P];
        for (int k = 0; k < P; k++) {
            xi[k] = _mm256_set1_pd(d.X[i + k * n]);
            hi[k] = _mm256_set1_pd(d.size[i + k * n]);
        }
        __m256d S = zero;
        __m256d gXi[P], gHi[P];
        for (int k = 0; k < P; k++)
            gXi[k] = gHi[k] = zero;
        auto at = [&](std::size_t j) {
            return lanesAt(d, j, lowerCol, upperCol, weightCol, gX, gH);
        };
        const std::size_t full = (n - 1 - i) / kLanes;  // full steps
        const std::size_t tail = i + 1 + kLanes * full;  // a last step's first pair
        for (std::size_t q = 0; q < full; q++) {
            const std::size_t j = i + 1 + kLanes * q;
            frontAvx<P, true>(at(j), n, xi, hi, scale, withGrad, S, &half[q & 1]);
            if (withGrad && q > 0)
                backAvx<P, true>(at(j - kLanes), n, half[(q - 1) & 1], gXi, gHi);
        }
        if (tail < n)
            frontAvx<P, false>(at(tail), n, xi, hi, scale, withGrad, S, &half[full & 1]);
        if (withGrad && full > 0)
            backAvx<P, true>(at(tail - kLanes), n, half[(full - 1) & 1], gXi, gHi);
        if (withGrad && tail < n)
            backAvx<P, false>(at(tail), n, half[full & 1], gXi, gHi);
        sum += addRegister(S);
        if (withGrad)
            addGradientRow<P>(i, n, gXi, gHi, gX, gH);
    }
    *stress += sum;
}

#endif

#if defined(TAVREX_LANES_AVX512)
// What the first half of a double step leaves for its second (see
// BoxHalfway); keep is a lane mask.
template <int P>
struct BoxHalfway8 {
    __m512d cL, cU;
    __m512d g[P], s[P], sign[P];
    __mmask8 keep;
};

// The first half of two steps (pairs j to j + 7) in one AVX-512 register,
// every operation that of stepLanes, as frontAvx takes them. count: the
// pairs (8 but in a row's last double step); Half: count <= 4.
template <int P, bool Full, bool Half = false>
TAVREX_AVX512 TAVREX_STEP void
frontAvx512(const Lanes& c, std::size_t n, const __m512d* xi, const __m512d* hi,
            __m512d scale, bool grad, __m256d& S, BoxHalfway8<P>* out)
{
    const __m512d zero = _mm512_setzero_pd();
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d minusTwo = _mm512_set1_pd(-2.0);
    const __mmask8 mask = Full ? 0xff : static_cast<__mmask8>((1u << c.count) - 1);
    const __m512d w = load8(c.w, Full, mask);
    const __mmask8 keep = _mm512_cmp_pd_mask(w, zero, _CMP_NEQ_UQ);
    __m512d g[P], s[P];
    TAVREX_UNROLL
    for (int k = 0; k < P; k++) {
        const __m512d dk = sub8(xi[k], load8(c.x + k * n, Full, mask));
        const __m512d a = _mm512_abs_pd(dk);
        const __m512d wk = add8(hi[k], load8(c.h + k * n, Full, mask));
        g[k] = max8(sub8(a, wk), zero);
        s[k] = add8(a, wk);
        if (grad) {
            out->g[k] = g[k];
            out->s[k] = s[k];
            out->sign[k] = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(a, zero, _CMP_GT_OQ),
                                               withSignOf(one, dk));
        }
    }
    __m512d lowerSq = mul8(g[0], g[0]);
    __m512d upperSq = mul8(s[0], s[0]);
    TAVREX_UNROLL
    for (int k = 1; k < P; k++) {
        lowerSq = add8(lowerSq, mul8(g[k], g[k]));
        upperSq = add8(upperSq, mul8(s[k], s[k]));
    }
    const __m512d L = sqrtSteps<Half>(lowerSq), U = sqrtSteps<Half>(upperSq);
    const __m512d eL = sub8(mul8(load8(c.lower, Full, mask), scale), L);
    const __m512d eU = sub8(mul8(load8(c.upper, Full, mask), scale), U);
    const __m512d term = mul8(w, add8(mul8(eL, eL), mul8(eU, eU)));
    S = addSteps(S, _mm512_maskz_mov_pd(keep, term));
    if (!grad)
        return;
    // L or 1, U or 1 (see stepLanes)
    const __m512d denL = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(L, zero, _CMP_GT_OQ), one, L);
    const __m512d denU = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(U, zero, _CMP_GT_OQ), one, U);
    const __m512d m2w = mul8(minusTwo, w);
    out->keep = keep;
    out->cL = divSteps<Half>(mul8(m2w, eL), denL);
    out->cU = divSteps<Half>(mul8(m2w, eU), denU);
}

// The second half of two steps (see backAvx).
template <int P, bool Full>
TAVREX_AVX512 TAVREX_STEP void
backAvx512(const Lanes& c, std::size_t n, const BoxHalfway8<P>& h, __m256d* gXi,
           __m256d* gHi)
{
    const __mmask8 mask = Full ? 0xff : static_cast<__mmask8>((1u << c.count) - 1);
    TAVREX_UNROLL
    for (int k = 0; k < P; k++) {
        const __m512d lg = mul8(h.cL, h.g[k]), us = mul8(h.cU, h.s[k]);
        const __m512d tA = _mm512_maskz_mov_pd(h.keep, mul8(h.sign[k], add8(lg, us)));
        const __m512d tW = _mm512_maskz_mov_pd(h.keep, sub8(us, lg));
        gXi[k] = addSteps(gXi[k], tA);
        gHi[k] = addSteps(gHi[k], tW);
        double* gxj = c.gx + k * n;
        double* ghj = c.gh + k * n;
        store8(gxj, Full, mask, sub8(load8(gxj, Full, mask), tA));
        store8(ghj, Full, mask, add8(load8(ghj, Full, mask), tW));
    }
}

// The rows two steps at a time in AVX-512 registers, their sums in AVX
// registers (see boxRowsAvx); a row's last double step has 1 to 7 pairs.
template <int P>
TAVREX_AVX512 void boxRowsAvx512(const PairData& d, int rowBegin, int rowEnd,
                                double* stress, double* grad)
{
    const bool withGrad = grad != nullptr;
    const std::size_t n = d.n;
    double* gX = grad;
    double* gH = withGrad ? grad + n * P : nullptr;
    const __m256d zero = _mm256_setzero_pd();
    const __m512d scale = _mm512_set1_pd(d.dissScale);
    constexpr std::size_t kStep = 2 * kLanes;
    BoxHalfway8<P> half[2];
    double sum = 0.0;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        const double* lowerCol = d.lower + i * n;
        const double* upperCol = d.upper + i * n;
        const double* weightCol = d.weight ? d.weight + i * n : nullptr;
        __m512d xi[P], hi[P];
        for (int k = 0; k < P; k++) {
            xi[k] = _mm512_set1_pd(d.X[i + k * n]);
            hi[k] = _mm512_set1_pd(d.size[i + k * n]);
        }
        __m256d S = zero;
        __m256d gXi[P], gHi[P];
        for (int k = 0; k < P; k++)
            gXi[k] = gHi[k] = zero;
        auto at = [&](std::size_t j) {
            Lanes c = lanesAt(d, j, lowerCol, upperCol, weightCol, gX, gH);
            c.count = doubleStepCount(n, j);
            return c;
        };
        const std::size_t full = (n - 1 - i) / kStep;  // full double steps
        const std::size_t tail = i + 1 + kStep * full;  // a last one's first pair
        for (std::size_t q = 0; q < full; q++) {
            const std::size_t j = i + 1 + kStep * q;
            frontAvx512<P, true>(at(j), n, xi, hi, scale, withGrad, S, &half[q & 1]);
            if (withGrad && q > 0)
                backAvx512<P, true>(at(j - kStep), n, half[(q - 1) & 1], gXi, gHi);
        }
        if (tail + kLanes < n)
            frontAvx512<P, false>(at(tail), n, xi, hi, scale, withGrad, S, &half[full & 1]);
        else if (tail < n)
            frontAvx512<P, false, true>(at(tail), n, xi, hi, scale, withGrad, S,
                                        &half[full & 1]);
        if (withGrad && full > 0)
            backAvx512<P, true>(at(tail - kStep), n, half[(full - 1) & 1], gXi, gHi);
        if (withGrad && tail < n)
            backAvx512<P, false>(at(tail), n, half[full & 1], gXi, gHi);
        sum += addRegister(S);
        if (withGrad)
            addGradientRow<P>(i, n, gXi, gHi, gX, gH);
    }
    *stress += sum;
    clearHighRegisters();
}

#endif

template <int P>
void boxRowsOn(LanePath path, const PairData& d, int rowBegin, int rowEnd,
               double* stress, double* grad)
{
    switch (path) {
#if defined(TAVREX_LANES_AVX512)
    case kLaneAvx512: boxRowsAvx512<P>(d, rowBegin, rowEnd, stress, grad); return;
#endif
#if defined(TAVREX_LANES_AVX)
    case kLaneAvx: boxRowsAvx<P>(d, rowBegin, rowEnd, stress, grad); return;
#endif
#if defined(TAVREX_LANES_SSE2)
    case kLaneSse2: boxRowsSse2<P>(d, rowBegin, rowEnd, stress, grad); return;
#endif
    default: boxRowsLanes<P>(d, rowBegin, rowEnd, stress, grad); return;
    }
}

}  // namespace

void boxBlockOn(LanePath path, const PairData& d, int rowBegin, int rowEnd,
                double* stress, double* grad, double* work)
{
    if (!lanePathAvailable(path))
        path = kLanePortable;
    switch (d.p) {
    case 1: boxRowsOn<1>(path, d, rowBegin, rowEnd, stress, grad); break;
    case 2: boxRowsOn<2>(path, d, rowBegin, rowEnd, stress, grad); break;
    case 3: boxRowsOn<3>(path, d, rowBegin, rowEnd, stress, grad); break;
    default: boxRowsPairwise(d, rowBegin, rowEnd, stress, grad, work); break;
    }
}

void boxBlock(const PairData& d, int rowBegin, int rowEnd, double* stress,
              double* grad, double* work)
{
    boxBlockOn(lanes::widestPath(), d, rowBegin, rowEnd, stress, grad, work);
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
