// The batch's L-BFGS against that of an earlier revision (such as 42eb8cf),
// bit for bit: box and sphere fits of random problems (n from 3 to 60, p
// from 1 to 3, bounded or not, some with weights), the objective the
// engine's pass on one block, from the same start; compares the minimiser,
// the value, the iterations, the evaluations and the status; a third of
// the objectives wobble (their value disagrees with their gradient, whose
// sign half of them turn now and then), so that line searches fail and
// directions stop descending, and a fifth of the problems are of points
// (upper = lower), so that sizes are held at the bound. Prints the
// number of fits that differ and exits with 1 when one does. Not part of
// the package. From bench/, with <rev> that revision:
/*
  mkdir -p build && git show <rev>:src/engine/lbfgs.cpp |
    sed -e 's/^namespace engine {/namespace engine { namespace base {/' \
        -e 's|^}  // namespace engine|}}|' > build/base_lbfgs.cpp
  g++ -std=gnu++17 -O2 -I../src lbfgs_bits.cpp build/base_lbfgs.cpp \
    ../src/engine/lbfgs.cpp ../src/engine/box_pass.cpp \
    ../src/engine/sphere_pass.cpp ../src/engine/lanes.cpp \
    ../src/engine/blocks.cpp -o build/lbfgs_bits
  build/lbfgs_bits [fits]
  build/lbfgs_bits time [n] [p] [box|sphere] [repetitions]
*/
// time: box or sphere fits of a random problem of n objects (default 50,
// p 3, boxes, bounded, memory 10, to 300 iterations) by both versions in
// turn; per version the least CPU time of a fit over the repetitions, and
// what is left of it once the evaluations are taken out at the least time
// of one (L-BFGS's own work), per iteration.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "engine/lbfgs.h"
#include "engine/pass.h"

namespace engine {
namespace base {
std::size_t lbfgsWorkLength(int npar, int m);
LbfgsResult lbfgsMinimise(int npar, int boundFrom, bool bounded, double* x,
                          ObjectiveFn fn, void* ctx, int m, int maxit,
                          double tol, double fstop, double* work);
}  // namespace base
}  // namespace engine

using namespace engine;

struct Problem {
    PairData d;
    std::vector<double> work;
    double noise;  // relative size of a value that disagrees with the gradient
    bool flipped;  // the gradient's sign turned on half of the evaluations
};

static double cpuNow()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

// stress and gradient of the configuration x (centres, then sizes)
static double objective(void* ctx, const double* x, double* g)
{
    Problem& pb = *static_cast<Problem*>(ctx);
    PairData d = pb.d;
    d.X = x;
    d.size = x + static_cast<std::size_t>(d.n) * d.p;
    std::memset(g, 0, sizeof(double) * gradientLength(d.n, d.p, d.model));
    double s = 0.0;
    if (d.model == kBox)
        boxBlock(d, 0, d.n, &s, g, pb.work.data());
    else
        sphereBlock(d, 0, d.n, &s, g);
    if (pb.noise > 0.0) {
        // a deterministic wobble of the value, which its gradient ignores:
        // line searches fail and directions stop descending
        std::uint64_t h;
        std::memcpy(&h, &s, sizeof h);
        h = (h ^ (h >> 29)) * 0x9e3779b97f4a7c15ULL;
        s *= 1.0 + pb.noise * (static_cast<double>(h >> 11) / 9007199254740992.0);
        if (pb.flipped && (h >> 7) % 2)
            for (std::size_t i = 0; i < gradientLength(d.n, d.p, d.model); i++)
                g[i] = -g[i];
    }
    return s;
}

