// The engine's box pass (stress and gradient of all pairs, one block, one
// thread) along each of its paths, beside the pass of an earlier revision:
// nanoseconds per pair, the least of a number of repetitions (CPU time of
// the process), the versions and paths taken in turn in each repetition.
// Not part of the package. From bench/, with <rev> the earlier revision
// (one with boxBlock and boxBlockPortable, such as 4762acd):
/*
  mkdir -p build && git show <rev>:src/engine/box_pass.cpp |
    sed -e 's/^namespace engine {/namespace engine { namespace base {/' \
        -e 's|^}  // namespace engine|}}|' > build/base_pass.cpp
  g++ -std=gnu++17 -O2 -I../src pass_paths.cpp build/base_pass.cpp \
    ../src/engine/box_pass.cpp ../src/engine/blocks.cpp -o build/pass_paths
  build/pass_paths [n (0: all)] [pairs per repetition] [repetitions]
*/
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "engine/pass.h"

namespace engine {
namespace base {
void boxBlock(const PairData& d, int rowBegin, int rowEnd, double* stress,
              double* grad, double* work);
void boxBlockPortable(const PairData& d, int rowBegin, int rowEnd,
                      double* stress, double* grad, double* work);
}  // namespace base
}  // namespace engine

using namespace engine;

static double cpuNow()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

int main(int argc, char** argv)
{
    const int only = argc > 1 ? std::atoi(argv[1]) : 0;
    const double budget = argc > 2 ? std::atof(argv[2]) : 2e6;
    const int reps = argc > 3 ? std::atoi(argv[3]) : 15;
    const char* names[] = {"before portable", "before SSE2", "portable", "SSE2", "AVX"};
    std::printf("ns per pair, least of %d\n    n p", reps);
    for (const char* name : names)
        std::printf(" | %s", name);
    std::printf("\n");
    for (int p : {2, 3})
        for (int n : {16, 32, 60, 200}) {
            if (only && n != only)
                continue;
            std::mt19937 gen(10 * n + p);
            std::uniform_real_distribution<double> u(0, 1);
            std::vector<double> X(n * p), H(n * p), lower(n * n), upper(n * n),
                grad(2 * n * p), work(workLength(p));
            for (double& v : X)
                v = 3 * u(gen);
            for (double& v : H)
                v = 0.05 + 0.35 * u(gen);
            for (int e = 0; e < n * n; e++) {
                lower[e] = 3 * u(gen);
                upper[e] = lower[e] + 1;
            }
            const PairData d{n, p, kBox, X.data(), H.data(), lower.data(),
                             upper.data(), nullptr, 1.0};
            const double pairs = 0.5 * n * (n - 1);
            const long calls = static_cast<long>(budget / pairs) + 1;
            double best[5] = {1e9, 1e9, 1e9, 1e9, 1e9};
            for (int rep = 0; rep < reps; rep++)
                for (int v = 0; v < 5; v++) {
                    if (v == 4 && !boxPathAvailable(kBoxAvx))
                        continue;
                    double s = 0.0;
                    const double t0 = cpuNow();
                    for (long c = 0; c < calls; c++) {
                        if (v == 0)
                            base::boxBlockPortable(d, 0, n, &s, grad.data(), work.data());
                        else if (v == 1)
                            base::boxBlock(d, 0, n, &s, grad.data(), work.data());
                        else
                            boxBlockOn(static_cast<BoxPath>(v - 2), d, 0, n, &s,
                                       grad.data(), work.data());
                    }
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
