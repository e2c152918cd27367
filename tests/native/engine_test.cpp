// The evaluation engine against the reference routines (boxobj, boxgrad,
// bidist, sphgrad and the sphere distances), against worked values and
// central differences, and its promises: the same bits on any number of
// threads, weight 0 takes a pair out entirely, weights 1 are no weights,
// and the blocks cover the rows exactly and evenly.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "engine_support.h"
#include "host/exports.h"
#include "sphere/sphere_distance.h"

namespace {

using engine::kBox;
using engine::kSphere;

double maxAbs(const HostVec& v)
{
    double m = 0.0;
    for (std::size_t e = 0; e < v.size(); e++)
        m = std::max(m, std::fabs(v[e]));
    return m;
}

// |got - want| <= tol * max|want| entry by entry (exact when want is all 0).
::testing::AssertionResult closeTo(const HostVec& got, const HostVec& want,
                                   double tol)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure()
               << "lengths " << got.size() << " and " << want.size();
    const double bound = tol * maxAbs(want);
    for (std::size_t e = 0; e < got.size(); e++)
        if (!(std::fabs(got[e] - want[e]) <= bound))
            return ::testing::AssertionFailure()
                   << "entry " << e << ": " << got[e] << " vs " << want[e]
                   << " (bound " << bound << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult closeTo(double got, double want, double tol)
{
    if (std::fabs(got - want) <= tol * std::fabs(want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << got << " vs " << want << " (relative " << tol << ")";
}

// A configuration of boxes given by centres and roots of the half-widths;
// as spheres, the first column of the roots gives the radius roots.
struct Config {
    std::string name;
    int n, p;
    std::vector<double> X, roots;  // column-major n x p; empty: random
    unsigned seed;
};

const Config kConfigs[] = {
    // Dimension 1 touches: gap exactly 0 (the lower distance is 0 for the
    // first pair).
    {"touching_1d", 2, 1, {0, 2}, {1, 1}, 1},
    {"touching_2d", 3, 2, {0, 2, 0, 0, 5, 1}, {1, 1, 0.5, 1, 1, 0.5}, 2},
    // The second box lies inside the first.
    {"nested", 2, 2, {0, 0.1, 0, 0.2}, {1.5, 0.3, 1.5, 0.3}, 3},
    {"zero_sizes", 4, 2, {0, 1, -2, 0.5, 1, 0, 2, -1}, {0, 0, 0, 0, 0, 0, 0, 0}, 4},
    // Objects 0 and 1 share their centre.
    {"coincident_centres", 3, 2, {1, 1, -1, 2, 2, 0},
     {0.5, 0.7, 0.2, 0.4, 0.1, 0.3}, 5},
    {"two_objects_3d", 2, 3, {}, {}, 6},
    {"random_1d", 7, 1, {}, {}, 7},
    {"random_2d", 9, 2, {}, {}, 8},
    {"random_3d", 8, 3, {}, {}, 9},
    // Objects 0, 1 and 3 share their centre, 0 and 1 with size 0 (as
    // spheres: no distance at all); row 0 ends with one pair in its last
    // step of four.
    {"coincident_zero_3d", 6, 3,
     {0, 0, 1, 0, -2, 0.3, 0, 0, 2, 0, 1, -0.2, 0, 0, 0.5, 0, 1, 0.1},
     {0, 0, 0.5, 0.7, 1.2, 0.3, 0.2, 0.1, 0, 0.3, 0.5, 0.4, 0, 0.3, 0.2, 0.1, 0.6, 0.2},
     12},
    // Several blocks: blockCount(450) = 6.
    {"several_blocks", 450, 2, {}, {}, 10},
    {"several_blocks_3d", 300, 3, {}, {}, 11},
};

EngineProblem makeProblem(const Config& c, engine::Model model)
{
    EngineProblem pb = EngineProblem::random(c.n, c.p, model, c.seed, false,
                                             -1.0, 1.0);
    if (!c.X.empty()) {
        for (int e = 0; e < c.n * c.p; e++)
            pb.X[e] = c.X[e];
        for (std::size_t e = 0; e < pb.size.size(); e++)
            pb.size[e] = c.roots[e];
    }
    return pb;
}

void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

class EngineReferenceTest : public NativeTest,
                            public ::testing::WithParamInterface<Config> {};

} // namespace

// Sizes given by their roots: boxobj at half-widths roots^2, boxgrad with
// respect to the roots.
TEST_P(EngineReferenceTest, BoxMatchesBoxobjAndBoxgrad)
{
    const EngineProblem pb = makeProblem(GetParam(), kBox);
    const int n = pb.n, p = pb.p;
    HostVec h(n * p);
    for (int e = 0; e < n * p; e++)
        h[e] = pb.size[e] * pb.size[e];
    double want = sentinel();
    boxobj(&want, pb.X.data(), h.data(), pb.lower.data(), pb.upper.data(), &n, &p);
    HostVec wantGrad(2 * n * p);
    boxgrad(wantGrad.data(), pb.X.data(), pb.size.data(), pb.lower.data(),
            pb.upper.data(), &n, &p);

    const EngineResult got = evaluateEngine(pb, true, 3);
    EXPECT_TRUE(closeTo(got.stress, want, 1e-12));
    EXPECT_TRUE(closeTo(got.grad, wantGrad, 1e-10));
}

// Radii given by their roots: the stress of the exact distances (centre
// distances, then lower and upper) and sphgrad from those distances.
TEST_P(EngineReferenceTest, SphereMatchesDistancesAndSphgrad)
{
    const EngineProblem pb = makeProblem(GetParam(), kSphere);
    const int n = pb.n, p = pb.p;
    HostVec r(n), C(n * n, 0.0), L(n * n, 0.0), U(n * n, 0.0);
    for (int i = 0; i < n; i++)
        r[i] = pb.size[i] * pb.size[i];
    centreDistances(pb.X.data(), n, p, C.data());
    const double want = sphereDistances(C.data(), r.data(), n, L.data(), U.data(),
                                        pb.lower.data(), pb.upper.data());
    HostVec wantGrad(n * p + n);
    sphgrad(wantGrad.data(), pb.X.data(), pb.size.data(), C.data(), L.data(),
            U.data(), pb.lower.data(), pb.upper.data(), &n, &p);

    const EngineResult got = evaluateEngine(pb, true, 3);
    EXPECT_TRUE(closeTo(got.stress, want, 1e-12));
    EXPECT_TRUE(closeTo(got.grad, wantGrad, 1e-10));
}

// Lengths in other units: centres, sizes and dissimilarities twice as large
// (exact in binary) give 4 times the stress and twice the gradient with
// respect to centres and sizes, bit for bit; so does the scale applied as
// the dissimilarities are read.
TEST_P(EngineReferenceTest, UnitsChangeStressAndGradientExactly)
{
    for (engine::Model model : {kBox, kSphere}) {
        const EngineProblem pb = makeProblem(GetParam(), model);
        const EngineResult base = evaluateEngine(pb, false, 2);

        EngineProblem twice = pb;
        for (HostVec* v : {&twice.X, &twice.size, &twice.lower, &twice.upper})
            for (std::size_t e = 0; e < v->size(); e++)
                (*v)[e] *= 2;
        EngineResult want{4 * base.stress, base.grad, 0};
        for (std::size_t e = 0; e < want.grad.size(); e++)
            want.grad[e] *= 2;
        EXPECT_TRUE(sameResult(evaluateEngine(twice, false, 2), want)) << "model " << model;

        EngineProblem scaled = twice;
        scaled.lower = pb.lower;
        scaled.upper = pb.upper;
        scaled.scale = 2.0;
        EXPECT_TRUE(sameResult(evaluateEngine(scaled, false, 2), want)) << "model " << model;
    }
}

INSTANTIATE_TEST_SUITE_P(Configs, EngineReferenceTest, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& info) {
                             return info.param.name;
                         });

using EngineTest = NativeTest;

// Two objects in one dimension, centres 0 and x1, sizes 1 and 1,
// dissimilarities lower 2 and upper 8 (apart) or 10 (overlapping); boxes
// and spheres agree in one dimension.
//   apart (x1 = 5): L = 3, U = 7, stress (2-3)^2 + (8-7)^2 = 2;
//     dt/dx1 = 2(3-2) - 2(8-7) = 0, dt/dsize = -2(3-2) - 2(8-7) = -4.
//   overlapping (x1 = 1): L = 0, U = 3, stress 2^2 + 7^2 = 53;
//     dt/dx1 = -2 * 7 = -14 = dt/dsize, dt/dx0 = 14.
// Roots 1 double the size entries (dsize/droot = 2); weight 3 triples all.
TEST_F(EngineTest, WorkedTwoObjects)
{
    struct {
        double x1, upperDiss;
        bool roots;
        double w, stress;
        std::vector<double> grad;
    } const cases[] = {
        {5, 8, false, 1, 2, {0, 0, -4, -4}},
        {5, 8, true, 1, 2, {0, 0, -8, -8}},
        {5, 8, false, 3, 6, {0, 0, -12, -12}},
        {1, 10, false, 1, 53, {14, -14, -14, -14}},
        {1, 10, true, 3, 159, {42, -42, -84, -84}},
        {1, 10, false, 0, 0, {0, 0, 0, 0}},
    };
    for (engine::Model model : {kBox, kSphere})
        for (const auto& c : cases) {
            EngineProblem pb(2, 1, model);
            pb.X[1] = c.x1;
            pb.size[0] = pb.size[1] = 1;
            pb.setPair(pb.lower, 0, 1, 2);
            pb.setPair(pb.upper, 0, 1, c.upperDiss);
            pb.weighted = true;
            pb.setPair(pb.weight, 0, 1, c.w);
            const EngineResult got = evaluateEngine(pb, c.roots, 1);
            SCOPED_TRACE(testing::Message() << "model " << model << " x1 " << c.x1
                                            << " roots " << c.roots << " w " << c.w);
            EXPECT_NEAR(got.stress, c.stress, 1e-13);
            for (int e = 0; e < 4; e++)
                EXPECT_NEAR(got.grad[e], c.grad[e], 1e-13) << "entry " << e;
        }
}

// The gradient with respect to centres and sizes (no roots), with weights,
// against central differences of the engine's own stress, away from the
// kinks (a gap or a centre difference of exactly 0, touching spheres,
// coincident centres), which the configuration is checked to avoid.
TEST_F(EngineTest, GradientMatchesCentralDifferences)
{
    const double step = 1e-6, margin = 1e-3;
    for (engine::Model model : {kBox, kSphere}) {
        EngineProblem pb = EngineProblem::random(6, 2, model, 31, true, 0.1, 1.0);
        const int n = pb.n, p = pb.p;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) {
                double c2 = 0.0;
                for (int k = 0; k < p; k++) {
                    const double a = std::fabs(pb.X[i + k * n] - pb.X[j + k * n]);
                    c2 += a * a;
                    ASSERT_GT(a, margin);
                    if (model == kBox) {
                        ASSERT_GT(std::fabs(a - pb.size[i + k * n] - pb.size[j + k * n]),
                                  margin);
                    }
                }
                if (model == kSphere) {
                    ASSERT_GT(std::fabs(std::sqrt(c2) - pb.size[i] - pb.size[j]), margin);
                }
            }

        const EngineResult at = evaluateEngine(pb, false, 1);
        const long nX = n * p;
        for (std::size_t e = 0; e < at.grad.size(); e++) {
            HostVec& v = static_cast<long>(e) < nX ? pb.X : pb.size;
            const std::size_t k = static_cast<long>(e) < nX ? e : e - nX;
            const double keep = v[k];
            v[k] = keep + step;
            const double up = evaluateEngine(pb, false, 1, false).stress;
            v[k] = keep - step;
            const double down = evaluateEngine(pb, false, 1, false).stress;
            v[k] = keep;
            EXPECT_NEAR(at.grad[e], (up - down) / (2 * step),
                        1e-6 * (1 + std::fabs(at.grad[e])))
                << "model " << model << " entry " << e;
        }
    }
}