static int timeFits(int argc, char** argv)
{
    const int n = argc > 2 ? std::atoi(argv[2]) : 50;
    const int p = argc > 3 ? std::atoi(argv[3]) : 3;
    const Model model = argc > 4 && std::strcmp(argv[4], "sphere") == 0 ? kSphere : kBox;
    const int reps = argc > 5 ? std::atoi(argv[5]) : 15;
    std::mt19937 gen(100 * n + p);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> lower(n * n), upper(n * n);
    for (int e = 0; e < n * n; e++) {
        lower[e] = 3 * u(gen);
        upper[e] = lower[e] + 2 * u(gen);
    }
    Problem pb{PairData{n, p, model, nullptr, nullptr, lower.data(), upper.data(),
                        nullptr, 1.0},
               std::vector<double>(workLength(p)), 0.0, false};
    const int npar = static_cast<int>(gradientLength(n, p, model));
    std::vector<double> start(npar);
    for (int i = 0; i < npar; i++)
        start[i] = i < n * p ? 4 * u(gen) - 2 : 0.5 * u(gen);
    double best[2] = {1e9, 1e9}, call = 1e9;
    std::vector<double> g(npar);
    LbfgsResult r{};
    for (int rep = 0; rep < reps; rep++) {
        const double t0 = cpuNow();
        for (int c = 0; c < 200; c++)
            objective(&pb, start.data(), g.data());
        call = std::fmin(call, (cpuNow() - t0) / 200);
        for (int v = 0; v < 2; v++) {
            std::vector<double> x = start;
            std::vector<double> work(v == 0 ? base::lbfgsWorkLength(npar, 10)
                                            : lbfgsWorkLength(npar, 10));
            const double t0 = cpuNow();
            r = (v == 0 ? base::lbfgsMinimise : lbfgsMinimise)(
                npar, n * p, true, x.data(), objective, &pb, 10, 300, 0.0, 0.0,
                work.data());
            best[v] = std::fmin(best[v], cpuNow() - t0);
        }
    }
    std::printf("n %d p %d %s, npar %d: %d iterations, %d evaluations\n", n, p,
                model == kBox ? "box" : "sphere", npar, r.iterations, r.evaluations);
    std::printf("  one evaluation %.2f us\n", 1e6 * call);
    for (int v = 0; v < 2; v++) {
        const double own = best[v] - r.evaluations * call;
        std::printf("  %s: fit %.0f us, L-BFGS's own %.2f us an iteration (%.0f%%)\n",
                    v == 0 ? "before" : "after ", 1e6 * best[v], 1e6 * own / r.iterations,
                    100 * own / best[v]);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "time") == 0)
        return timeFits(argc, argv);
    const int fits = argc > 1 ? std::atoi(argv[1]) : 200;
    std::mt19937 gen(35);
    std::uniform_real_distribution<double> u(0, 1);
    int differ = 0;
    long iterations = 0;
    for (int f = 0; f < fits; f++) {
        const int n = 3 + static_cast<int>(58 * u(gen));
        const int p = 1 + static_cast<int>(3 * u(gen));
        const Model model = u(gen) < 0.5 ? kBox : kSphere;
        const bool bounded = u(gen) < 0.7;
        const bool weighted = u(gen) < 0.3;
        const int m = u(gen) < 0.5 ? 10 : 3;
        std::vector<double> lower(n * n), upper(n * n), weight(n * n);
        for (int e = 0; e < n * n; e++) {
            lower[e] = 3 * u(gen);
            upper[e] = lower[e] + (f % 5 == 4 ? 0.0 : 2 * u(gen));  // points
            weight[e] = u(gen) < 0.1 ? 0.0 : 2 * u(gen);
        }
        Problem pb{PairData{n, p, model, nullptr, nullptr, lower.data(), upper.data(),
                            weighted ? weight.data() : nullptr, 1.0},
                   std::vector<double>(workLength(p)), f % 3 == 2 ? 0.05 : 0.0,
                   f % 6 == 5};
        const int npar = static_cast<int>(gradientLength(n, p, model));
        const int boundFrom = n * p;
        std::vector<double> start(npar);
        for (int i = 0; i < npar; i++)
            start[i] = i < boundFrom ? 4 * u(gen) - 2 : (u(gen) < 0.2 ? 0.0 : 0.5 * u(gen));
        std::vector<double> x[2] = {start, start};
        LbfgsResult r[2];
        for (int v = 0; v < 2; v++) {
            std::vector<double> work(v == 0 ? base::lbfgsWorkLength(npar, m)
                                            : lbfgsWorkLength(npar, m));
            r[v] = (v == 0 ? base::lbfgsMinimise : lbfgsMinimise)(
                npar, boundFrom, bounded, x[v].data(), objective, &pb, m, 300,
                f % 2 ? 1e-10 : -1e-8, 0.0, work.data());
        }
        bool same = std::memcmp(x[0].data(), x[1].data(), sizeof(double) * npar) == 0 &&
                    std::memcmp(&r[0].f, &r[1].f, sizeof(double)) == 0 &&
                    r[0].iterations == r[1].iterations &&
                    r[0].evaluations == r[1].evaluations && r[0].status == r[1].status;
        iterations += r[1].iterations;
        if (!same && ++differ <= 10)
            std::printf("differ: fit %d n %d p %d model %d bounded %d m %d\n", f, n, p,
                        model, bounded, m);
    }
    std::printf("%d fits (%ld iterations) compared, %d differ\n", fits, iterations, differ);
    return differ ? 1 : 0;
}
