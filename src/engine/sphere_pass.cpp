// Sphere pairs. With centre distance c, radii r_i, r_j and r = r_i + r_j,
// the lower distance is L = max(c - r, 0) and the upper U = c + r. The
// pair's term t = w_ij ((lower_ij - L)^2 + (upper_ij - U)^2) has, with
// eL = lower_ij - L and eU = upper_ij - U, and eL counted only while L > 0
// (L is constant where the spheres overlap),
//     dt/dc = -2 w_ij (eU + eL),    dt/dr_i = dt/dr_j = -2 w_ij (eU - eL),
// and c moves with x_ik as (x_ik - x_jk) / c. Coincident centres have zero
// differences, so the division is skipped there.
//
// In one to three dimensions the pairs of a row are taken four at a time
// (see lanes.h).
#include <cmath>
#include <cstddef>

#include "engine/lanes.h"

namespace engine {

namespace {

using namespace lanes;

inline double centreDistance(const PairData& d, std::size_t i, std::size_t j)
{
    const std::size_t n = d.n;
    double s = 0.0;
    for (int k = 0; k < d.p; k++) {
        double diff = d.X[i + k * n] - d.X[j + k * n];
        s += diff * diff;
    }
    return std::sqrt(s);
}

// One step of the portable pass in P = 1, 2, 3 dimensions: object i
// (centre xi, radius ri) against the four lanes, each lane's operations
// those of the vector paths below, in their order. S, gXi and gRi are the
// lanes' sums of the row.
template <int P>
TAVREX_STEP void stepLanes(const Lanes& c, std::size_t n, const double* xi,
                           double ri, double scale, bool grad, double* S,
                           double (*gXi)[kLanes], double* gRi)
{
    for (int l = 0; l < kLanes; l++) {
        const bool real = l < c.count;
        const double w = real ? c.w[l] : 0.0;
        const bool keep = w != 0.0;
        double diff[P];
        TAVREX_UNROLL
        for (int k = 0; k < P; k++)
            diff[k] = xi[k] - (real ? c.x[l + k * n] : 0.0);
        double cSq = diff[0] * diff[0];
        TAVREX_UNROLL
        for (int k = 1; k < P; k++)
            cSq = cSq + diff[k] * diff[k];
        double cd = std::sqrt(cSq);
        double rs = ri + (real ? c.h[l] : 0.0);
        double gap = cd - rs;
        bool apart = gap > 0.0;
        double L = apart ? gap : 0.0;
        double U = cd + rs;
        double eL = (real ? c.lower[l] : 0.0) * scale - L;
        double eU = (real ? c.upper[l] : 0.0) * scale - U;
        double term = w * (eL * eL + eU * eU);
        S[l] += keep ? term : 0.0;
        if (!grad)
            continue;
        // eL counts only while the spheres are apart
        double eLa = apart ? eL : 0.0;
        double m2w = -2.0 * w;
        double tC = m2w * (eU + eLa);
        double tR = keep ? m2w * (eU - eLa) : 0.0;
        gRi[l] += tR;
        if (real)
            c.gh[l] += tR;
        // Coincident centres: no centre term. Dividing by 1 there keeps f
        // finite, and the term is selected away, not multiplied by 0.
        bool along = keep && cd > 0.0;
        double f = tC / (cd > 0.0 ? cd : 1.0);
        TAVREX_UNROLL
        for (int k = 0; k < P; k++) {
            double t = along ? f * diff[k] : 0.0;
            gXi[k][l] += t;
            if (real)
                c.gx[l + k * n] -= t;
        }
    }
}

// The portable pass: the pairs (i, j), i in [rowBegin, rowEnd), j > i, in
// steps of four.
template <int P>
void sphereRowsLanes(const PairData& d, int rowBegin, int rowEnd,
                     double* stress, double* grad)
{
    const std::size_t n = d.n;
    double* gX = grad;
    double* gR = grad ? grad + n * P : nullptr;
    double sum = 0.0;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        const double* lowerCol = d.lower + i * n;
        const double* upperCol = d.upper + i * n;
        const double* weightCol = d.weight ? d.weight + i * n : nullptr;
        double xi[P];
        for (int k = 0; k < P; k++)
            xi[k] = d.X[i + k * n];
        const double ri = d.size[i];
        double S[kLanes] = {0.0, 0.0, 0.0, 0.0};
        double gXi[P][kLanes] = {}, gRi[kLanes] = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t j = i + 1; j < n; j += kLanes)
            stepLanes<P>(lanesAt(d, j, lowerCol, upperCol, weightCol, gX, gR),
                         n, xi, ri, d.dissScale, grad, S, gXi, gRi);
        sum += addLanes(S);
        if (grad) {
            for (int k = 0; k < P; k++)
                gX[i + k * n] += addLanes(gXi[k]);
            gR[i] += addLanes(gRi);
        }
    }
    *stress += sum;
}

