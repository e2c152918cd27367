// The nested pass (engine/nested.h): one level is the interval pass bit for
// bit, K levels give the same bits on any number of threads, and the
// gradient over the increments matches central differences; every buffer
// has exactly the length the engine asks for.
#include <cmath>
#include <vector>
#include "engine_support.h"
#include "engine/nested.h"

namespace {

// K levels over the problem's objects: level k's dissimilarities are the
// problem's, widened by k / 4 on each side (lower floored at 0).
struct NestedProblem {
    NestedProblem(const EngineProblem& pb, int levels, unsigned seed)
        : base(pb), K(levels),
          inc(static_cast<long>(K * engine::sizeCount(pb.n, pb.p, pb.model))),
          lw(static_cast<long>(K))
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> extent(0.05, 0.5);
        for (long e = 0; e < static_cast<long>(inc.size()); e++)
            inc[e] = extent(gen);
        for (int k = 0; k < K; k++) {
            lw[k] = 1.0 + 0.5 * k;
            HostVec L(pb.n * pb.n, 0.0), U(pb.n * pb.n, 0.0);
            for (long e = 0; e < pb.n * pb.n; e++) {
                L[e] = std::fmax(pb.lower[e] - 0.25 * k, 0.0);
                U[e] = pb.upper[e] + (pb.upper[e] > 0 ? 0.25 * k : 0.0);
            }
            lower.push_back(L);
            upper.push_back(U);
        }
        for (int k = 0; k < K; k++) {
            lp.push_back(lower[k].data());
            up.push_back(upper[k].data());
            wp.push_back(pb.weighted ? pb.weight.data() : nullptr);
        }
    }

    engine::NestedData data(const double* increments) const
    {
        return engine::NestedData{base.n, base.p, base.model, K,
                                  base.X.data(), increments, lp.data(),
                                  up.data(), wp.data(), lw.data(), 1.0};
    }

    EngineResult run(const double* increments, bool roots, int threads) const
    {
        const engine::NestedData d = data(increments);
        HostVec scratch(static_cast<long>(engine::nestedScratchLength(
            base.n, base.p, base.model, K)));
        std::vector<int> first(engine::blockCount(base.n) + 1, -1);
        HostVec levels(K);
        EngineResult r{sentinel(),
                       HostVec(static_cast<long>(engine::nestedLength(
                           base.n, base.p, base.model, K))),
                       0};
        engine::nestedEvaluate(d, roots, threads, &r.stress, levels.data(),
                               r.grad.data(), scratch.data(), first.data());
        return r;
    }

    const EngineProblem& base;
    int K;
    HostVec inc, lw;
    std::vector<HostVec> lower, upper;
    std::vector<const double*> lp, up, wp;
};

TEST(NestedPass, OneLevelIsTheIntervalPassBitForBit)
{
    for (engine::Model model : {engine::kBox, engine::kSphere})
        for (bool roots : {false, true}) {
            EngineProblem pb = EngineProblem::random(23, 2, model, 5, true,
                                                     0.05, 0.6);
            NestedProblem nb(pb, 1, 6);
            nb.lw[0] = 1.0;
            for (long e = 0; e < static_cast<long>(pb.size.size()); e++)
                nb.inc[e] = pb.size[e];
            EngineResult got = nb.run(nb.inc.data(), roots, 1);
            // the interval pass on the problem's own sizes; the nested
            // gradient is centres then the increments, as the interval's
            EngineResult want = evaluateEngine(pb, roots, 1);
            EXPECT_TRUE(sameBits(got.stress, want.stress));
            EXPECT_TRUE(sameBits(got.grad, want.grad));
        }
}

TEST(NestedPass, SameBitsOnAnyNumberOfThreads)
{
    EngineProblem pb = EngineProblem::random(400, 3, engine::kBox, 7, true);
    NestedProblem nb(pb, 3, 8);
    EngineResult one = nb.run(nb.inc.data(), true, 1);
    EngineResult four = nb.run(nb.inc.data(), true, 4);
    EXPECT_TRUE(sameResult(four, one));
}

TEST(NestedPass, GradientMatchesCentralDifferences)
{
    for (engine::Model model : {engine::kBox, engine::kSphere}) {
        EngineProblem pb = EngineProblem::random(9, 2, model, 11, true);
        NestedProblem nb(pb, 3, 12);
        EngineResult r = nb.run(nb.inc.data(), false, 1);
        // the increments' part of the gradient, one coordinate at a time
        const long np = pb.n * pb.p;
        const double h = 1e-6;
        for (long e = 0; e < static_cast<long>(nb.inc.size()); e++) {
            HostVec plus(nb.inc), minus(nb.inc);
            plus[e] += h;
            minus[e] -= h;
            const double fd = (nb.run(plus.data(), false, 1).stress -
                               nb.run(minus.data(), false, 1).stress) /
                              (2 * h);
            EXPECT_NEAR(r.grad[np + e], fd, 1e-5 * (1 + std::fabs(fd)))
                << "increment " << e;
        }
    }
}

}  // namespace
