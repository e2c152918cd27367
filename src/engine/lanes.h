// What the box and sphere passes share when they take the pairs of a row
// four at a time: pair j = i + 1 + 4q + l of row i goes to lane l
// (l = 0..3), each lane sums its own share of the row in the order of q,
// and the lanes are added as (l0 + l1) + (l2 + l3) when the row ends. A
// row's last step may have 1 to 3 pairs: its other lanes are padding,
// loaded under a mask (nothing beyond the matrices is read) as 0, and
// nothing is stored for them. The portable loop, two SSE2 registers (lanes
// 0-1 and 2-3) and one AVX register do the same operations in the same
// order, so the three give the same bits; an AVX-512 register takes two
// steps of a row at once, lanes 0-3 the first and 4-7 the second, and adds
// the first's terms to the lanes' sums before the second's. No
// multiply-add is used: it would round once where the portable loop rounds
// twice (the AVX-512 arithmetic goes through the intrinsics that take a
// rounding argument, which compilers never contract).
#ifndef TAVREX_ENGINE_LANES_H
#define TAVREX_ENGINE_LANES_H

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TAVREX_LANES_SSE2 1
#endif

// AVX is chosen at run time, by functions compiled for it alone. Not on
// Windows, where GCC does not align the stack for 32-byte registers.
#if defined(TAVREX_LANES_SSE2) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#include <immintrin.h>
#define TAVREX_LANES_AVX 1
// AVX-512 (foundation and vector length: 32 registers) in 64-bit code,
// where zmm16-31 exist; TAVREX_LANES_NO_AVX512 leaves it out.
#if defined(__x86_64__) && !defined(TAVREX_LANES_NO_AVX512) && \
    !defined(TAVREX_LANES_AVX512)
#define TAVREX_LANES_AVX512 1
#endif
#endif

#include "engine/pass.h"

// The steps are inlined into their rows, and their loops over the
// dimensions unrolled, so that a step's values stay in registers.
#if defined(__GNUC__) || defined(__clang__)
#define TAVREX_STEP inline __attribute__((always_inline))
#define TAVREX_UNROLL _Pragma("GCC unroll 4")
#else
#define TAVREX_STEP inline
#define TAVREX_UNROLL
#endif

namespace engine {
namespace lanes {

constexpr int kLanes = 4;

// Weights of the pairs when there are none (as many as two steps read).
inline constexpr double kOnes[2 * kLanes] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};

// Pairs in the step of a row from pair (i, j): 4 but in the row's last.
inline int stepCount(std::size_t n, std::size_t j)
{
    const std::size_t left = n - j;
    return left < static_cast<std::size_t>(kLanes) ? static_cast<int>(left)
                                                   : kLanes;
}

// (l0 + l1) + (l2 + l3): how the lanes of a row are combined.
inline double addLanes(const double* v)
{
    return (v[0] + v[1]) + (v[2] + v[3]);
}

// The pairs (i, j), ..., (i, j + count - 1) of one step of a row: count is
// 4 but in a row's last step (1 to 3 pairs left). Lane l reads object
// j + l: dimension k of its centre at x[l + k * n], its sizes at h[l]
// (boxes: half-width k at h[l + k * n]; spheres: the radius). The lanes
// from count on are padding: pairs of weight 0 whose values all read as 0.
// Like every pair of weight 0 they are masked out, their terms exactly +0,
// and nothing is written for them.
struct Lanes {
    const double* x;
    const double* h;
    const double* lower;
    const double* upper;
    const double* w;
    double* gx;  // null without gradient
    double* gh;
    int count;
};

// The step of row i from pair (i, j); lowerCol, upperCol and weightCol
// (null: weights 1) are column i of the matrices, gX and gH the gradient's
// centres and sizes.
inline Lanes lanesAt(const PairData& d, std::size_t j, const double* lowerCol,
                     const double* upperCol, const double* weightCol,
                     double* gX, double* gH)
{
    return Lanes{d.X + j, d.size + j, lowerCol + j, upperCol + j,
                 weightCol ? weightCol + j : kOnes, gX ? gX + j : nullptr,
                 gH ? gH + j : nullptr, stepCount(d.n, j)};
}

// The widest path this build and processor take, decided once.
LanePath widestPath();

#if defined(TAVREX_LANES_SSE2)
// Lanes o and o + 1 of a step whose lanes from `count` on are padding (0).
TAVREX_STEP __m128d loadHalf(const double* v, int o, int count)
{
    return count >= o + 2 ? _mm_loadu_pd(v + o)
         : count == o + 1 ? _mm_load_sd(v + o)
                          : _mm_setzero_pd();
}

TAVREX_STEP void storeHalf(double* v, int o, int count, __m128d x)
{
    if (count >= o + 2)
        _mm_storeu_pd(v + o, x);
    else if (count == o + 1)
        _mm_store_sd(v + o, x);
}

// The sum of a row's lanes held in two halves.
inline double addHalves(__m128d lo, __m128d hi)
{
    double v[kLanes];
    _mm_storeu_pd(v, lo);
    _mm_storeu_pd(v + 2, hi);
    return addLanes(v);
}
#endif

#if defined(TAVREX_LANES_AVX)
// A step with `count` pairs loads and stores under the mask of its first
// count lanes: the 4 entries from kMaskFrom + 4 - count.
inline constexpr long long kMaskFrom[2 * kLanes] = {-1, -1, -1, -1, 0, 0, 0, 0};

__attribute__((target("avx"))) TAVREX_STEP __m256i stepMask(int count)
{
    return _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kMaskFrom + kLanes - count));
}

