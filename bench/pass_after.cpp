// SSE code right after the box pass: the reference LAPACK's dgesvd (as the
// majorization solvers call it, n x n, jobu = jobvt = 'A') timed after 20
// passes of 120 objects in 3-D on the AVX path, on the AVX-512 path of an
// earlier revision that leaves zmm16-31 as the pass left them (such as
// c9c4c4c, built with its AVX-512 path), and on this revision's AVX-512
// path, which clears them; each with and without a sleep of 1 ms between
// (the kernel then saves and restores the vector registers). Conditions
// taken in turn, round after round; per condition the least and the median
// time, the clock just after the passes (a chain of dependent integer
// additions, one a cycle) and the MXCSR. Not part of the package. From
// bench/, with <rev> that revision:
/*
  mkdir -p build && git show <rev>:src/engine/box_pass.cpp |
    sed -e 's/^namespace engine {/namespace engine { namespace base {/' \
        -e 's|^}  // namespace engine|}}|' \
        -e 's/^    \([a-z]*\)BlockOn(lanes::/    base::\1BlockOn(lanes::/' \
        > build/base_box_pass.cpp
  g++ -std=gnu++17 -O2 -I../src pass_after.cpp \
    build/base_box_pass.cpp ../src/engine/box_pass.cpp ../src/engine/lanes.cpp \
    ../src/engine/blocks.cpp -o build/pass_after -llapack -lblas
  build/pass_after [rounds]
*/
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <unistd.h>
#include <vector>
#include <immintrin.h>

#include "engine/pass.h"

namespace engine {
namespace base {
void boxBlockOn(LanePath path, const PairData& d, int rowBegin, int rowEnd,
                double* stress, double* grad, double* work);
}  // namespace base
}  // namespace engine

using namespace engine;

extern "C" void dgesvd_(const char*, const char*, const int*, const int*, double*,
                        const int*, double*, double*, const int*, double*, const int*,
                        double*, const int*, int*);

static double cpuNow()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

// GHz over 2e7 dependent integer additions
static double clockGHz()
{
    const double t0 = cpuNow();
    long x = 0, rounds = 5000000;
    __asm__ volatile("1:\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                     "dec %1\n\tjnz 1b"
                     : "+r"(x), "+r"(rounds)::"cc");
    return 0.02 / (cpuNow() - t0);
}

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
    const int n = 120, p = 3, m = 120;
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> X(n * p), H(n * p), lower(n * n), upper(n * n),
        grad(gradientLength(n, p, kBox)), work(workLength(p));
    for (double& x : X)
        x = 3 * u(gen);
    for (double& h : H)
        h = 0.05 + 0.35 * u(gen);
    for (int e = 0; e < n * n; e++) {
        lower[e] = 3 * u(gen);
        upper[e] = lower[e] + 1;
    }
    const PairData d{n, p, kBox, X.data(), H.data(), lower.data(), upper.data(),
                     nullptr, 1.0};
    std::vector<double> A0(m * m), A(m * m), s(m), U(m * m), VT(m * m), svdWork(1);
    for (double& a : A0)
        a = u(gen);
    int lwork = -1, info = 0;
    const char all = 'A';
    dgesvd_(&all, &all, &m, &m, A.data(), &m, s.data(), U.data(), &m, VT.data(), &m,
            svdWork.data(), &lwork, &info);
    lwork = static_cast<int>(svdWork[0]);
    svdWork.resize(lwork);
    if (!lanePathAvailable(kLaneAvx512)) {
        std::printf("no AVX-512 on this processor\n");
        return 0;
    }
    const char* names[] = {"AVX", "AVX-512, registers left", "AVX-512, registers cleared"};
    std::vector<double> ms[6], ghz[6];
    unsigned mxcsr[6] = {};
    for (int r = 0; r < rounds; r++)
        for (int c = 0; c < 6; c++) {
            const int kind = c % 3;
            double stress = 0.0;
            for (int k = 0; k < 20; k++) {
                if (kind == 1)
                    base::boxBlockOn(kLaneAvx512, d, 0, n, &stress, grad.data(), work.data());
                else
                    boxBlockOn(kind == 0 ? kLaneAvx : kLaneAvx512, d, 0, n, &stress,
                               grad.data(), work.data());
            }
            if (c >= 3)
                usleep(1000);
            ghz[c].push_back(clockGHz());
            mxcsr[c] = _mm_getcsr();
            A = A0;
            const double t0 = cpuNow();
            dgesvd_(&all, &all, &m, &m, A.data(), &m, s.data(), U.data(), &m, VT.data(),
                    &m, svdWork.data(), &lwork, &info);
            ms[c].push_back((cpuNow() - t0) * 1e3);
        }
    std::printf("dgesvd of %d x %d after 20 box passes (n = %d, p = %d), %d rounds\n", m,
                m, n, p, rounds);
    for (int c = 0; c < 6; c++) {
        std::sort(ms[c].begin(), ms[c].end());
        std::sort(ghz[c].begin(), ghz[c].end());
        std::printf("  %-27s %-6s least %6.2f ms, median %6.2f ms; clock %.2f GHz; "
                    "MXCSR %#x\n",
                    names[c % 3], c >= 3 ? "sleep" : "", ms[c][0], ms[c][rounds / 2],
                    ghz[c][rounds / 2], mxcsr[c]);
    }
    return 0;
}
