// The engine's box and sphere passes (stress and gradient of all pairs, one
// block, one thread) along each of their paths, beside those of an earlier
// revision that has boxBlockOn and sphereBlockOn (such as 42eb8cf), built
// without an AVX-512 path (TAVREX_LANES_NO_AVX512; earlier revisions did
// not build theirs by default), so that the earlier revision's AVX-512
// column is its portable pass. Not part of the package. From bench/, with <rev> that revision:
/*
  mkdir -p build && for f in box sphere; do
    git show <rev>:src/engine/${f}_pass.cpp |
      sed -e 's/^namespace engine {/namespace engine { namespace base {/' \
          -e 's|^}  // namespace engine|}}|' \
          -e 's/^    \([a-z]*\)BlockOn(lanes::/    base::\1BlockOn(lanes::/' \
          > build/base_${f}_pass.cpp
  done
  for f in box sphere; do
    g++ -std=gnu++17 -O2 -I../src -DTAVREX_LANES_NO_AVX512 \
      -c build/base_${f}_pass.cpp -o build/base_${f}_pass.o
  done
  g++ -std=gnu++17 -O2 -I../src pass_paths.cpp build/base_box_pass.o \
    build/base_sphere_pass.o ../src/engine/box_pass.cpp \
    ../src/engine/sphere_pass.cpp ../src/engine/lanes.cpp \
    ../src/engine/blocks.cpp -o build/pass_paths
  build/pass_paths time [box|sphere] [n (0: all)] [pairs per repetition] [repetitions]
  build/pass_paths bits [configurations]
  build/pass_paths floor
*/
// time: nanoseconds per pair, the least of a number of repetitions (CPU
// time of the process), the versions and paths taken in turn in each
// repetition. bits: random configurations (n from 1 to 70, p from 1 to 5,
// both models, with and without weights, some of them 0 with NaN
// dissimilarities, coincident centres and zero sizes, stress alone or with
// the gradient, rows cut into blocks): every path of this revision against
// the same path of the earlier one, bit for bit; prints the number of
// differences and exits with 1 when there is one.
// floor: the clock, the peak of additions and multiplications and the
// divider's time per pair, in AVX and AVX-512 registers (x86-64).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/pass.h"

namespace engine {
namespace base {
void boxBlockOn(LanePath path, const PairData& d, int rowBegin, int rowEnd,
                double* stress, double* grad, double* work);
void sphereBlockOn(LanePath path, const PairData& d, int rowBegin, int rowEnd,
                   double* stress, double* grad);
}  // namespace base
}  // namespace engine

using namespace engine;

static double cpuNow()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

static void pass(bool earlier, LanePath path, const PairData& d, int rowBegin,
                 int rowEnd, double* s, double* g, double* work)
{
    if (d.model == kBox) {
        if (earlier)
            base::boxBlockOn(path, d, rowBegin, rowEnd, s, g, work);
        else
            boxBlockOn(path, d, rowBegin, rowEnd, s, g, work);
    } else if (earlier) {
        base::sphereBlockOn(path, d, rowBegin, rowEnd, s, g);
    } else {
        sphereBlockOn(path, d, rowBegin, rowEnd, s, g);
    }
}