// Four or more dimensions: one pair after another, on every processor.
void sphereRowsPairwise(const PairData& d, int rowBegin, int rowEnd,
                        double* stress, double* grad)
{
    const std::size_t n = d.n;
    const int p = d.p;
    const double* X = d.X;
    const double* r = d.size;
    double* gX = grad;
    double* gR = grad ? grad + n * p : nullptr;
    double sum = 0.0;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        const double* lowerCol = d.lower + i * n;
        const double* upperCol = d.upper + i * n;
        const double* weightCol = d.weight ? d.weight + i * n : nullptr;
        for (std::size_t j = i + 1; j < n; j++) {
            double w = weightCol ? weightCol[j] : 1.0;
            if (w == 0.0)
                continue;
            double c = centreDistance(d, i, j);
            double rs = r[i] + r[j];
            double L = c - rs;
            bool apart = L > 0.0;
            if (!apart)
                L = 0.0;
            double U = c + rs;
            double eL = lowerCol[j] * d.dissScale - L;
            double eU = upperCol[j] * d.dissScale - U;
            sum += w * (eL * eL + eU * eU);
            if (!grad)
                continue;
            double tC = -2.0 * w * (apart ? eU + eL : eU);
            double tR = -2.0 * w * (apart ? eU - eL : eU);
            gR[i] += tR;
            gR[j] += tR;
            if (c > 0.0) {
                double f = tC / c;
                for (int k = 0; k < p; k++) {
                    std::size_t ik = i + k * n, jk = j + k * n;
                    double t = f * (X[ik] - X[jk]);
                    gX[ik] += t;
                    gX[jk] -= t;
                }
            }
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
                          __m128d ri, __m128d scale, bool grad, __m128d* S,
                          __m128d (*gXi)[2], __m128d* gRi)
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d minusTwo = _mm_set1_pd(-2.0);
    const int count = Full ? kLanes : c.count;
    for (int half = 0; half < 2; half++) {
        const int o = 2 * half;  // the half's first lane
        const __m128d w = loadHalf(c.w, o, count);
        const __m128d keep = _mm_cmpneq_pd(w, zero);
        __m128d diff[P];
        TAVREX_UNROLL
        for (int k = 0; k < P; k++)
            diff[k] = _mm_sub_pd(xi[k], loadHalf(c.x + k * n, o, count));
        __m128d cSq = _mm_mul_pd(diff[0], diff[0]);
        TAVREX_UNROLL
        for (int k = 1; k < P; k++)
            cSq = _mm_add_pd(cSq, _mm_mul_pd(diff[k], diff[k]));
        __m128d cd = _mm_sqrt_pd(cSq);
        __m128d rs = _mm_add_pd(ri, loadHalf(c.h, o, count));
        __m128d gap = _mm_sub_pd(cd, rs);
        __m128d apart = _mm_cmpgt_pd(gap, zero);
        __m128d L = _mm_and_pd(apart, gap);
        __m128d U = _mm_add_pd(cd, rs);
        __m128d eL = _mm_sub_pd(_mm_mul_pd(loadHalf(c.lower, o, count), scale), L);
        __m128d eU = _mm_sub_pd(_mm_mul_pd(loadHalf(c.upper, o, count), scale), U);
        __m128d term = _mm_mul_pd(
            w, _mm_add_pd(_mm_mul_pd(eL, eL), _mm_mul_pd(eU, eU)));
        S[half] = _mm_add_pd(S[half], _mm_and_pd(keep, term));
        if (!grad)
            continue;
        __m128d eLa = _mm_and_pd(apart, eL);
        __m128d m2w = _mm_mul_pd(minusTwo, w);
        __m128d tC = _mm_mul_pd(m2w, _mm_add_pd(eU, eLa));
        __m128d tR = _mm_and_pd(keep, _mm_mul_pd(m2w, _mm_sub_pd(eU, eLa)));
        gRi[half] = _mm_add_pd(gRi[half], tR);
        storeHalf(c.gh, o, count, _mm_add_pd(loadHalf(c.gh, o, count), tR));
        // cd or 1 (see stepLanes)
        __m128d pos = _mm_cmpgt_pd(cd, zero);
        __m128d along = _mm_and_pd(keep, pos);
        __m128d den = _mm_or_pd(_mm_and_pd(pos, cd), _mm_andnot_pd(pos, one));
        __m128d f = _mm_div_pd(tC, den);
        TAVREX_UNROLL
        for (int k = 0; k < P; k++) {
            __m128d t = _mm_and_pd(along, _mm_mul_pd(f, diff[k]));
            gXi[k][half] = _mm_add_pd(gXi[k][half], t);
            double* gxj = c.gx + k * n;
            storeHalf(gxj, o, count, _mm_sub_pd(loadHalf(gxj, o, count), t));
        }
    }
}

