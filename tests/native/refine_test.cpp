// The stress over every pair of a data table, its gradient and the
// refinement of a whole configuration (src/engine/refine.h): gradients
// against central differences, the same bits on 1, 2, 3 and 8 threads,
// the stress equal bit for bit to tableStress()'s, each object's share,
// the groups computed one by one from the rows each needs and added as
// the whole pass adds them, and refinement lowering the stress of a
// perturbed configuration.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support.h"
#include "engine/place.h"
#include "engine/refine.h"

namespace {

using Vec = std::vector<double>;

// A table of n rows and q variables (by rows; `missing` centres NaN) and
// a configuration for it: centres N(0, 1), sizes U(0.05, 0.3).
struct Scene {
    engine::RefineProblem P;
    Vec centre, half, par;

    Scene(int n, int p, int q, bool sphere, unsigned seed, int missing = 0)
        : centre(n * q), half(n * q)
    {
        P = engine::RefineProblem{n, p, q, sphere, nullptr, nullptr};
        std::mt19937 gen(seed);
        std::normal_distribution<double> c(0, 1);
        std::uniform_real_distribution<double> h(0.0, 0.5), s(0.05, 0.3);
        for (int e = 0; e < n * q; e++) {
            centre[e] = 2.0 * c(gen);
            half[e] = h(gen);
        }
        for (int k = 0; k < missing; k++)
            centre[(7 * k + 3) % (n * q)] = NAN;
        P.centre = centre.data();
        P.half = half.data();
        par.resize(engine::refineParams(P));
        const std::size_t nx = static_cast<std::size_t>(n) * p;
        for (std::size_t e = 0; e < par.size(); e++)
            par[e] = e < nx ? c(gen) : s(gen);
    }