// Several blocks (blockCount(600) = 10): 1, 2, 3 and 8 threads give the
// same bits, with and without weights and roots, stress alone or with the
// gradient.
TEST_F(EngineTest, ThreadCountChangesNoBit)
{
    const int n = 600;
    ASSERT_EQ(engine::blockCount(n), 10);
    for (engine::Model model : {kBox, kSphere})
        for (bool weighted : {false, true}) {
            const EngineProblem pb =
                EngineProblem::random(n, 3, model, 41, weighted, -1.0, 1.0);
            for (bool roots : {false, true}) {
                const EngineResult one = evaluateEngine(pb, roots, 1);
                const EngineResult alone = evaluateEngine(pb, roots, 1, false);
                EXPECT_EQ(one.ran, 1);
                EXPECT_TRUE(sameBits(alone.stress, one.stress));
                for (int threads : {2, 3, 8}) {
                    SCOPED_TRACE(testing::Message()
                                 << "model " << model << " weighted " << weighted
                                 << " roots " << roots << " threads " << threads);
                    const EngineResult many = evaluateEngine(pb, roots, threads);
                    EXPECT_EQ(many.ran, threads);
                    EXPECT_TRUE(sameResult(many, one));
                    EXPECT_TRUE(sameBits(evaluateEngine(pb, roots, threads, false).stress,
                                         one.stress));
                }
            }
        }
}