// The pass in SSE2 registers (see sphereRowsLanes).
template <int P>
void sphereRowsSse2(const PairData& d, int rowBegin, int rowEnd,
                    double* stress, double* grad)
{
    const std::size_t n = d.n;
    double* gX = grad;
    double* gR = grad ? grad + n * P : nullptr;
    const __m128d zero = _mm_setzero_pd();
    const __m128d scale = _mm_set1_pd(d.dissScale);
    double sum = 0.0;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        const double* lowerCol = d.lower + i * n;
        const double* upperCol = d.upper + i * n;
        const double* weightCol = d.weight ? d.weight + i * n : nullptr;
        __m128d xi[P];
        for (int k = 0; k < P; k++)
            xi[k] = _mm_set1_pd(d.X[i + k * n]);
        const __m128d ri = _mm_set1_pd(d.size[i]);
        __m128d S[2] = {zero, zero}, gRi[2] = {zero, zero};
        __m128d gXi[P][2];
        for (int k = 0; k < P; k++)
            gXi[k][0] = gXi[k][1] = zero;
        std::size_t j = i + 1;
        for (; j + kLanes <= n; j += kLanes)
            stepSse2<P, true>(lanesAt(d, j, lowerCol, upperCol, weightCol, gX, gR),
                              n, xi, ri, scale, grad, S, gXi, gRi);
        if (j < n)
            stepSse2<P, false>(lanesAt(d, j, lowerCol, upperCol, weightCol, gX, gR),
                               n, xi, ri, scale, grad, S, gXi, gRi);
        sum += addHalves(S[0], S[1]);
        if (grad) {
            for (int k = 0; k < P; k++)
                gX[i + k * n] += addHalves(gXi[k][0], gXi[k][1]);
            gR[i] += addHalves(gRi[0], gRi[1]);
        }
    }
    *stress += sum;
}
#endif

#if defined(TAVREX_LANES_AVX)
// What the first half of a step (the distances, the stress, the radius term
// and the centre coefficient) leaves for its second (the gradient): kept in
// memory, two steps apart, so that the second half of one step runs while
// the square root and the division of the next are under way.
template <int P>
struct SphereHalfway {
    __m256d tR, f, along;
    __m256d diff[P];
};

