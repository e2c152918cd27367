// The stress of several sources and its gradient (sources_pass.h), with
// scratch of exactly the length the engine asks for: the gradient against
// central differences with respect to the centres, the sizes and the
// source weights, and the identities that tie it to the one-source pass.
#include <cmath>
#include <random>
#include <vector>

#include "engine_support.h"
#include "engine/sources_pass.h"

namespace {

// K sources of one problem size, each with its own dissimilarities.
struct SourcesProblem {
    SourcesProblem(int n, int p, engine::Model model, int K, int q,
                   bool weighted, unsigned seed)
    {
        for (int k = 0; k < K; k++)
            src.push_back(EngineProblem::random(n, p, model, seed + k,
                                                weighted));
        for (int k = 0; k < K; k++) {
            lower.push_back(src[k].lower.data());
            upper.push_back(src[k].upper.data());
            weight.push_back(weighted ? src[k].weight.data() : nullptr);
        }
        s = engine::SourcesData{n, p, K, q, model, lower.data(),
                                upper.data(), weight.data(), 1.0, 1};
    }

    // Random parameters: centres in [-2, 2), sizes and weights in [0.2, 1.5).
    HostVec par(unsigned seed) const
    {
        HostVec x(static_cast<long>(engine::sourcesParCount(s)));
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> centre(-2, 2), pos(0.2, 1.5);
        const long nc = static_cast<long>(s.n) * s.p;
        for (long e = 0; e < static_cast<long>(x.size()); e++)
            x[e] = e < nc ? centre(gen) : pos(gen);
        return x;
    }

    double stress(const HostVec& x, bool roots, double* grad,
                  double* perSource = nullptr) const
    {
        HostVec scratch(static_cast<long>(engine::sourcesScratchLength(s)));
        std::vector<int> ints(engine::sourcesIntLength(s), -1);
        return engine::sourcesStress(s, x.data(), roots, grad, perSource,
                                     scratch.data(), ints.data());
    }

    std::vector<EngineProblem> src;
    std::vector<const double*> lower, upper, weight;
    engine::SourcesData s;
};

struct Case {
    engine::Model model;
    int p, q;
    bool weighted, roots;
};

TEST(SourcesTest, GradientMatchesCentralDifferences)
{
    const Case cases[] = {
        {engine::kBox, 2, 2, false, false}, {engine::kBox, 2, 2, true, true},
        {engine::kBox, 3, 3, true, false},  {engine::kBox, 2, 1, false, true},
        {engine::kBox, 2, 0, true, false},  {engine::kSphere, 2, 1, true, false},
        {engine::kSphere, 3, 1, false, true}};
    for (const Case& c : cases) {
        SourcesProblem pb(7, c.p, c.model, 3, c.q, c.weighted, 11);
        HostVec x = pb.par(5);
        HostVec g(x.size());
        pb.stress(x, c.roots, g.data());
        const double h = 1e-6;
        for (long e = 0; e < static_cast<long>(x.size()); e++) {
            HostVec up = x, down = x;
            up[e] += h;
            down[e] -= h;
            const double fd = (pb.stress(up, c.roots, nullptr) -
                               pb.stress(down, c.roots, nullptr)) / (2 * h);
            EXPECT_NEAR(g[e], fd, 1e-5 * std::fmax(1.0, std::fabs(fd)))
                << "model " << c.model << " p " << c.p << " q " << c.q
                << " entry " << e;
        }
    }
}

TEST(SourcesTest, EachSourceIsTheOneSourcePassOnItsView)
{
    SourcesProblem pb(9, 2, engine::kBox, 3, 2, true, 3);
    HostVec x = pb.par(8);
    HostVec per(3);
    const double total = pb.stress(x, false, nullptr, per.data());
    EXPECT_TRUE(sameBits(total, (0.0 + per[0] + per[1]) + per[2]));
    for (int k = 0; k < 3; k++) {
        EngineProblem view = pb.src[k];
        engine::sourceView(pb.s, x.data(), k, view.X.data(), view.size.data());
        EXPECT_TRUE(sameBits(per[k], evaluateEngine(view, false, 1, false)
                                         .stress));
    }
}

TEST(SourcesTest, IdenticalSourcesWithoutWeightsAreThreeTimesOne)
{
    // three copies of one source (same seed): 2s is exact, so s + s + s
    // and 3 s round alike, stress and gradient bit for bit
    SourcesProblem pb(8, 2, engine::kBox, 1, 0, true, 4);
    SourcesProblem three(8, 2, engine::kBox, 1, 0, true, 4);
    for (int k = 1; k < 3; k++) {
        three.lower.push_back(three.lower[0]);
        three.upper.push_back(three.upper[0]);
        three.weight.push_back(three.weight[0]);
    }
    three.s.K = 3;
    three.s.lower = three.lower.data();
    three.s.upper = three.upper.data();
    three.s.weight = three.weight.data();
    HostVec x = pb.par(2);
    HostVec g1(x.size()), g3(x.size());
    // (sizes as sizes: the chain rule of the roots multiplies after the
    // sum, which rounds differently)
    const double s1 = pb.stress(x, false, g1.data());
    const double s3 = three.stress(x, false, g3.data());
    EXPECT_TRUE(sameBits(s3, 3 * s1));
    for (long e = 0; e < static_cast<long>(x.size()); e++)
        EXPECT_TRUE(sameBits(g3[e], 3 * g1[e])) << "entry " << e;
}

TEST(SourcesTest, ThreadsChangeNoBit)
{
    SourcesProblem pb(300, 2, engine::kBox, 2, 2, true, 9);
    HostVec x = pb.par(1);
    HostVec g1(x.size()), g2(x.size());
    const double s1 = pb.stress(x, false, g1.data());
    pb.s.threads = 2;
    const double s2 = pb.stress(x, false, g2.data());
    EXPECT_TRUE(sameBits(s1, s2));
    EXPECT_TRUE(sameBits(g1, g2));
}

}  // namespace
