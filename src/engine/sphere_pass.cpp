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
// One step in one AVX register, every operation that of stepLanes. The
// comparisons are those of SSE2 and C++: > false on NaN, != true.
template <int P, bool Full>
__attribute__((target("avx"))) TAVREX_STEP void
stepAvx(const Lanes& c, std::size_t n, const __m256d* xi, __m256d ri,
        __m256d scale, bool grad, __m256d& S, __m256d* gXi, __m256d& gRi)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d minusTwo = _mm256_set1_pd(-2.0);
    const __m256i mask = Full ? _mm256_setzero_si256() : stepMask(c.count);
    const __m256d w = loadStep(c.w, Full, mask);
    const __m256d keep = _mm256_cmp_pd(w, zero, _CMP_NEQ_UQ);
    __m256d diff[P];
    TAVREX_UNROLL
    for (int k = 0; k < P; k++)
        diff[k] = _mm256_sub_pd(xi[k], loadStep(c.x + k * n, Full, mask));
    __m256d cSq = _mm256_mul_pd(diff[0], diff[0]);
    TAVREX_UNROLL
    for (int k = 1; k < P; k++)
        cSq = _mm256_add_pd(cSq, _mm256_mul_pd(diff[k], diff[k]));
    __m256d cd = _mm256_sqrt_pd(cSq);
    __m256d rs = _mm256_add_pd(ri, loadStep(c.h, Full, mask));
    __m256d gap = _mm256_sub_pd(cd, rs);
    __m256d apart = _mm256_cmp_pd(gap, zero, _CMP_GT_OQ);
    __m256d L = _mm256_and_pd(apart, gap);
    __m256d U = _mm256_add_pd(cd, rs);
    __m256d eL = _mm256_sub_pd(_mm256_mul_pd(loadStep(c.lower, Full, mask), scale), L);
    __m256d eU = _mm256_sub_pd(_mm256_mul_pd(loadStep(c.upper, Full, mask), scale), U);
    __m256d term = _mm256_mul_pd(
        w, _mm256_add_pd(_mm256_mul_pd(eL, eL), _mm256_mul_pd(eU, eU)));
    S = _mm256_add_pd(S, _mm256_and_pd(keep, term));
    if (!grad)
        return;
    __m256d eLa = _mm256_and_pd(apart, eL);
    __m256d m2w = _mm256_mul_pd(minusTwo, w);
    __m256d tC = _mm256_mul_pd(m2w, _mm256_add_pd(eU, eLa));
    __m256d tR = _mm256_and_pd(keep, _mm256_mul_pd(m2w, _mm256_sub_pd(eU, eLa)));
    gRi = _mm256_add_pd(gRi, tR);
    storeStep(c.gh, Full, mask, _mm256_add_pd(loadStep(c.gh, Full, mask), tR));
    __m256d pos = _mm256_cmp_pd(cd, zero, _CMP_GT_OQ);
    __m256d along = _mm256_and_pd(keep, pos);
    __m256d den = _mm256_or_pd(_mm256_and_pd(pos, cd), _mm256_andnot_pd(pos, one));
    __m256d f = _mm256_div_pd(tC, den);
    TAVREX_UNROLL
    for (int k = 0; k < P; k++) {
        __m256d t = _mm256_and_pd(along, _mm256_mul_pd(f, diff[k]));
        gXi[k] = _mm256_add_pd(gXi[k], t);
        double* gxj = c.gx + k * n;
        storeStep(gxj, Full, mask, _mm256_sub_pd(loadStep(gxj, Full, mask), t));
    }
}

// The pass in AVX registers (see sphereRowsLanes), compiled for AVX alone.
template <int P>
__attribute__((target("avx")))
void sphereRowsAvx(const PairData& d, int rowBegin, int rowEnd, double* stress,
                   double* grad)
{
    const std::size_t n = d.n;
    double* gX = grad;
    double* gR = grad ? grad + n * P : nullptr;
    const __m256d zero = _mm256_setzero_pd();
    const __m256d scale = _mm256_set1_pd(d.dissScale);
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
        std::size_t j = i + 1;
        for (; j + kLanes <= n; j += kLanes)
            stepAvx<P, true>(lanesAt(d, j, lowerCol, upperCol, weightCol, gX, gR),
                             n, xi, ri, scale, grad, S, gXi, gRi);
        if (j < n)
            stepAvx<P, false>(lanesAt(d, j, lowerCol, upperCol, weightCol, gX, gR),
                              n, xi, ri, scale, grad, S, gXi, gRi);
        sum += addRegister(S);
        if (grad) {
            for (int k = 0; k < P; k++)
                gX[i + k * n] += addRegister(gXi[k]);
            gR[i] += addRegister(gRi);
        }
    }
    *stress += sum;
}
#endif

template <int P>
void sphereRowsOn(LanePath path, const PairData& d, int rowBegin, int rowEnd,
                  double* stress, double* grad)
{
    switch (path) {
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