// The first half of a step in one AVX register, every operation that of
// stepLanes. The comparisons are those of SSE2 and C++: > false on NaN,
// != true.
template <int P, bool Full>
__attribute__((target("avx"))) TAVREX_STEP void
frontAvx(const Lanes& c, std::size_t n, const __m256d* xi, __m256d ri,
         __m256d scale, bool grad, __m256d& S, SphereHalfway<P>* out)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d minusTwo = _mm256_set1_pd(-2.0);
    const __m256i mask = Full ? _mm256_setzero_si256() : stepMask(c.count);
    const __m256d w = loadStep(c.w, Full, mask);
    const __m256d keep = _mm256_cmp_pd(w, zero, _CMP_NEQ_UQ);
    __m256d diff[P];
    TAVREX_UNROLL
    for (int k = 0; k < P; k++) {
        diff[k] = _mm256_sub_pd(xi[k], loadStep(c.x + k * n, Full, mask));
        if (grad)
            out->diff[k] = diff[k];
    }
    __m256d cSq = _mm256_mul_pd(diff[0], diff[0]);
    TAVREX_UNROLL
    for (int k = 1; k < P; k++)
        cSq = _mm256_add_pd(cSq, _mm256_mul_pd(diff[k], diff[k]));
    const __m256d cd = _mm256_sqrt_pd(cSq);
    const __m256d rs = _mm256_add_pd(ri, loadStep(c.h, Full, mask));
    const __m256d gap = _mm256_sub_pd(cd, rs);
    const __m256d apart = _mm256_cmp_pd(gap, zero, _CMP_GT_OQ);
    const __m256d L = _mm256_and_pd(apart, gap);
    const __m256d U = _mm256_add_pd(cd, rs);
    const __m256d eL = _mm256_sub_pd(_mm256_mul_pd(loadStep(c.lower, Full, mask), scale), L);
    const __m256d eU = _mm256_sub_pd(_mm256_mul_pd(loadStep(c.upper, Full, mask), scale), U);
    const __m256d term = _mm256_mul_pd(
        w, _mm256_add_pd(_mm256_mul_pd(eL, eL), _mm256_mul_pd(eU, eU)));
    S = _mm256_add_pd(S, _mm256_and_pd(keep, term));
    if (!grad)
        return;
    const __m256d eLa = _mm256_and_pd(apart, eL);
    const __m256d m2w = _mm256_mul_pd(minusTwo, w);
    const __m256d tC = _mm256_mul_pd(m2w, _mm256_add_pd(eU, eLa));
    out->tR = _mm256_and_pd(keep, _mm256_mul_pd(m2w, _mm256_sub_pd(eU, eLa)));
    // cd or 1 (see stepLanes)
    const __m256d pos = _mm256_cmp_pd(cd, zero, _CMP_GT_OQ);
    out->along = _mm256_and_pd(keep, pos);
    const __m256d den = _mm256_or_pd(_mm256_and_pd(pos, cd), _mm256_andnot_pd(pos, one));
    out->f = _mm256_div_pd(tC, den);
}

// The second half of a step: the pairs' gradient terms, added to object
// i's lanes and to the partners.
template <int P, bool Full>
__attribute__((target("avx"))) TAVREX_STEP void
backAvx(const Lanes& c, std::size_t n, const SphereHalfway<P>& h, __m256d* gXi,
        __m256d& gRi)
{
    const __m256i mask = Full ? _mm256_setzero_si256() : stepMask(c.count);
    gRi = _mm256_add_pd(gRi, h.tR);
    storeStep(c.gh, Full, mask, _mm256_add_pd(loadStep(c.gh, Full, mask), h.tR));
    TAVREX_UNROLL
    for (int k = 0; k < P; k++) {
        const __m256d t = _mm256_and_pd(h.along, _mm256_mul_pd(h.f, h.diff[k]));
        gXi[k] = _mm256_add_pd(gXi[k], t);
        double* gxj = c.gx + k * n;
        storeStep(gxj, Full, mask, _mm256_sub_pd(loadStep(gxj, Full, mask), t));
    }
}