// The box and sphere passes along each path the processor has (portable,
// SSE2, AVX, AVX-512) give the same bits in one to three dimensions:
// touching, nested, overlapping and apart objects, zero sizes, shared
// centres, a pair of weight 0 whose dissimilarities are NaN, rows that end
// with 1 to 4 pairs in their last step (n = 9) and with 1 to 8 in their
// last two (n = 300, 450), and every block of a problem of several blocks.
TEST_F(EngineTest, VectorPassesMatchPortableBitForBit)
{
    std::vector<engine::LanePath> paths;
    for (engine::LanePath path : {engine::kLaneSse2, engine::kLaneAvx, engine::kLaneAvx512})
        if (engine::lanePathAvailable(path))
            paths.push_back(path);
    ASSERT_FALSE(paths.empty());
    for (engine::Model model : {kBox, kSphere})
        for (const Config& c : kConfigs) {
            if (c.p > 3)
                continue;
            for (bool weighted : {false, true}) {
                EngineProblem pb = makeProblem(c, model);
                pb.weighted = weighted;
                if (weighted) {
                    pb.setPair(pb.weight, 0, c.n - 1, 0.0);
                    pb.setPair(pb.lower, 0, c.n - 1, NAN);
                    pb.setPair(pb.upper, 0, c.n - 1, NAN);
                }
                pb.scale = 1.5;
                const engine::PairData d = pb.data();
                const int blocks = engine::blockCount(c.n);
                std::vector<int> first(blocks + 1);
                engine::splitRows(c.n, blocks, first.data());
                const std::size_t len = engine::gradientLength(c.n, c.p, model);
                HostVec work(engine::workLength(c.p));
                auto pass = [&](engine::LanePath path, int b, double* s, double* g) {
                    if (model == kBox)
                        engine::boxBlockOn(path, d, first[b], first[b + 1], s, g,
                                           work.data());
                    else
                        engine::sphereBlockOn(path, d, first[b], first[b + 1], s, g);
                };
                for (int b = 0; b < blocks; b++)
                    for (bool gradient : {false, true}) {
                        HostVec gPort(len, 0.25);
                        double sPort = 0.5;
                        pass(engine::kLanePortable, b, &sPort,
                             gradient ? gPort.data() : nullptr);
                        EXPECT_TRUE(std::isfinite(sPort));
                        for (std::size_t e = 0; e < len; e++)
                            ASSERT_TRUE(std::isfinite(gPort[e]))
                                << c.name << " model " << model << " entry " << e;
                        for (engine::LanePath path : paths) {
                            SCOPED_TRACE(testing::Message()
                                         << c.name << " model " << model << " weighted "
                                         << weighted << " block " << b << " gradient "
                                         << gradient << " path " << path);
                            HostVec gVec(len, 0.25);
                            double sVec = 0.5;
                            pass(path, b, &sVec, gradient ? gVec.data() : nullptr);
                            EXPECT_TRUE(sameBits(sVec, sPort));
                            EXPECT_TRUE(sameBits(gVec, gPort));
                        }
                    }
            }
        }
}

