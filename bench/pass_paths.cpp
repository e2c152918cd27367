// The engine's box or sphere pass (stress and gradient of all pairs, one
// block, one thread) along each of its paths, beside the pass of an earlier
// revision: nanoseconds per pair, the least of a number of repetitions (CPU
// time of the process), the versions and paths taken in turn in each
// repetition. Not part of the package. From bench/, with <boxrev> an
// earlier revision of the box pass (one with boxBlock and boxBlockPortable,
// such as 4762acd) and <sphererev> one of the sphere pass (one pair at a
// time, such as 6f5266a):
/*
  mkdir -p build && for f in box:<boxrev> sphere:<sphererev>; do
    git show ${f#*:}:src/engine/${f%%:*}_pass.cpp |
      sed -e 's/^namespace engine {/namespace engine { namespace base {/' \
          -e 's|^}  // namespace engine|}}|' > build/base_${f%%:*}_pass.cpp
  done
  g++ -std=gnu++17 -O2 -I../src pass_paths.cpp build/base_box_pass.cpp \
    build/base_sphere_pass.cpp ../src/engine/box_pass.cpp \
    ../src/engine/sphere_pass.cpp ../src/engine/lanes.cpp \
    ../src/engine/blocks.cpp -o build/pass_paths
  build/pass_paths [box|sphere] [n (0: all)] [pairs per repetition] [repetitions]
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
void sphereBlock(const PairData& d, int rowBegin, int rowEnd, double* stress,
                 double* grad);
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
    const Model model = argc > 1 && std::strcmp(argv[1], "sphere") == 0 ? kSphere : kBox;
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    const double budget = argc > 3 ? std::atof(argv[3]) : 2e6;
    const int reps = argc > 4 ? std::atoi(argv[4]) : 15;
    // versions: the earlier pass (boxes: its portable and SSE2 paths;
    // spheres: its one loop), then this one's portable, SSE2, AVX paths
    const int before = model == kBox ? 2 : 1;
    const int versions = before + 3;
    const char* boxNames[] = {"before portable", "before SSE2", "portable", "SSE2", "AVX"};
    const char* sphereNames[] = {"before", "portable", "SSE2", "AVX"};
    const char** names = model == kBox ? boxNames : sphereNames;
    std::printf("%s pass, ns per pair, least of %d\n    n p",
                model == kBox ? "box" : "sphere", reps);
    for (int v = 0; v < versions; v++)
        std::printf(" | %s", names[v]);
    std::printf("\n");
    for (int p : {2, 3})
        for (int n : {16, 32, 60, 200}) {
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
            double best[5] = {1e9, 1e9, 1e9, 1e9, 1e9};
            for (int rep = 0; rep < reps; rep++)
                for (int v = 0; v < versions; v++) {
                    const LanePath path = static_cast<LanePath>(v - before);
                    if (v >= before && !lanePathAvailable(path))
                        continue;
                    double s = 0.0;
                    const double t0 = cpuNow();
                    for (long c = 0; c < calls; c++) {
                        if (model == kSphere && v == 0)
                            base::sphereBlock(d, 0, n, &s, grad.data());
                        else if (model == kSphere)
                            sphereBlockOn(path, d, 0, n, &s, grad.data());
                        else if (v == 0)
                            base::boxBlockPortable(d, 0, n, &s, grad.data(), work.data());
                        else if (v == 1)
                            base::boxBlock(d, 0, n, &s, grad.data(), work.data());
                        else
                            boxBlockOn(path, d, 0, n, &s, grad.data(), work.data());
                    }
                    const double t = (cpuNow() - t0) / calls / pairs * 1e9;
                    if (t < best[v])
                        best[v] = t;
                }
            std::printf("  %3d %d", n, p);
            for (int v = 0; v < versions; v++)
                std::printf(" | %6.2f", best[v]);
            std::printf("\n");
        }
    return 0;
}