// Object i's P + 1 gradient sums of a row (its lanes gXi, gRi) added to
// the gradient, four registers at once. (The stress's sum is added apart,
// by the one instruction sequence that serves the stress alone too.)
template <int P>
__attribute__((target("avx"))) TAVREX_STEP void
addGradientRow(std::size_t i, std::size_t n, const __m256d* gXi, __m256d gRi,
               double* gX, double* gR)
{
    const __m256d zero = _mm256_setzero_pd();
    double sums[kLanes];
    if (P == 1)
        addRegisters(gXi[0], gRi, zero, zero, sums);
    else if (P == 2)
        addRegisters(gXi[0], gXi[P - 1], gRi, zero, sums);
    else
        addRegisters(gXi[0], gXi[1], gXi[P - 1], gRi, sums);
    for (int k = 0; k < P; k++)
        gX[i + k * n] += sums[k];
    gR[i] += sums[P];
}

// The rows in AVX registers (see sphereRowsLanes), compiled for AVX alone.
// With the gradient, the full steps of a row are pipelined: the first half
// of step q, then the second half of step q - 1. Whether there is a
// gradient is a value of the run, not of the compilation, so that the
// stress takes the same instructions either way (which NaN an addition
// passes on follows the operand order the compiler picked; a second
// compiled copy could pick another).
template <int P>
__attribute__((target("avx")))
void sphereRowsAvx(const PairData& d, int rowBegin, int rowEnd, double* stress,
                   double* grad)
{
    const bool withGrad = grad != nullptr;
    const std::size_t n = d.n;
    double* gX = grad;
    double* gR = withGrad ? grad + n * P : nullptr;
    const __m256d zero = _mm256_setzero_pd();
    const __m256d scale = _mm256_set1_pd(d.dissScale);
    SphereHalfway<P> half[2];
    double sum = 0.0;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        const double* lowerCol = d.lower + i * n;
        const double* upperCol = d.upper + i * n;
        const double* weightCol = d.weight ? d.weight + i * n : nullptr;
        __m256d xi[P];
        for (int k = 0; k < P; k++)
            xi[k] = _mm256_set1_pd(d.X[i + k * n]);
        const __m256d ri = _mm256_set1_pd(d.size[i]);
        __m256d S = zero, gRi = zero;
        __m256d gXi[P];
        for (int k = 0; k < P; k++)
            gXi[k] = zero;
        auto at = [&](std::size_t j) {
            return lanesAt(d, j, lowerCol, upperCol, weightCol, gX, gR);
        };
        const std::size_t full = (n - 1 - i) / kLanes;  // full steps
        const std::size_t tail = i + 1 + kLanes * full;  // a last step's first pair
        for (std::size_t q = 0; q < full; q++) {
            const std::size_t j = i + 1 + kLanes * q;
            frontAvx<P, true>(at(j), n, xi, ri, scale, withGrad, S, &half[q & 1]);
            if (withGrad && q > 0)
                backAvx<P, true>(at(j - kLanes), n, half[(q - 1) & 1], gXi, gRi);
        }
        if (tail < n)
            frontAvx<P, false>(at(tail), n, xi, ri, scale, withGrad, S, &half[full & 1]);
        if (withGrad && full > 0)
            backAvx<P, true>(at(tail - kLanes), n, half[(full - 1) & 1], gXi, gRi);
        if (withGrad && tail < n)
            backAvx<P, false>(at(tail), n, half[full & 1], gXi, gRi);
        sum += addRegister(S);
        if (withGrad)
            addGradientRow<P>(i, n, gXi, gRi, gX, gR);
    }
    *stress += sum;
}

#endif

#if defined(TAVREX_LANES_AVX512)
// What the first half of a double step leaves for its second (see
// SphereHalfway); along is a lane mask.
template <int P>
struct SphereHalfway8 {
    __m512d tR, f;
    __m512d diff[P];
    __mmask8 along;
};