__attribute__((target("avx"))) TAVREX_STEP __m256d
loadStep(const double* v, bool full, __m256i mask)
{
    return full ? _mm256_loadu_pd(v) : _mm256_maskload_pd(v, mask);
}

__attribute__((target("avx"))) TAVREX_STEP void
storeStep(double* v, bool full, __m256i mask, __m256d x)
{
    if (full)
        _mm256_storeu_pd(v, x);
    else
        _mm256_maskstore_pd(v, mask, x);
}

// The sum of a row's lanes held in one register.
__attribute__((target("avx"))) inline double addRegister(__m256d x)
{
    double v[kLanes];
    _mm256_storeu_pd(v, x);
    return addLanes(v);
}

// The sums of the lanes of four registers at once, each added as
// addLanes adds them (l0 + l1) + (l2 + l3), into sums[0..3].
__attribute__((target("avx"))) TAVREX_STEP void
addRegisters(__m256d a, __m256d b, __m256d c, __m256d d, double* sums)
{
    // (a0 + a1, b0 + b1, a2 + a3, b2 + b3) and the same of c and d
    const __m256d ab = _mm256_add_pd(_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b));
    const __m256d cd = _mm256_add_pd(_mm256_unpacklo_pd(c, d), _mm256_unpackhi_pd(c, d));
    _mm256_storeu_pd(sums, _mm256_add_pd(_mm256_permute2f128_pd(ab, cd, 0x20),
                                         _mm256_permute2f128_pd(ab, cd, 0x31)));
}
#endif

#if defined(TAVREX_LANES_AVX512)
#define TAVREX_AVX512 __attribute__((target("avx512f,avx512vl")))

// The arithmetic of the AVX-512 paths: each operation rounded once, in the
// current mode (never fused with another); every lane kept (the mask of
// all eight lanes gives the plain instruction).
TAVREX_AVX512 TAVREX_STEP __m512d add8(__m512d a, __m512d b)
{
    return _mm512_maskz_add_round_pd(0xff, a, b, _MM_FROUND_CUR_DIRECTION);
}
TAVREX_AVX512 TAVREX_STEP __m512d sub8(__m512d a, __m512d b)
{
    return _mm512_maskz_sub_round_pd(0xff, a, b, _MM_FROUND_CUR_DIRECTION);
}
TAVREX_AVX512 TAVREX_STEP __m512d mul8(__m512d a, __m512d b)
{
    return _mm512_maskz_mul_round_pd(0xff, a, b, _MM_FROUND_CUR_DIRECTION);
}
TAVREX_AVX512 TAVREX_STEP __m512d div8(__m512d a, __m512d b)
{
    return _mm512_maskz_div_round_pd(0xff, a, b, _MM_FROUND_CUR_DIRECTION);
}
TAVREX_AVX512 TAVREX_STEP __m512d sqrt8(__m512d a)
{
    return _mm512_maskz_sqrt_round_pd(0xff, a, _MM_FROUND_CUR_DIRECTION);
}