static bool sameBits(double a, double b)
{
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

static int timePaths(int argc, char** argv)
{
    const Model model = argc > 2 && std::strcmp(argv[2], "sphere") == 0 ? kSphere : kBox;
    const int only = argc > 3 ? std::atoi(argv[3]) : 0;
    const double budget = argc > 4 ? std::atof(argv[4]) : 2e6;
    const int reps = argc > 5 ? std::atoi(argv[5]) : 15;
    // an earlier revision without AVX-512 takes its portable path there
    const char* names[] = {"before portable", "before SSE2", "before AVX", "before AVX-512",
                           "portable", "SSE2", "AVX", "AVX-512"};
    std::printf("%s pass, ns per pair, least of %d\n    n p",
                model == kBox ? "box" : "sphere", reps);
    for (const char* name : names)
        std::printf(" | %s", name);
    std::printf("\n");
    for (int p : {2, 3})
        for (int n : {16, 35, 60, 200}) {
            if (only && n != only)
                continue;
            std::mt19937 gen(10 * n + p);
            std::uniform_real_distribution<double> u(0, 1);
            std::vector<double> X(n * p), H(sizeCount(n, p, model)), lower(n * n),
                upper(n * n), grad(gradientLength(n, p, model)), work(workLength(p));
            for (double& v : X)
                v = 3 * u(gen);
            for (double& v : H)
                v = 0.05 + 0.35 * u(gen);
            for (int e = 0; e < n * n; e++) {
                lower[e] = 3 * u(gen);
                upper[e] = lower[e] + 1;
            }
            const PairData d{n, p, model, X.data(), H.data(), lower.data(),
                             upper.data(), nullptr, 1.0};
            const double pairs = 0.5 * n * (n - 1);
            const long calls = static_cast<long>(budget / pairs) + 1;
            double best[8] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
            for (int rep = 0; rep < reps; rep++)
                for (int v = 0; v < 8; v++) {
                    const LanePath path = static_cast<LanePath>(v % 4);
                    if (!lanePathAvailable(path))
                        continue;
                    double s = 0.0;
                    const double t0 = cpuNow();
                    for (long c = 0; c < calls; c++)
                        pass(v < 4, path, d, 0, n, &s, grad.data(), work.data());
                    const double t = (cpuNow() - t0) / calls / pairs * 1e9;
                    if (t < best[v])
                        best[v] = t;
                }
            std::printf("  %3d %d", n, p);
            for (double b : best)
                std::printf(" | %6.2f", b);
            std::printf("\n");
        }
    return 0;
}

static int compareBits(int argc, char** argv)
{
    const int configs = argc > 2 ? std::atoi(argv[2]) : 2000;
    std::mt19937 gen(35);
    std::uniform_real_distribution<double> u(0, 1);
    long compared = 0, differ = 0;
    for (int c = 0; c < configs; c++) {
        const int n = 1 + static_cast<int>(70 * u(gen));
        const int p = 1 + static_cast<int>(5 * u(gen));
        const Model model = u(gen) < 0.5 ? kBox : kSphere;
        const bool weighted = u(gen) < 0.4;
        const double scale = u(gen) < 0.5 ? 1.0 : 0.5 + u(gen);
        std::vector<double> X(n * p), H(sizeCount(n, p, model)), lower(n * n),
            upper(n * n), weight(n * n), work(workLength(p));
        for (double& v : X)
            v = u(gen) < 0.05 ? 0.0 : 4 * u(gen) - 2;
        if (n > 2 && u(gen) < 0.3)  // coincident centres
            for (int k = 0; k < p; k++)
                X[1 + k * n] = X[k * n];
        for (double& v : H)
            v = u(gen) < 0.1 ? 0.0 : 0.6 * u(gen);
        for (int e = 0; e < n * n; e++) {
            lower[e] = 3 * u(gen);
            upper[e] = lower[e] + 2 * u(gen);
            weight[e] = u(gen) < 0.15 ? 0.0 : 2 * u(gen);
            if (weight[e] == 0.0 && u(gen) < 0.5)
                lower[e] = upper[e] = NAN;
        }
        const PairData d{n, p, model, X.data(), H.data(), lower.data(), upper.data(),
                         weighted ? weight.data() : nullptr, scale};
        if (!weighted)
            for (int e = 0; e < n * n; e++)
                if (std::isnan(lower[e]))
                    lower[e] = upper[e] = 1.0;
        const int blocks = blockCount(n);
        std::vector<int> first(blocks + 1);
        splitRows(n, blocks, first.data());
        const std::size_t len = gradientLength(n, p, model);
        for (int path = 0; path < 4; path++) {  // the earlier revision: AVX-512 is portable
            if (!lanePathAvailable(static_cast<LanePath>(path)))
                continue;
            for (bool gradient : {false, true}) {
                double s[2] = {0.5, 0.5};
                std::vector<double> g[2] = {std::vector<double>(len, 0.25),
                                            std::vector<double>(len, 0.25)};
                for (int v = 0; v < 2; v++)
                    for (int b = 0; b < blocks; b++)
                        pass(v == 0, static_cast<LanePath>(path), d, first[b],
                             first[b + 1], &s[v], gradient ? g[v].data() : nullptr,
                             work.data());
                bool same = sameBits(s[0], s[1]);
                for (std::size_t e = 0; e < len; e++)
                    same = same && sameBits(g[0][e], g[1][e]);
                compared++;
                if (!same) {
                    differ++;
                    if (differ <= 10)
                        std::printf("differ: n %d p %d model %d weighted %d path %d "
                                    "gradient %d\n",
                                    n, p, model, weighted, path, gradient);
                }
            }
        }
    }
    std::printf("%ld evaluations compared, %ld differ\n", compared, differ);
    return differ ? 1 : 0;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The processor's side of the floor, from loops of independent
// instructions (their CPU time over the clock's cycles): the clock, from a
// chain of dependent integer additions (one a cycle); the peak of additions
// and multiplications in AVX and AVX-512 registers, flops a cycle; and the
// divider, cycles for the 2 square roots and 2 divisions of 4 pairs (AVX)
// or 8 (AVX-512), a pair's share.
static double loopSeconds(void (*loop)(long), long rounds)
{
    double best = 1e9;
    for (int rep = 0; rep < 7; rep++) {
        const double t0 = cpuNow();
        loop(rounds);
        const double t = cpuNow() - t0;
        if (t < best)
            best = t;
    }
    return best;
}

static void integerChain(long rounds)  // 4 additions a round
{
    long x = 0;
    __asm__ volatile("1:\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                     "dec %1\n\tjnz 1b"
                     : "+r"(x), "+r"(rounds)::"cc");
}

// Inputs of the loops below: ordinary values (neither 0 nor subnormal).
static const double kInputs[2] = {1.7, 2.3};

// 12 independent vaddpd / vmulpd a round (6 of each), on ymm or zmm
#define TAVREX_PEAK(W)                                                          \
    __asm__ volatile("vbroadcastsd (%1), %%" W "8\n\tvbroadcastsd 8(%1), %%" W "9\n\t" \
                     "1:\n\t"                                                  \
                     "vaddpd %%" W "8, %%" W "0, %%" W "0\n\tvmulpd %%" W "9, %%" W "1, %%" W "1\n\t" \
                     "vaddpd %%" W "8, %%" W "2, %%" W "2\n\tvmulpd %%" W "9, %%" W "3, %%" W "3\n\t" \
                     "vaddpd %%" W "8, %%" W "4, %%" W "4\n\tvmulpd %%" W "9, %%" W "5, %%" W "5\n\t" \
                     "vaddpd %%" W "8, %%" W "6, %%" W "6\n\tvmulpd %%" W "9, %%" W "7, %%" W "7\n\t" \
                     "vaddpd %%" W "8, %%" W "10, %%" W "10\n\tvmulpd %%" W "9, %%" W "11, %%" W "11\n\t" \
                     "vaddpd %%" W "8, %%" W "12, %%" W "12\n\tvmulpd %%" W "9, %%" W "13, %%" W "13\n\t" \
                     "dec %0\n\tjnz 1b\n\tvzeroupper"                        \
                     : "+r"(rounds)                                             \
                     : "r"(kInputs)                                             \
                     : "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", \
                       "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13")

// 2 vsqrtpd and 2 vdivpd a round, independent
#define TAVREX_DIVIDER(W)                                                       \
    __asm__ volatile("vbroadcastsd (%1), %%" W "8\n\tvbroadcastsd 8(%1), %%" W "9\n\t" \
                     "1:\n\t"                                                  \
                     "vsqrtpd %%" W "8, %%" W "0\n\tvsqrtpd %%" W "9, %%" W "1\n\t" \
                     "vdivpd %%" W "9, %%" W "8, %%" W "2\n\tvdivpd %%" W "8, %%" W "9, %%" W "3\n\t" \
                     "dec %0\n\tjnz 1b\n\tvzeroupper"                        \
                     : "+r"(rounds)                                             \
                     : "r"(kInputs)                                             \
                     : "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm8", "xmm9")

__attribute__((target("avx"))) static void peakYmm(long rounds) { TAVREX_PEAK("ymm"); }
__attribute__((target("avx"))) static void dividerYmm(long rounds) { TAVREX_DIVIDER("ymm"); }
__attribute__((target("avx512f"))) static void peakZmm(long rounds) { TAVREX_PEAK("zmm"); }
__attribute__((target("avx512f"))) static void dividerZmm(long rounds) { TAVREX_DIVIDER("zmm"); }

// The clock (GHz) over the first 4e6 cycles after loop(rounds): a lower
// frequency licence taken by wide instructions outlasts them by about 2 ms.
static double clockAfter(void (*loop)(long), long rounds)
{
    double best = 0.0;
    for (int rep = 0; rep < 7; rep++) {
        loop(rounds);
        const double t0 = cpuNow();
        integerChain(1000000);
        const double ghz = 4e6 / (cpuNow() - t0) * 1e-9;
        if (ghz > best)
            best = ghz;
    }
    return best;
}

static int processorFloor()
{
    const long rounds = 20000000;
    const double ghz = 4.0 * rounds / loopSeconds(integerChain, rounds) * 1e-9;
    std::printf("clock %.2f GHz (dependent integer additions)\n", ghz);
    const double cycles = ghz * 1e9 / rounds;  // per round, times the seconds
    const double addY = loopSeconds(peakYmm, rounds) * cycles;
    const double divY = loopSeconds(dividerYmm, rounds / 10) * cycles * 10;
    std::printf("AVX: %.1f flops a cycle (vaddpd/vmulpd ymm); divider %.1f cycles a "
                "round of 4 pairs, %.2f a pair; clock after %.2f GHz\n", 12 * 4 / addY, divY,
                divY / 4, clockAfter(peakYmm, rounds / 10));
    if (lanePathAvailable(kLaneAvx512)) {
        const double addZ = loopSeconds(peakZmm, rounds) * cycles;
        const double divZ = loopSeconds(dividerZmm, rounds / 10) * cycles * 10;
        std::printf("AVX-512: %.1f flops a cycle (vaddpd/vmulpd zmm); divider %.1f "
                    "cycles a round of 8 pairs, %.2f a pair; clock after %.2f GHz\n", 12 * 8 / addZ,
                    divZ, divZ / 8, clockAfter(peakZmm, rounds / 10));
    }
    return 0;
}
#endif

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "bits") == 0)
        return compareBits(argc, argv);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (argc > 1 && std::strcmp(argv[1], "floor") == 0)
        return processorFloor();
#endif
    return timePaths(argc, argv);
}