// The first half of two steps (pairs j to j + 7) in one AVX-512 register,
// every operation that of stepLanes, as frontAvx takes them. count: the
// pairs (8 but in a row's last double step); Half: count <= 4.
template <int P, bool Full, bool Half = false>
TAVREX_AVX512 TAVREX_STEP void
frontAvx512(const Lanes& c, std::size_t n, const __m512d* xi, __m512d ri,
            __m512d scale, bool grad, __m256d& S, SphereHalfway8<P>* out)
{
    const __m512d zero = _mm512_setzero_pd();
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d minusTwo = _mm512_set1_pd(-2.0);
    const __mmask8 mask = Full ? 0xff : static_cast<__mmask8>((1u << c.count) - 1);
    const __m512d w = load8(c.w, Full, mask);
    const __mmask8 keep = _mm512_cmp_pd_mask(w, zero, _CMP_NEQ_UQ);
    __m512d diff[P];
    TAVREX_UNROLL
    for (int k = 0; k < P; k++) {
        diff[k] = sub8(xi[k], load8(c.x + k * n, Full, mask));
        if (grad)
            out->diff[k] = diff[k];
    }
    __m512d cSq = mul8(diff[0], diff[0]);
    TAVREX_UNROLL
    for (int k = 1; k < P; k++)
        cSq = add8(cSq, mul8(diff[k], diff[k]));
    const __m512d cd = sqrtSteps<Half>(cSq);
    const __m512d rs = add8(ri, load8(c.h, Full, mask));
    const __m512d gap = sub8(cd, rs);
    const __mmask8 apart = _mm512_cmp_pd_mask(gap, zero, _CMP_GT_OQ);
    const __m512d L = _mm512_maskz_mov_pd(apart, gap);
    const __m512d U = add8(cd, rs);
    const __m512d eL = sub8(mul8(load8(c.lower, Full, mask), scale), L);
    const __m512d eU = sub8(mul8(load8(c.upper, Full, mask), scale), U);
    const __m512d term = mul8(w, add8(mul8(eL, eL), mul8(eU, eU)));
    S = addSteps(S, _mm512_maskz_mov_pd(keep, term));
    if (!grad)
        return;
    const __m512d eLa = _mm512_maskz_mov_pd(apart, eL);
    const __m512d m2w = mul8(minusTwo, w);
    const __m512d tC = mul8(m2w, add8(eU, eLa));
    out->tR = _mm512_maskz_mov_pd(keep, mul8(m2w, sub8(eU, eLa)));
    // cd or 1 (see stepLanes)
    const __mmask8 pos = _mm512_cmp_pd_mask(cd, zero, _CMP_GT_OQ);
    out->along = keep & pos;
    out->f = divSteps<Half>(tC, _mm512_mask_blend_pd(pos, one, cd));
}

// The second half of two steps (see backAvx).
template <int P, bool Full>
TAVREX_AVX512 TAVREX_STEP void
backAvx512(const Lanes& c, std::size_t n, const SphereHalfway8<P>& h, __m256d* gXi,
           __m256d& gRi)
{
    const __mmask8 mask = Full ? 0xff : static_cast<__mmask8>((1u << c.count) - 1);
    gRi = addSteps(gRi, h.tR);
    store8(c.gh, Full, mask, add8(load8(c.gh, Full, mask), h.tR));
    TAVREX_UNROLL
    for (int k = 0; k < P; k++) {
        const __m512d t = _mm512_maskz_mov_pd(h.along, mul8(h.f, h.diff[k]));
        gXi[k] = addSteps(gXi[k], t);
        double* gxj = c.gx + k * n;
        store8(gxj, Full, mask, sub8(load8(gxj, Full, mask), t));
    }
}