    double stress(const Vec& x, int threads, Vec* grad = nullptr,
                  Vec* share = nullptr, double* norm = nullptr) const
    {
        Vec work(engine::refineStressWork(P), sentinel());
        if (grad)
            grad->assign(par.size(), sentinel());
        if (share)
            share->assign(P.n, sentinel());
        return engine::refineStress(P, x.data(), threads,
                                    grad ? grad->data() : nullptr,
                                    share ? share->data() : nullptr, norm,
                                    work.data());
    }
};

class RefineTest : public NativeTest {};

TEST_F(RefineTest, GradientMatchesCentralDifferences)
{
    struct Case {
        bool sphere;
        int n, p, q;
    } cases[] = {{false, 140, 2, 4}, {true, 140, 2, 4}, {false, 70, 3, 5},
                 {true, 70, 1, 3}};
    for (const Case& k : cases) {
        Scene sc(k.n, k.p, k.q, k.sphere, 3 + k.n + k.p);
        Vec g;
        sc.stress(sc.par, 2, &g);
        double top = 0;
        for (double v : g)
            top = std::fmax(top, std::fabs(v));
        const double h = 1e-6;
        for (std::size_t e = 0; e < sc.par.size(); e++) {
            Vec a = sc.par, b = sc.par;
            a[e] += h;
            b[e] -= h;
            const double fd = (sc.stress(a, 1) - sc.stress(b, 1)) / (2 * h);
            EXPECT_NEAR(g[e], fd, 1e-6 * top)
                << (k.sphere ? "sphere" : "box") << " p = " << k.p
                << " parameter " << e;
        }
    }
}

// A pair worked by hand: two boxes in one dimension, the table's rows
// [-1, 1] and [2.5, 3.5], the configuration's [-0.5, 0.5] and [2.75, 3.25].
TEST_F(RefineTest, WorkedPairOfBoxes)
{
    // rows: object 0 at centre 0, half-width 1 (table); object 1 at 3, 0.5:
    // l = 3 - 1.5 = 1.5, u = 3 + 1.5 = 4.5
    const double centre[] = {0.0, 3.0}, half[] = {1.0, 0.5};
    engine::RefineProblem P{2, 1, 1, false, centre, half};
    // configuration: x = (0, 3), s = (0.5, 0.25): dL = 2.25, dU = 3.75
    const Vec par = {0.0, 3.0, 0.5, 0.25};
    Vec work(engine::refineStressWork(P), sentinel()), g(4, sentinel()),
        share(2, sentinel());
    double norm = 0;
    const double f = engine::refineStress(P, par.data(), 1, g.data(),
                                          share.data(), &norm, work.data());
    // r = (1.5 - 2.25)^2 + (4.5 - 3.75)^2 = 1.125; norm = 1.5^2 + 4.5^2
    EXPECT_DOUBLE_EQ(f, 1.125);
    EXPECT_DOUBLE_EQ(norm, 22.5);
    // dr/dx1 = 2 (dL - l) + 2 (dU - u) = 1.5 - 1.5 = 0; dr/ds = -1.5 - 1.5
    EXPECT_DOUBLE_EQ(g[0], 0.0);
    EXPECT_DOUBLE_EQ(g[1], 0.0);
    EXPECT_DOUBLE_EQ(g[2], -3.0);
    EXPECT_DOUBLE_EQ(g[3], -3.0);
    EXPECT_DOUBLE_EQ(share[0], 1.125);
    EXPECT_DOUBLE_EQ(share[1], 1.125);
}

TEST_F(RefineTest, SameBitsOnAnyThreadsAndAsTableStress)
{
    for (bool sphere : {false, true}) {
        // 15 blocks of 64 rows in 12 groups, and missing variables
        const int n = 950, p = 2, q = 4;
        Scene sc(n, p, q, sphere, 17 + sphere, 40);
        Vec g1, s1;
        double n1 = 0;
        const double f1 = sc.stress(sc.par, 1, &g1, &s1, &n1);
        for (int threads : {2, 3, 8}) {
            Vec g, s;
            double nm = 0;
            const double f = sc.stress(sc.par, threads, &g, &s, &nm);
            EXPECT_TRUE(sameBits(f, f1)) << threads << " threads";
            EXPECT_TRUE(sameBits(nm, n1)) << threads << " threads";
            for (std::size_t e = 0; e < g.size(); e++)
                ASSERT_TRUE(sameBits(g[e], g1[e])) << threads << " threads, " << e;
            for (int i = 0; i < n; i++)
                ASSERT_TRUE(sameBits(s[i], s1[i])) << threads << " threads, " << i;
        }
        // without the gradient, the same stress
        EXPECT_TRUE(sameBits(sc.stress(sc.par, 3), f1));
        // the shares count each pair twice
        double total = 0;
        for (double v : s1)
            total += v;
        EXPECT_NEAR(total, 2 * f1, 1e-12 * f1);

        // tableStress() over the same pairs, from the columns
        const int ns = sphere ? 1 : p;
        Vec X(n * p), S(n * ns), C(n * q), H(n * q);
        for (int i = 0; i < n; i++) {
            for (int k = 0; k < p; k++)
                X[i + k * n] = sc.par[i * p + k];
            for (int k = 0; k < ns; k++)
                S[i + k * n] = sc.par[n * p + i * ns + k];
            for (int v = 0; v < q; v++) {
                C[i + v * n] = sc.centre[i * q + v];
                H[i + v * n] = sc.half[i * q + v];
            }
        }
        Vec work(engine::tableWorkLength(n, p, sphere, q, -1), sentinel());
        double r, d;
        engine::tableStress(n, p, sphere, X.data(), S.data(), q, C.data(),
                            H.data(), nullptr, -1, 2, &r, &d, work.data());
        EXPECT_TRUE(sameBits(r, f1));
        EXPECT_TRUE(sameBits(d, n1));
    }
}

// Each group from copies of the rows it needs only (its first row on:
// AddressSanitizer catches a read before them), then refineAdd(): the
// stress, norm, gradient and shares of the whole pass, bit for bit; and
// without the gradient the same stress and shares.
TEST_F(RefineTest, GroupsFromTheirOwnRowsAddUpToTheWholePass)
{
    struct Case {
        bool sphere;
        int n;
    } cases[] = {{false, 950}, {true, 950}, {false, 300}, {true, 130}};
    for (const Case& k : cases) {
        const int n = k.n, p = 2, q = 3;
        Scene sc(n, p, q, k.sphere, 41 + n, 25);
        Vec g1, s1;
        double n1 = 0;
        const double f1 = sc.stress(sc.par, 2, &g1, &s1, &n1);
        const int G = engine::refineGroups(n);
        EXPECT_EQ(G, std::min(12, (n + 63) / 64));
        EXPECT_EQ(engine::refineGroupRow(n, 0), 0);
        EXPECT_EQ(engine::refineGroupRow(n, G), n);
        const int ns = engine::refineSizes(sc.P), width = p + ns + 1;
        for (bool gradient : {true, false}) {
            std::vector<Vec> bufs(G);
            Vec sums(2 * engine::refineBlocks(n), sentinel());
            std::vector<const double*> buf(G);
            std::vector<int> from(G);
            for (int g = 0; g < G; g++) {
                // a group may hold no block (the first blocks hold more
                // than a twelfth of the pairs at n = 950)
                const int first = engine::refineGroupRow(n, g);
                ASSERT_LE(first, engine::refineGroupRow(n, g + 1));
                const std::size_t held = n - first;
                Vec C(sc.centre.begin() + first * q, sc.centre.end());
                Vec H(sc.half.begin() + first * q, sc.half.end());
                Vec par;
                par.insert(par.end(), sc.par.begin() + first * p,
                           sc.par.begin() + n * p);
                par.insert(par.end(), sc.par.begin() + n * p + first * ns,
                           sc.par.end());
                engine::RefineProblem P = sc.P;
                P.first = first;
                P.centre = C.data();
                P.half = H.data();
                ASSERT_EQ(engine::refineParams(P), par.size());
                bufs[g].assign(held * width, sentinel());
                engine::refineGroup(P, par.data(), g, gradient, true,
                                    bufs[g].data(), first,
                                    sums.data() + 2 * engine::refineGroupStart(n, g));
                buf[g] = bufs[g].data();
                from[g] = first;
            }
            Vec g2(sc.par.size(), sentinel()), s2(n, sentinel());
            double n2 = 0;
            const double f2 = engine::refineAdd(sc.P, buf.data(), from.data(),
                                                sums.data(),
                                                gradient ? g2.data() : nullptr,
                                                s2.data(), &n2);
            EXPECT_TRUE(sameBits(f2, f1)) << n << (k.sphere ? " sphere" : " box");
            EXPECT_TRUE(sameBits(n2, n1));
            for (int i = 0; i < n; i++) {
                ASSERT_TRUE(sameBits(s2[i], s1[i])) << i;
            }
            for (std::size_t e = 0; gradient && e < g2.size(); e++) {
                ASSERT_TRUE(sameBits(g2[e], g1[e])) << e;
            }
        }
    }
}

TEST_F(RefineTest, RefinementLowersTheStressTheSameOnAnyThreads)
{
    for (bool sphere : {false, true}) {
        // for boxes an exact configuration (the table is the boxes of a
        // 2-D one), for spheres a random table
        const int n = 200, p = 2;
        Scene sc(n, p, p, sphere, 29);
        Vec exact = sc.par;
        if (!sphere)
            for (int i = 0; i < n; i++)
                for (int k = 0; k < p; k++) {
                    sc.centre[i * p + k] = exact[i * p + k];
                    sc.half[i * p + k] = exact[n * p + i * p + k];
                }
        // perturbed, and the sizes of some at zero (on the bound)
        std::mt19937 gen(3);
        std::normal_distribution<double> e(0, 0.2);
        Vec start = exact;
        for (int i = 0; i < n * p; i++)
            start[i] += e(gen);
        for (int i = 0; i < 10; i++)
            start[n * p + i] = 0.0;
        const double f0 = sc.stress(start, 1);
        Vec first;
        engine::RefineResult r1{};
        for (int threads : {1, 3}) {
            Vec x = start;
            Vec work(engine::refineWork(sc.P, 10), sentinel());
            const engine::RefineResult r =
                engine::refine(sc.P, x.data(), 20, 1e-9, 10, threads, work.data());
            EXPECT_TRUE(sameBits(r.before, f0));
            EXPECT_LT(r.after, 0.5 * f0) << (sphere ? "sphere" : "box");
            EXPECT_TRUE(sameBits(sc.stress(x, 2), r.after));
            EXPECT_LE(r.iterations, 20);
            for (std::size_t k = static_cast<std::size_t>(n) * p; k < x.size(); k++)
                ASSERT_GE(x[k], 0.0);
            if (threads == 1) {
                first = x;
                r1 = r;
                continue;
            }
            EXPECT_EQ(r.iterations, r1.iterations);
            EXPECT_EQ(r.evaluations, r1.evaluations);
            for (std::size_t k = 0; k < x.size(); k++)
                ASSERT_TRUE(sameBits(x[k], first[k])) << k;
        }
        // no iteration: the start back, untouched, with its stress
        Vec x = start;
        Vec work(engine::refineWork(sc.P, 10), sentinel());
        const engine::RefineResult r0 =
            engine::refine(sc.P, x.data(), 0, 1e-9, 10, 2, work.data());
        EXPECT_EQ(r0.iterations, 0);
        EXPECT_TRUE(sameBits(r0.before, f0));
        EXPECT_TRUE(sameBits(r0.after, f0));
        for (std::size_t k = 0; k < x.size(); k++)
            ASSERT_TRUE(sameBits(x[k], start[k]));
    }
}

}  // namespace