// Along every path, the stress alone is the stress computed with the
// gradient, bit for bit, NaNs too: a quiet NaN among the dissimilarities
// and infinite centres (whose differences make the processor's own NaN, of
// the other sign) meet in the lanes' sums, which then pass on whichever
// operand each addition puts first. n = 37: rows end with every count of
// pairs in their last steps.
TEST_F(EngineTest, StressAloneKeepsTheGradientPassNaNOnEveryPath)
{
    const int n = 37;
    for (engine::Model model : {kBox, kSphere})
        for (int p = 1; p <= 3; p++) {
            EngineProblem pb = EngineProblem::random(n, p, model, 50 + p);
            for (std::size_t e = 0; e < pb.X.size(); e += 3)
                pb.X[e] = (e / 3) % 3 == 0 ? NAN : (e / 3) % 3 == 1 ? INFINITY : -INFINITY;
            for (int j = 1; j < n; j++)
                for (int i = j % 2; i < j; i += 2)
                    pb.setPair(pb.lower, i, j, NAN);
            const engine::PairData d = pb.data();
            HostVec work(engine::workLength(p));
            for (engine::LanePath path : {engine::kLanePortable, engine::kLaneSse2,
                                          engine::kLaneAvx, engine::kLaneAvx512}) {
                if (!engine::lanePathAvailable(path))
                    continue;
                for (int row = 0; row < n; row++) {
                    SCOPED_TRACE(testing::Message() << "model " << model << " p " << p
                                                    << " path " << path << " row " << row);
                    HostVec g(engine::gradientLength(n, p, model), 0.0);
                    double alone = 0.0, with = 0.0;
                    if (model == kBox) {
                        engine::boxBlockOn(path, d, row, row + 1, &alone, nullptr,
                                           work.data());
                        engine::boxBlockOn(path, d, row, row + 1, &with, g.data(),
                                           work.data());
                    } else {
                        engine::sphereBlockOn(path, d, row, row + 1, &alone, nullptr);
                        engine::sphereBlockOn(path, d, row, row + 1, &with, g.data());
                    }
                    EXPECT_TRUE(sameBits(alone, with));
                }
            }
        }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVREX_HIGH_REGISTERS                                                   \
    "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",     \
        "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31"

// zmm16-31 with every bit set.
__attribute__((target("avx512f"), noinline)) void fillHighRegisters()
{
    __asm__ volatile(
        "vpternlogd $0xff, %%zmm16, %%zmm16, %%zmm16\n\t"
        "vmovdqa64 %%zmm16, %%zmm17\n\tvmovdqa64 %%zmm16, %%zmm18\n\t"
        "vmovdqa64 %%zmm16, %%zmm19\n\tvmovdqa64 %%zmm16, %%zmm20\n\t"
        "vmovdqa64 %%zmm16, %%zmm21\n\tvmovdqa64 %%zmm16, %%zmm22\n\t"
        "vmovdqa64 %%zmm16, %%zmm23\n\tvmovdqa64 %%zmm16, %%zmm24\n\t"
        "vmovdqa64 %%zmm16, %%zmm25\n\tvmovdqa64 %%zmm16, %%zmm26\n\t"
        "vmovdqa64 %%zmm16, %%zmm27\n\tvmovdqa64 %%zmm16, %%zmm28\n\t"
        "vmovdqa64 %%zmm16, %%zmm29\n\tvmovdqa64 %%zmm16, %%zmm30\n\t"
        "vmovdqa64 %%zmm16, %%zmm31\n\tvzeroupper" ::: TAVREX_HIGH_REGISTERS);
}

// The bits of zmm16-31 or-ed together (0 when all sixteen are zero).
__attribute__((target("avx512f"), noinline)) unsigned long long highRegisterBits()
{
    alignas(64) unsigned long long v[8];
    __asm__ volatile(
        "vporq %%zmm16, %%zmm17, %%zmm0\n\tvporq %%zmm18, %%zmm0, %%zmm0\n\t"
        "vporq %%zmm19, %%zmm0, %%zmm0\n\tvporq %%zmm20, %%zmm0, %%zmm0\n\t"
        "vporq %%zmm21, %%zmm0, %%zmm0\n\tvporq %%zmm22, %%zmm0, %%zmm0\n\t"
        "vporq %%zmm23, %%zmm0, %%zmm0\n\tvporq %%zmm24, %%zmm0, %%zmm0\n\t"
        "vporq %%zmm25, %%zmm0, %%zmm0\n\tvporq %%zmm26, %%zmm0, %%zmm0\n\t"
        "vporq %%zmm27, %%zmm0, %%zmm0\n\tvporq %%zmm28, %%zmm0, %%zmm0\n\t"
        "vporq %%zmm29, %%zmm0, %%zmm0\n\tvporq %%zmm30, %%zmm0, %%zmm0\n\t"
        "vporq %%zmm31, %%zmm0, %%zmm0\n\tvmovdqa64 %%zmm0, (%0)\n\tvzeroupper"
        :
        : "r"(v)
        : "xmm0", "memory");
    unsigned long long bits = 0;
    for (unsigned long long e : v)
        bits |= e;
    return bits;
}

// The AVX-512 passes leave zmm16-31 zero (vzeroupper, at their exit,
// clears the upper halves of zmm0-15 alone), with and without the
// gradient, full rows and rows of a single last step, and an empty range.
TEST_F(EngineTest, Avx512PassesLeaveTheHighRegistersZero)
{
    if (!engine::lanePathAvailable(engine::kLaneAvx512))
        GTEST_SKIP() << "no AVX-512 on this processor or build";
    for (engine::Model model : {kBox, kSphere})
        for (int p = 1; p <= 3; p++) {
            const int n = 37;
            const EngineProblem pb = EngineProblem::random(n, p, model, 60 + p);
            const engine::PairData d = pb.data();
            HostVec work(engine::workLength(p));
            HostVec g(engine::gradientLength(n, p, model), 0.0);
            for (int rows : {0, 1, n}) {
                const int first = rows == 1 ? n - 3 : 0;
                for (double* grad : {static_cast<double*>(nullptr), g.data()}) {
                    double stress = 0.0;
                    fillHighRegisters();
                    if (model == kBox)
                        engine::boxBlockOn(engine::kLaneAvx512, d, first, first + rows,
                                           &stress, grad, work.data());
                    else
                        engine::sphereBlockOn(engine::kLaneAvx512, d, first, first + rows,
                                              &stress, grad);
                    const unsigned long long bits = highRegisterBits();
                    EXPECT_EQ(bits, 0u) << "model " << model << " p " << p << " rows "
                                        << rows << " gradient " << (grad != nullptr);
                }
            }
        }
}
#endif

// Box distances are bidist's, bit for bit, in both triangles; sphere
// distances are the reference's up to rounding; diagonals stay untouched.
TEST_F(EngineTest, DistancesMatchReference)
{
    for (int n : {2, 9, 600}) {
        const EngineProblem box = EngineProblem::random(n, 3, kBox, 51, false, -1.0, 1.0);
        HostVec L(n * n), U(n * n), wantL(n * n), wantU(n * n);
        const int p = box.p;
        std::vector<int> first(engine::blockCount(n) + 1);
        engine::distances(box.data(), 3, L.data(), U.data(), first.data());
        bidist(box.X.data(), box.size.data(), wantL.data(), wantU.data(), &n, &p);
        EXPECT_TRUE(sameBits(L, wantL)) << "n " << n;
        EXPECT_TRUE(sameBits(U, wantU)) << "n " << n;

        const EngineProblem sph = EngineProblem::random(n, 3, kSphere, 52, false, 0.0, 1.0);
        HostVec C(n * n);
        engine::distances(sph.data(), 3, L.data(), U.data(), first.data());
        centreDistances(sph.X.data(), n, p, C.data());
        sphereDistances(C.data(), sph.size.data(), n, wantL.data(), wantU.data(),
                        sph.lower.data(), sph.upper.data());
        double worst = 0.0;
        for (int e = 0; e < n * n; e++) {
            if (e % (n + 1) == 0) {
                EXPECT_TRUE(sameBits(L[e], sentinel())) << "n " << n << " diagonal";
                EXPECT_TRUE(sameBits(U[e], sentinel())) << "n " << n << " diagonal";
                continue;
            }
            worst = std::max({worst, std::fabs(L[e] - wantL[e]) / wantU[e],
                              std::fabs(U[e] - wantU[e]) / wantU[e]});
        }
        EXPECT_LE(worst, 1e-14) << "n " << n;
    }
}

// A pair of weight 0 is not read: NaN dissimilarities there change no bit.
// Weights all 1 are no weights, bit for bit. Other weights multiply each
// pair's term of the stress (here against bidist's distances).
TEST_F(EngineTest, Weights)
{
    for (engine::Model model : {kBox, kSphere})
        for (int n : {7, 450}) {
            SCOPED_TRACE(testing::Message() << "model " << model << " n " << n);
            EngineProblem pb = EngineProblem::random(n, 2, model, 61, true, -1.0, 1.0);
            const int dropped[][2] = {{0, 1}, {2, 5}, {3, n - 1}};
            for (const auto& ij : dropped)
                pb.setPair(pb.weight, ij[0], ij[1], 0.0);
            const EngineResult want = evaluateEngine(pb, true, 3);
            for (const auto& ij : dropped) {
                pb.setPair(pb.lower, ij[0], ij[1], NAN);
                pb.setPair(pb.upper, ij[0], ij[1], -INFINITY);
            }
            const EngineResult got = evaluateEngine(pb, true, 3);
            EXPECT_TRUE(std::isfinite(got.stress));
            EXPECT_TRUE(sameResult(got, want));

            EngineProblem ones = EngineProblem::random(n, 2, model, 62, false, -1.0, 1.0);
            const EngineResult plain = evaluateEngine(ones, true, 3);
            ones.weighted = true;
            EXPECT_TRUE(sameResult(evaluateEngine(ones, true, 3), plain));
        }

    const int n = 9, p = 2;
    const EngineProblem pb = EngineProblem::random(n, p, kBox, 63, true, 0.0, 1.0);
    HostVec L(n * n), U(n * n);
    bidist(pb.X.data(), pb.size.data(), L.data(), U.data(), &n, &p);
    double want = 0.0;
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) {
            const int e = i + j * n;
            want += pb.weight[e] * ((pb.lower[e] - L[e]) * (pb.lower[e] - L[e]) +
                                    (pb.upper[e] - U[e]) * (pb.upper[e] - U[e]));
        }
    EXPECT_TRUE(closeTo(evaluateEngine(pb, false, 2).stress, want, 1e-12));
}