// The rows two steps at a time in AVX-512 registers, their sums in AVX
// registers (see sphereRowsAvx); a row's last double step has 1 to 7
// pairs.
template <int P>
TAVREX_AVX512 void sphereRowsAvx512(const PairData& d, int rowBegin, int rowEnd,
                                   double* stress, double* grad)
{
    const bool withGrad = grad != nullptr;
    const std::size_t n = d.n;
    double* gX = grad;
    double* gR = withGrad ? grad + n * P : nullptr;
    const __m256d zero = _mm256_setzero_pd();
    const __m512d scale = _mm512_set1_pd(d.dissScale);
    constexpr std::size_t kStep = 2 * kLanes;
    SphereHalfway8<P> half[2];
    double sum = 0.0;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        const double* lowerCol = d.lower + i * n;
        const double* upperCol = d.upper + i * n;
        const double* weightCol = d.weight ? d.weight + i * n : nullptr;
        __m512d xi[P];
        for (int k = 0; k < P; k++)
            xi[k] = _mm512_set1_pd(d.X[i + k * n]);
        const __m512d ri = _mm512_set1_pd(d.size[i]);
        __m256d S = zero, gRi = zero;
        __m256d gXi[P];
        for (int k = 0; k < P; k++)
            gXi[k] = zero;
        auto at = [&](std::size_t j) {
            Lanes c = lanesAt(d, j, lowerCol, upperCol, weightCol, gX, gR);
            c.count = doubleStepCount(n, j);
            return c;
        };
        const std::size_t full = (n - 1 - i) / kStep;  // full double steps
        const std::size_t tail = i + 1 + kStep * full;  // a last one's first pair
        for (std::size_t q = 0; q < full; q++) {
            const std::size_t j = i + 1 + kStep * q;
            frontAvx512<P, true>(at(j), n, xi, ri, scale, withGrad, S, &half[q & 1]);
            if (withGrad && q > 0)
                backAvx512<P, true>(at(j - kStep), n, half[(q - 1) & 1], gXi, gRi);
        }
        if (tail + kLanes < n)
            frontAvx512<P, false>(at(tail), n, xi, ri, scale, withGrad, S, &half[full & 1]);
        else if (tail < n)
            frontAvx512<P, false, true>(at(tail), n, xi, ri, scale, withGrad, S,
                                        &half[full & 1]);
        if (withGrad && full > 0)
            backAvx512<P, true>(at(tail - kStep), n, half[(full - 1) & 1], gXi, gRi);
        if (withGrad && tail < n)
            backAvx512<P, false>(at(tail), n, half[full & 1], gXi, gRi);
        sum += addRegister(S);
        if (withGrad)
            addGradientRow<P>(i, n, gXi, gRi, gX, gR);
    }
    *stress += sum;
    clearHighRegisters();
}

#endif

template <int P>
void sphereRowsOn(LanePath path, const PairData& d, int rowBegin, int rowEnd,
                  double* stress, double* grad)
{
    switch (path) {
#if defined(TAVREX_LANES_AVX512)
    case kLaneAvx512: sphereRowsAvx512<P>(d, rowBegin, rowEnd, stress, grad); return;
#endif
#if defined(TAVREX_LANES_AVX)
    case kLaneAvx: sphereRowsAvx<P>(d, rowBegin, rowEnd, stress, grad); return;
#endif
#if defined(TAVREX_LANES_SSE2)
    case kLaneSse2: sphereRowsSse2<P>(d, rowBegin, rowEnd, stress, grad); return;
#endif
    default: sphereRowsLanes<P>(d, rowBegin, rowEnd, stress, grad); return;
    }
}

}  // namespace

void sphereBlockOn(LanePath path, const PairData& d, int rowBegin, int rowEnd,
                   double* stress, double* grad)
{
    if (!lanePathAvailable(path))
        path = kLanePortable;
    switch (d.p) {
    case 1: sphereRowsOn<1>(path, d, rowBegin, rowEnd, stress, grad); break;
    case 2: sphereRowsOn<2>(path, d, rowBegin, rowEnd, stress, grad); break;
    case 3: sphereRowsOn<3>(path, d, rowBegin, rowEnd, stress, grad); break;
    default: sphereRowsPairwise(d, rowBegin, rowEnd, stress, grad); break;
    }
}

void sphereBlock(const PairData& d, int rowBegin, int rowEnd, double* stress,
                 double* grad)
{
    sphereBlockOn(lanes::widestPath(), d, rowBegin, rowEnd, stress, grad);
}

void sphereDistanceBlock(const PairData& d, int rowBegin, int rowEnd,
                         double* lowerDist, double* upperDist)
{
    const std::size_t n = d.n;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        for (std::size_t j = i + 1; j < n; j++) {
            double c = centreDistance(d, i, j);
            double rs = d.size[i] + d.size[j];
            double L = c - rs;
            lowerDist[i + j * n] = lowerDist[j + i * n] = L > 0.0 ? L : 0.0;
            upperDist[i + j * n] = upperDist[j + i * n] = c + rs;
        }
    }
}

}  // namespace engine