// Lanes 0-3 of x (a copy of its low half, which compilers make a plain
// register read; GCC's own cast warns of an "uninitialized" operand).
TAVREX_AVX512 TAVREX_STEP __m256d low(__m512d x)
{
    __m256d r;
    std::memcpy(&r, &x, sizeof r);
    return r;
}

// max(a, b), as _mm512_max_pd (b where either is NaN).
TAVREX_AVX512 TAVREX_STEP __m512d max8(__m512d a, __m512d b)
{
    return _mm512_maskz_max_pd(0xff, a, b);
}

// x in lanes 0-3, 0 in lanes 4-7. (These and the extraction below take the
// masked forms, whose other operand is 0, not "undefined".)
TAVREX_AVX512 TAVREX_STEP __m512d widen(__m256d x)
{
    return _mm512_maskz_insertf64x4(0xff, _mm512_setzero_pd(), x, 0);
}

// The square root and the division of a double step whose pairs all lie
// in its first four lanes (Half) take an AVX register, the divider's time
// being that of the lanes it is given; the other lanes are 0.
template <bool Half>
TAVREX_AVX512 TAVREX_STEP __m512d sqrtSteps(__m512d a)
{
    return Half ? widen(_mm256_sqrt_pd(low(a))) : sqrt8(a);
}
template <bool Half>
TAVREX_AVX512 TAVREX_STEP __m512d divSteps(__m512d a, __m512d b)
{
    return Half ? widen(_mm256_div_pd(low(a), low(b)))
                : div8(a, b);
}

// Two steps from pair j: `count` pairs (8 but in a row's last), the lanes
// from count on padding, loaded as 0 and never stored.
inline int doubleStepCount(std::size_t n, std::size_t j)
{
    const std::size_t left = n - j;
    return left < static_cast<std::size_t>(2 * kLanes) ? static_cast<int>(left)
                                                       : 2 * kLanes;
}

TAVREX_AVX512 TAVREX_STEP __m512d load8(const double* v, bool full, __mmask8 mask)
{
    return full ? _mm512_loadu_pd(v) : _mm512_maskz_loadu_pd(mask, v);
}

TAVREX_AVX512 TAVREX_STEP void store8(double* v, bool full, __mmask8 mask, __m512d x)
{
    if (full)
        _mm512_storeu_pd(v, x);
    else
        _mm512_mask_storeu_pd(v, mask, x);
}

// x with the sign bit of s: +-1 from one (bitwise, exact).
TAVREX_AVX512 TAVREX_STEP __m512d withSignOf(__m512d x, __m512d s)
{
    const __m512i signBit = _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ULL));
    return _mm512_castsi512_pd(_mm512_or_si512(
        _mm512_castpd_si512(x), _mm512_and_si512(_mm512_castpd_si512(s), signBit)));
}

// The end of every AVX-512 pass: zmm16-31 set to zero. The vzeroupper the
// compiler puts at the function's exit clears the upper halves of zmm0-15
// alone, and the pass leaves its values in the other sixteen; cleared, the
// vector registers are as the SSE code that runs next in the thread (the
// host's LAPACK and BLAS) found them before the pass, whatever the
// processor does with upper halves left in use. (On an Ice Lake Xeon that
// code ran as fast either way, and the clearing costs nothing measurable:
// bench/notes.md, note 15.)
TAVREX_AVX512 inline void clearHighRegisters()
{
    __asm__ volatile(
        "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
        "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
        "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
        "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
        "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
        "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
        "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
        "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31"
        :
        :
        : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",
          "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

// sum + (lanes 0-3 of x) + (lanes 4-7 of x): the two steps' terms added to
// the lanes' sums in the order of the steps.
TAVREX_AVX512 TAVREX_STEP __m256d addSteps(__m256d sum, __m512d x)
{
    return _mm256_add_pd(_mm256_add_pd(sum, low(x)),
                         _mm512_maskz_extractf64x4_pd(0xff, x, 1));
}
#endif

}  // namespace lanes
}  // namespace engine

#endif
