// Problems for the evaluation engine's tests: a configuration with its
// dissimilarities and weights, and one evaluation of it on a chosen number
// of threads, with scratch of exactly the length the engine asks for.
#ifndef TAVREX_TEST_ENGINE_SUPPORT_H
#define TAVREX_TEST_ENGINE_SUPPORT_H

#include <cmath>
#include <random>
#include <vector>
#include "support.h"
#include "engine/evaluate.h"

struct EngineProblem {
    EngineProblem(int n_, int p_, engine::Model model_)
        : n(n_), p(p_), model(model_), X(n * p, 0.0),
          size(static_cast<long>(engine::sizeCount(n, p, model)), 0.0),
          lower(n * n, 0.0), upper(n * n, 0.0), weight(n * n, 1.0)
    {
    }

    // Centres in [-3, 3), sizes (or their roots) in [sizeLo, sizeHi),
    // symmetric dissimilarities lower <= upper, and, when weighted, symmetric
    // weights in [0.5, 2). Diagonals stay 0 (weights 1).
    static EngineProblem random(int n, int p, engine::Model model, unsigned seed,
                                bool weighted = false, double sizeLo = 0.0,
                                double sizeHi = 1.0)
    {
        EngineProblem pb(n, p, model);
        pb.weighted = weighted;
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> centre(-3, 3),
            extent(sizeLo, sizeHi), diss(0, 4), w(0.5, 2);
        for (std::size_t e = 0; e < pb.X.size(); e++)
            pb.X[e] = centre(gen);
        for (std::size_t e = 0; e < pb.size.size(); e++)
            pb.size[e] = extent(gen);
        for (int j = 0; j < n; j++)
            for (int i = 0; i < j; i++) {
                const double a = diss(gen), b = diss(gen) + 1;
                pb.setPair(pb.lower, i, j, std::fmin(a, b));
                pb.setPair(pb.upper, i, j, std::fmax(a, b));
                if (weighted)
                    pb.setPair(pb.weight, i, j, w(gen));
            }
        return pb;
    }

    void setPair(HostVec& M, int i, int j, double v)
    {
        M[i + j * n] = M[j + i * n] = v;
    }

    engine::PairData data() const
    {
        return engine::PairData{n, p, model, X.data(), size.data(),
                                lower.data(), upper.data(),
                                weighted ? weight.data() : nullptr, scale};
    }

    int n, p;
    engine::Model model;
    HostVec X, size, lower, upper, weight;
    bool weighted = false;
    double scale = 1.0;
};

struct EngineResult {
    double stress;
    HostVec grad;
    int ran;  // threads that ran
};

inline EngineResult evaluateEngine(const EngineProblem& pb, bool roots,
                                   int threads, bool gradient = true)
{
    const engine::PairData d = pb.data();
    HostVec scratch(static_cast<long>(
        engine::scratchLength(pb.n, pb.p, pb.model, roots, gradient)));
    std::vector<int> first(engine::blockCount(pb.n) + 1, -1);
    EngineResult r{sentinel(),
                   HostVec(gradient ? static_cast<long>(engine::gradientLength(
                                          pb.n, pb.p, pb.model))
                                    : 0),
                   0};
    r.ran = engine::evaluate(d, roots, threads, &r.stress,
                             gradient ? r.grad.data() : nullptr, scratch.data(),
                             first.data());
    return r;
}

// Bitwise equality of two evaluations (stress and gradient).
inline ::testing::AssertionResult sameResult(const EngineResult& got,
                                             const EngineResult& want)
{
    ::testing::AssertionResult s = sameBits(got.stress, want.stress);
    if (!s)
        return s << " (stress)";
    return sameBits(got.grad, want.grad);
}

#endif