// One object: stress +0 and a gradient of +0.
TEST_F(EngineTest, OneObject)
{
    for (engine::Model model : {kBox, kSphere}) {
        EngineProblem pb(1, 2, model);
        pb.X[0] = 1;
        pb.size[0] = 0.5;
        const EngineResult got = evaluateEngine(pb, true, 4);
        EXPECT_TRUE(sameBits(got.stress, 0.0));
        EXPECT_TRUE(sameBits(got.grad, HostVec(static_cast<long>(got.grad.size()), 0.0)));
        EXPECT_EQ(got.ran, 1);
    }
}

// The blocks start at row 0, end at row n, never go back, and hold about
// the same number of pairs: each within one row's pairs (n - 1) of the
// average. Their number depends on n alone, between 1 and 16.
TEST_F(EngineTest, BlocksCoverRowsEvenly)
{
    for (int n : {1, 2, 3, 100, 400, 1000, 46340}) {
        const int blocks = engine::blockCount(n);
        ASSERT_GE(blocks, 1) << "n " << n;
        ASSERT_LE(blocks, 16) << "n " << n;
        if (n >= 400) {
            EXPECT_GT(blocks, 1) << "n " << n;
        }
        std::vector<int> first(blocks + 1, -1);
        engine::splitRows(n, blocks, first.data());
        EXPECT_EQ(first[0], 0) << "n " << n;
        EXPECT_EQ(first[blocks], n) << "n " << n;
        const double pairs = 0.5 * n * (n - 1.0);
        for (int b = 0; b < blocks; b++) {
            ASSERT_LE(first[b], first[b + 1]) << "n " << n << " block " << b;
            double inBlock = 0.0;
            for (int i = first[b]; i < first[b + 1]; i++)
                inBlock += n - 1 - i;
            EXPECT_LE(std::fabs(inBlock - pairs / blocks), n - 1.0)
                << "n " << n << " block " << b;
        }
    }
    EXPECT_EQ(engine::blockCount(46340), 16);
}
